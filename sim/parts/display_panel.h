// The colour panel on the display link: a pin-level receiver on P0.4 (CLK), P0.5 (CS),
// P3.5 (DATA) and P3.4 (RST), the controller of the build (Epson or Philips PCF8833) and
// its 132 x 132 display RAM. This is what the rest of the bench sees of it.
#ifndef CORVANE_SIM_PARTS_DISPLAY_PANEL_H
#define CORVANE_SIM_PARTS_DISPLAY_PANEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/lcd_description.h"
#include "sim/bounded_log.h"
#include "sim/clock.h"
#include "sim/display_builds.h"
#include "sim/part_state.h"
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

// One 9-bit frame as the controller received it.
struct LcdFrame {
  Ticks when;
  bool data;  // the command/data flag: false for a command, true for a data byte
  std::uint8_t value;
};

struct Rgb {
  std::uint8_t r, g, b;
};

// Something the controller would misread: `frame` is the number of the frame that shows it
// (frames counted from 1 since power-up), `command` the opcode it concerns (0 for none).
struct LcdLinkFault {
  Ticks when;
  std::uint64_t frame;
  std::uint8_t command;
  std::string what;
};

std::string Describe(const LcdLinkFault &fault);

// A snapshot holds the whole panel (PartState): the link's position within a frame, the
// controller's registers and the command whose parameters are arriving, and the RAM.
class DisplayPanel : public PartState {
 public:
  static constexpr int kSize = 132;

  virtual ~DisplayPanel() = default;
  virtual DisplayKind kind() const = 0;
  // The description of the panel's controller: its opcodes, parameters and contrast.
  virtual const LcdControllerInfo &controller() const = 0;

  // The frames received since power-up (or the last ClearLogs), the latest
  // kFrameLogCapacity of them; and the commands the controller does not know, the first
  // kUnknownLogCapacity of them. Both count every entry (total()).
  static constexpr std::size_t kFrameLogCapacity = std::size_t{1} << 18;  // 4 MB, > 5 boots
  static constexpr std::size_t kUnknownLogCapacity = 256;
  virtual const BoundedLog<LcdFrame> &frames() const = 0;
  virtual const BoundedLog<LcdFrame> &unknown_commands() const = 0;
  // Everything the controller would misread (sim/parts/lcd_controller.h), the first
  // kUnknownLogCapacity of them; total() counts them all. A scenario or test with any fails.
  virtual const BoundedLog<LcdLinkFault> &link_faults() const = 0;
  // ClearLogs leaves the link faults: only a test that provokes them forgets them.
  virtual void ClearLinkFaults() = 0;
  virtual void ClearLogs() = 0;

  // Display RAM, RGB 3-3-2, by column and page address as the controller holds them.
  virtual std::uint8_t ram(int column, int page) const = 0;
  virtual bool display_on() const = 0;
  // Whether the controller is in sleep (as after reset, until the leave-sleep command).
  virtual bool sleeping() const = 0;
  // The first parameter of the last contrast command the controller took (0 before any).
  virtual int contrast() const = 0;
  // How the contrast setting shows: 1 at the bring-up's factory setting, below 1 darker
  // (down to 0.2: the background greys), above 1 fainter (up to 1.8: the ink fades).
  // pixel() and the PNG show it; ShadePixel applies it to a colour.
  virtual double brightness() const = 0;
  // The data frames since the last command frame, and whether every one of them was 0xFF.
  virtual std::uint64_t data_frames_since_command() const = 0;
  virtual bool white_since_command() const = 0;
  // Bits of the link already clocked in towards the next frame: 0 when it is in step.
  virtual int pending_bits() const = 0;
  // The panel as a person sees it: x from the left, y from the top; black when off.
  virtual Rgb pixel(int x, int y) const = 0;
  virtual bool WritePng(const std::string &path) const = 0;

  // The text grid read back against the firmware's font: row 1 to 8 as 16 characters of
  // normal size ('?' where a cell matches no glyph), and the seven double-size digits on
  // rows 2 and 3 (a space for a blank).
  virtual std::string Row(int row) const = 0;
  virtual std::string Digits() const = 0;
};

// A colour as the panel shows it at `brightness` (see DisplayPanel::brightness).
Rgb ShadePixel(Rgb colour, double brightness);

// The panel of the given kind, listening to the board's GPIO. Its RAM starts white, the
// controller asleep with the display off.
std::unique_ptr<DisplayPanel> MakeDisplayPanel(DisplayKind kind, Gpio &gpio, const Clock &clock);

// The display build and its controller, as the panels name it: "velisca (Epson)".
const char *BuildLabel(DisplayKind kind);

}  // namespace corvane::sim

#endif
