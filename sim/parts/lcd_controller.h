// The command interpreter of the panel's controller, for either controller type: which
// opcode does what, and the parameters it takes, come from the controller's command set
// (sim/parts/lcd_command_sets.h); the effects on the display RAM and the display state are
// modelled alike for both.
//
// Strictness: whatever the chip would misread is a link fault, with the number of the frame
// that shows it (frames counted from 1 since power-up) and the command it concerns: an
// unknown opcode; a command whose parameters are cut short by the next command; a data byte
// after a command's last parameter, or before any command; a parameter out of its range
// (above its largest value, a window ending before it starts, a grey scale or pixel format
// the chip does not have). A command with a fault in its parameters is not applied.
//
// Colour formats. Epson DATCTL's third parameter and Philips COLMOD pick the pixel format
// of RAMWR's data: 8 bits a pixel through the colour table (RGBSET8 / RGBSET: eight levels
// of red, eight of green, four of blue, 4 bits each), looked up as the pixel is written;
// 12 bits a pixel, two pixels in three bytes (R1G1 B1R2 G2B2); Epson's grey scale 4 as 12
// bits in two bytes (xxxxRRRR GGGGBBBB); Philips 16 bits a pixel (RRRRRGGG GGGBBBBB, kept to
// 4 bits each). A memory write that ends inside a pixel leaves that pixel unwritten.
//
// Scan. Epson DATCTL's first parameter: bit 0 the page address direction, bit 1 the column
// address direction, bit 2 the fill direction (along the pages first); the second: bit 0
// the colour order (BGR). Philips MADCTL: MY (bit 7), MX (bit 6), V (bit 5, pages first),
// RGB (bit 3, BGR); LAO (bit 4) only changes the refresh order. On this panel page 0 shows
// at the bottom with Epson's page bit set and with Philips' MY set (as the bring-ups set
// them); after reset, with both clear, the picture shows upside down.
//
// RAMWR: any number of data bytes, filling the window from its first corner and wrapping
// back to it after its last pixel; any command ends it. The window's bounds and the colour
// table take effect for the next pixel.
//
// Contrast. Epson VOLCTR (volume 0 to 63, resistor ratio 0 to 7; VOLUP and VOLDOWN step
// the volume), on this module a higher volume gives a fainter picture; Philips SETCON (0 to
// 127), a higher value a darker one. The panel shows it as brightness (see brightness()):
// 1 at the bring-up's factory setting, below 1 darker (the background greys), above 1
// fainter (the ink fades). Before any contrast command the panel shows as at the factory
// setting. DISINV, DISNOR, INVON and INVOFF leave the picture alone (the panel's normal
// sense).
#ifndef CORVANE_SIM_PARTS_LCD_CONTROLLER_H
#define CORVANE_SIM_PARTS_LCD_CONTROLLER_H

#include <cstdint>
#include <string>

#include "sim/bounded_log.h"
#include "sim/parts/display_panel.h"
#include "sim/parts/lcd_command_sets.h"
#include "sim/parts/panel_ram.h"

namespace corvane::sim {

class LcdController {
 public:
  LcdController(DisplayKind kind, const LcdCommandSet &commands);

  void Receive(const LcdFrame &frame);
  // Chip select rose `bits` bits into a frame: the chip drops them.
  void FrameCutShort(Ticks when, int bits);
  // The state after the reset pin: display off, asleep, the whole panel as window, the
  // reset scan, format, colour table and contrast; the RAM keeps what it held.
  void Reset();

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

  DisplayKind kind_;
  const LcdCommandSet &commands_;
  PanelRam ram_;
  Palette palette_;
  bool display_on_ = false;
  bool sleeping_ = true;
  int contrast_ = 0;
  bool contrast_set_ = false;
  int volume_ = 0;  // Epson's volume, stepped by VOLUP and VOLDOWN
  Format format_ = Format::k8Bit;
  std::uint8_t scan_bits_ = 0;    // Epson DATCTL P1, Philips MADCTL
  std::uint8_t colour_bits_ = 0;  // Epson DATCTL P2
  BoundedLog<LcdFrame> unknown_{DisplayPanel::kUnknownLogCapacity, LogPolicy::kKeepFirst};
  BoundedLog<LcdLinkFault> faults_{DisplayPanel::kUnknownLogCapacity, LogPolicy::kKeepFirst};
  std::uint64_t frame_count_ = 0;

  // The command whose parameters are arriving.
  bool have_command_ = false;
  std::uint8_t opcode_ = 0;
  const LcdCommand *command_ = nullptr;
  std::uint8_t parameters_[20] = {};
  int received_ = 0;
  bool bad_parameter_ = false;
  // Bytes of a pixel that needs more than one.
  std::uint8_t pending_[2] = {};
  int pending_bytes_ = 0;
};

}  // namespace corvane::sim

#endif
