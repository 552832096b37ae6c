// The command sets of the two panel controllers, as the model takes them: every opcode each
// controller knows, its mnemonic, what it does in the model, and the parameters it takes
// (how many, and the largest value of each). An opcode missing from a set is one that
// controller does not know.
//
// Counts and ranges are the controllers' own where the model relies on them: the windows
// (two addresses, 0 to 131), the memory write (any number of data bytes, ended by the next
// command), the palettes (20 levels of 4 bits), the contrast (Epson VOLCTR: volume 0 to 63
// and resistor ratio 0 to 7; Philips SETCON: one 7-bit value), the data control (Epson
// DATCTL: scan 0 to 7, colour order 0 or 1, grey scale 1, 2 or 4), the pixel format and
// memory access control (Philips COLMOD: 2, 3 or 5; MADCTL: any bits). Choices made where
// the bring-up decides: Epson DISCTL takes four parameters and PWRCTR two, as the shipped
// bring-up sends them (the panel works with it). Commands whose parameters the model does
// not check are marked kUnchecked: any data bytes after them are taken and ignored.
#ifndef CORVANE_SIM_PARTS_LCD_COMMAND_SETS_H
#define CORVANE_SIM_PARTS_LCD_COMMAND_SETS_H

#include <cstdint>
#include <map>
#include <vector>

namespace corvane::sim {

// What a command does in this model. kAccepted commands are taken with their parameters
// and have no modelled effect.
enum class LcdRole {
  kAccepted,
  kColumnWindow,
  kPageWindow,
  kMemoryWrite,
  kDisplayOn,
  kDisplayOff,
  kSleepOut,
  kSleepIn,
  kContrast,      // Epson VOLCTR, Philips SETCON
  kVolumeUp,      // Epson VOLUP
  kVolumeDown,    // Epson VOLDOWN
  kPalette,       // RGBSET8, RGBSET
  kDataControl,   // Epson DATCTL: scan direction, colour order, grey scale
  kPixelFormat,   // Philips COLMOD
  kMemoryAccess,  // Philips MADCTL: mirroring, scan direction, colour order
  kSoftwareReset,
};

struct LcdCommand {
  static constexpr int kStream = -1;     // any number of data bytes (RAMWR)
  static constexpr int kUnchecked = -2;  // parameters not checked

  const char *name;
  LcdRole role;
  int parameters;                  // a count, kStream or kUnchecked
  std::vector<std::uint8_t> most;  // the largest value of each parameter (empty: any)
};

using LcdCommandSet = std::map<std::uint8_t, LcdCommand>;

const LcdCommandSet &EpsonCommandSet();
const LcdCommandSet &Pcf8833CommandSet();

}  // namespace corvane::sim

#endif
