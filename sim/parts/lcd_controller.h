// The command interpreter of the panel's controller, for any described controller: which
// opcode does what, the parameters it takes and their ranges, where its scan bits sit and
// how its contrast reads come from the controller's description beside its driver module
// (display/velisca_controller.h, display/ormidan_controller.h); the effects on the display
// RAM and the display state are modelled alike for all. An opcode missing from a
// description is one that controller does not know.
//
// Strictness: whatever the chip would misread is a link fault, with the number of the frame
// that shows it (frames counted from 1 since power-up) and the command it concerns: an
// unknown opcode; a command whose parameters are cut short by the next command; a data byte
// after a command's last parameter, or before any command; a parameter out of its range
// (above its largest value, a window ending before it starts, a grey scale or pixel format
// the chip does not have). A command with a fault in its parameters is not applied.
// Commands described as unchecked take any data bytes after them and ignore them.
//
// Colour formats. Epson DATCTL's third parameter and Philips COLMOD pick the pixel format
// of RAMWR's data: 8 bits a pixel through the colour table (RGBSET8 / RGBSET: eight levels
// of red, eight of green, four of blue, 4 bits each), looked up as the pixel is written;
// 12 bits a pixel, two pixels in three bytes (R1G1 B1R2 G2B2); Epson's grey scale 4 as 12
// bits in two bytes (xxxxRRRR GGGGBBBB); Philips 16 bits a pixel (RRRRRGGG GGGBBBBB, kept to
// 4 bits each). A memory write that ends inside a pixel leaves that pixel unwritten.
//
// Scan. The data control or memory access command sets the page and column directions, the
// fill along the pages first and the colour order, at the bits the description names
// (Epson DATCTL: bits 0 to 2 of parameter 1, the colour order in bit 0 of parameter 2;
// Philips MADCTL: MY, MX, V and RGB; LAO only changes the refresh order). On this panel
// page 0 shows at the bottom with the page bit set (as the bring-ups set it); after reset,
// with every bit clear, the picture shows upside down.
//
// RAMWR: any number of data bytes, filling the window from its first corner and wrapping
// back to it after its last pixel; any command ends it. The window's bounds and the colour
// table take effect for the next pixel.
//
// Contrast. The contrast command's first parameter over its range (Epson VOLCTR: volume 0
// to 63, VOLUP and VOLDOWN step it, a higher volume gives a fainter picture; Philips
// SETCON: 0 to 127, a higher value a darker one). The panel shows it as brightness (see
// brightness()): 1 at the description's nominal setting, below 1 darker (the background
// greys), above 1 fainter (the ink fades). Before any contrast command the panel shows as
// at the nominal setting. DISINV, DISNOR, INVON and INVOFF leave the picture alone (the
// panel's normal sense).
#ifndef CORVANE_SIM_PARTS_LCD_CONTROLLER_H
#define CORVANE_SIM_PARTS_LCD_CONTROLLER_H

#include <array>
#include <cstdint>
#include <string>

#include "display/lcd_description.h"
#include "sim/bounded_log.h"
#include "sim/parts/display_panel.h"
#include "sim/parts/panel_ram.h"

namespace corvane::sim {

class LcdController {
 public:
  explicit LcdController(const LcdControllerInfo &controller);

  void Receive(const LcdFrame &frame);
  // Chip select rose `bits` bits into a frame: the chip drops them.
  void FrameCutShort(Ticks when, int bits);
  // The state after the reset pin: display off, asleep, the whole panel as window, the
  // reset scan, format, colour table and contrast; the RAM keeps what it held.
  void Reset();

  const LcdControllerInfo &description() const { return controller_; }
  const PanelRam &ram() const { return ram_; }
  const Palette &palette() const { return palette_; }
  bool display_on() const { return display_on_; }
  bool sleeping() const { return sleeping_; }
  // The first parameter of the last contrast command (0 before any).
  int contrast() const { return contrast_; }
  double brightness() const;
  std::uint64_t frames() const { return frame_count_; }

  const BoundedLog<LcdFrame> &unknown_commands() const { return unknown_; }
  const BoundedLog<LcdLinkFault> &link_faults() const { return faults_; }
  void ClearUnknown() { unknown_.clear(); }
  void ClearFaults() { faults_.clear(); }

  // For a snapshot of the panel (sim/part_state.h).
  void SaveState(StateWriter &out) const;
  void RestoreState(StateReader &in);

 private:
  enum class Format { k8Bit, k12Bit, k12BitIn2Bytes, k16Bit };

  void Command(const LcdFrame &frame);
  void Parameter(const LcdFrame &frame);
  void Apply();
  void Pixel(std::uint8_t byte);
  void Fault(Ticks when, std::string what);
  std::string Named() const;
  void UpdateScan();

  const LcdControllerInfo &controller_;
  // The described commands by opcode (nullptr: unknown), and the contrast's range.
  std::array<const LcdCommandInfo *, 256> commands_{};
  int top_contrast_ = 0;
  PanelRam ram_;
  Palette palette_;
  bool display_on_ = false;
  bool sleeping_ = true;
  int contrast_ = 0;
  bool contrast_set_ = false;
  int volume_ = 0;  // the contrast as VOLUP and VOLDOWN step it
  Format format_ = Format::k8Bit;
  std::uint8_t scan_bits_ = 0;    // parameter 1 of the scan command (DATCTL, MADCTL)
  std::uint8_t colour_bits_ = 0;  // parameter 2 of the data control command
  BoundedLog<LcdFrame> unknown_{DisplayPanel::kUnknownLogCapacity, LogPolicy::kKeepFirst};
  BoundedLog<LcdLinkFault> faults_{DisplayPanel::kUnknownLogCapacity, LogPolicy::kKeepFirst};
  std::uint64_t frame_count_ = 0;

  // The command whose parameters are arriving.
  bool have_command_ = false;
  std::uint8_t opcode_ = 0;
  const LcdCommandInfo *command_ = nullptr;
  std::uint8_t parameters_[kLcdMaxParameters] = {};
  int received_ = 0;
  bool bad_parameter_ = false;
  // Bytes of a pixel that needs more than one.
  std::uint8_t pending_[2] = {};
  int pending_bytes_ = 0;
};

}  // namespace corvane::sim

#endif
