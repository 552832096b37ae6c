// The display RAM of the 132 x 132 panel and the write window that RAMWR fills.
//
// The RAM holds 12 bits a pixel (4 bits each of red, green and blue), kept by where the
// pixel shows: column from the left, page from the bottom. Where a write lands follows the
// controller's scan settings: addresses mirrored or not along each axis, and the window
// filled along the columns of its first page first (then page by page) or along the pages
// of its first column first.
#ifndef CORVANE_SIM_PARTS_PANEL_RAM_H
#define CORVANE_SIM_PARTS_PANEL_RAM_H

#include <array>
#include <cstdint>

#include "sim/part_state.h"
#include "sim/parts/display_panel.h"

namespace corvane::sim {

struct ScanOrder {
  bool mirror_columns = false;  // column address 0 at the right
  bool mirror_pages = false;    // page address 0 at the top
  bool pages_first = false;     // the window fills along its pages first
  bool bgr = false;             // red and blue swapped
};

class PanelRam {
 public:
  static constexpr int kSize = DisplayPanel::kSize;

  // Whatever the RAM holds at power-up is the model's choice: white, so that text drawn on
  // a panel that was never cleared still reads back.
  PanelRam() { pixels_.fill(0xFFF); }

  // The colour at a place on the panel (column from the left, page from the bottom), as
  // 12 bits 0xRGB, and as the nearest RGB 3-3-2 byte.
  std::uint16_t colour(int column, int page) const;
  std::uint8_t at(int column, int page) const;

  void set_scan(const ScanOrder &scan) { scan_ = scan; }
  const ScanOrder &scan() const { return scan_; }

  // The window, as CASET and PASET set it (the controller checks the bounds).
  void SetColumns(std::uint8_t start, std::uint8_t end);
  void SetPages(std::uint8_t start, std::uint8_t end);
  // RAMWR: the next pixel goes to the window's first corner.
  void StartWrite();
  // One pixel, 12 bits 0xRGB, then on to the next place in the window, back to its first
  // pixel after the last.
  void Write12(std::uint16_t colour);
  // One pixel as an RGB 3-3-2 byte, through the reset palette (for tests of the geometry).
  void Write(std::uint8_t pixel);

  // For a snapshot of the controller (sim/part_state.h).
  void SaveState(StateWriter &out) const;
  void RestoreState(StateReader &in);

 private:
  std::array<std::uint16_t, kSize * kSize> pixels_;
  ScanOrder scan_;
  int first_column_ = 0, last_column_ = kSize - 1;
  int first_page_ = 0, last_page_ = kSize - 1;
  int column_ = 0, page_ = 0;
};

// The 8-bit colour table: the 4-bit levels of the eight red, eight green and four blue
// values of an RGB 3-3-2 byte. The defaults are the controller's after reset.
struct Palette {
  std::array<std::uint8_t, 8> red{0, 2, 4, 6, 9, 11, 13, 15};
  std::array<std::uint8_t, 8> green{0, 2, 4, 6, 9, 11, 13, 15};
  std::array<std::uint8_t, 4> blue{0, 5, 10, 15};

  // An RGB 3-3-2 byte as 12 bits 0xRGB.
  std::uint16_t Expand(std::uint8_t pixel) const;
  Rgb Show(std::uint8_t pixel) const;
};

// 12 bits 0xRGB as the panel's 8-bit channels.
Rgb ShowColour(std::uint16_t colour);

}  // namespace corvane::sim

#endif
