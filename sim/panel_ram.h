// The display RAM of the 132 x 132 panel: one RGB 3-3-2 byte per pixel, by column address
// (0 at the left) and page address (0 at the bottom), and the write window that RAMWR fills.
#ifndef CORVANE_SIM_PANEL_RAM_H
#define CORVANE_SIM_PANEL_RAM_H

#include <array>
#include <cstdint>

#include "sim/display_panel.h"

namespace corvane::sim {

class PanelRam {
 public:
  static constexpr int kSize = DisplayPanel::kSize;

  // Whatever the RAM holds at power-up is the model's choice: white, so that text drawn on
  // a panel that was never cleared still reads back.
  PanelRam() { pixels_.fill(0xFF); }

  std::uint8_t at(int column, int page) const;

  // The window, as CASET and PASET set it; an end below its start leaves that axis one wide.
  void SetColumns(std::uint8_t start, std::uint8_t end);
  void SetPages(std::uint8_t start, std::uint8_t end);
  // RAMWR: the next pixel goes to the window's bottom-left corner.
  void StartWrite();
  // One pixel: along the columns of the current page, then page by page upward, back to the
  // first page after the last. Addresses outside the RAM are skipped but still counted.
  void Write(std::uint8_t pixel);

 private:
  std::array<std::uint8_t, kSize * kSize> pixels_;
  int first_column_ = 0, last_column_ = kSize - 1;
  int first_page_ = 0, last_page_ = kSize - 1;
  int column_ = 0, page_ = 0;
};

// What the panel shows for an RGB 3-3-2 byte through the palette's 4-bit levels (eight for
// red, eight for green, four for blue).
struct Palette {
  std::array<std::uint8_t, 8> red{0, 2, 4, 6, 9, 11, 13, 15};
  std::array<std::uint8_t, 8> green{0, 2, 4, 6, 9, 11, 13, 15};
  std::array<std::uint8_t, 4> blue{0, 5, 10, 15};

  Rgb Show(std::uint8_t pixel) const;
};

}  // namespace corvane::sim

#endif
