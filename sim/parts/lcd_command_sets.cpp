/*
 * Holds the two controllers' command tables, which map an opcode to its name, its role, its
 * parameter count and a list of parameter limits. The roles let two chips with different opcodes
 * share one interpretation: 0x5C on one and 0x2C on the other are both kMemoryWrite. Commands
 * marked kAccepted are known but carry no role of their own. Each table is built on the first call
 * of its function and returned by reference, so callers share one copy.
 */
#include "sim/parts/lcd_command_sets.h"

namespace corvane::sim {

namespace {
using R = LcdRole;
constexpr int kStream = LcdCommand::kStream;
constexpr int kUnchecked = LcdCommand::kUnchecked;
// Two entries, one for each parameter of a window command: 131 is the last column or page of the
// 132 x 132 RAM.
const std::vector<std::uint8_t> kAddresses{131, 131};
// Twenty entries of 15, one for each of the 20 palette parameters. The parentheses matter: braces
// would make a list of just the two values 20 and 15.
const std::vector<std::uint8_t> kLevels(20, 15);
}  // namespace

// The Epson table. Contrast takes two parameters here, and only this table has the volume step and
// data control roles. A limit list may be shorter than the parameter count, as for PWRCTR with two
// parameters and one limit, or empty.
const LcdCommandSet &EpsonCommandSet() {
  // Initialized from kAddresses and kLevels, so the first call must come after this file's
  // namespace-level constants are constructed, not from another file's static initializer.
  static const LcdCommandSet commands = {
      {0x15, {"CASET", R::kColumnWindow, 2, kAddresses}},
      {0x75, {"PASET", R::kPageWindow, 2, kAddresses}},
      {0x5C, {"RAMWR", R::kMemoryWrite, kStream, {}}},
      {0xAF, {"DISON", R::kDisplayOn, 0, {}}},
      {0xAE, {"DISOFF", R::kDisplayOff, 0, {}}},
      {0x94, {"SLPOUT", R::kSleepOut, 0, {}}},
      {0x95, {"SLPIN", R::kSleepIn, 0, {}}},
      {0x81, {"VOLCTR", R::kContrast, 2, {63, 7}}},
      {0xD6, {"VOLUP", R::kVolumeUp, 0, {}}},
      {0xD7, {"VOLDOWN", R::kVolumeDown, 0, {}}},
      {0xCE, {"RGBSET8", R::kPalette, 20, kLevels}},
      {0xBC, {"DATCTL", R::kDataControl, 3, {7, 1, 4}}},
      {0xCA, {"DISCTL", R::kAccepted, 4, {}}},
      {0xBB, {"COMSCN", R::kAccepted, 1, {7}}},
      {0xD1, {"OSCON", R::kAccepted, 0, {}}},
      {0xD2, {"OSCOFF", R::kAccepted, 0, {}}},
      {0x20, {"PWRCTR", R::kAccepted, 2, {31}}},
      {0xA6, {"DISNOR", R::kAccepted, 0, {}}},
      {0xA7, {"DISINV", R::kAccepted, 0, {}}},  // the panel's normal sense: not modelled
      {0x25, {"NOP", R::kAccepted, 0, {}}},
      {0x5D, {"RAMRD", R::kAccepted, 0, {}}},
      {0xA8, {"PTLIN", R::kAccepted, 2, {}}},
      {0xA9, {"PTLOUT", R::kAccepted, 0, {}}},
      {0xE0, {"RMWIN", R::kAccepted, 0, {}}},
      {0xEE, {"RMWOUT", R::kAccepted, 0, {}}},
      {0xAA, {"ASCSET", R::kAccepted, 4, {}}},
      {0xAB, {"SCSTART", R::kAccepted, 1, {}}},
      {0x82, {"TMPGRD", R::kAccepted, 1, {}}},
      {0xCD, {"EPCTIN", R::kAccepted, 1, {}}},
      {0xCC, {"EPCOUT", R::kAccepted, 0, {}}},
      {0xFC, {"EPMWR", R::kAccepted, 0, {}}},
      {0xFD, {"EPMRD", R::kAccepted, 0, {}}},
      {0x7C, {"EPSRRD1", R::kAccepted, 0, {}}},
      {0x7D, {"EPSRRD2", R::kAccepted, 0, {}}},
  };
  return commands;
}

// The PCF8833 table. An opcode cannot be interpreted without knowing the controller: 0x25 sets the
// contrast here but is NOP on the Epson, and 0x20 takes no parameters here but two there. Contrast
// is a single parameter with limit 127. Pixel format, memory access and software reset are roles
// found only in this table, and kUnchecked stands in place of a parameter count for many of the
// setup commands.
const LcdCommandSet &Pcf8833CommandSet() {
  static const LcdCommandSet commands = {
      {0x2A, {"CASET", R::kColumnWindow, 2, kAddresses}},
      {0x2B, {"PASET", R::kPageWindow, 2, kAddresses}},
      {0x2C, {"RAMWR", R::kMemoryWrite, kStream, {}}},
      {0x29, {"DISPON", R::kDisplayOn, 0, {}}},
      {0x28, {"DISPOFF", R::kDisplayOff, 0, {}}},
      {0x11, {"SLEEPOUT", R::kSleepOut, 0, {}}},
      {0x10, {"SLEEPIN", R::kSleepIn, 0, {}}},
      {0x25, {"SETCON", R::kContrast, 1, {127}}},
      {0x2D, {"RGBSET", R::kPalette, 20, kLevels}},
      {0x3A, {"COLMOD", R::kPixelFormat, 1, {}}},
      {0x36, {"MADCTL", R::kMemoryAccess, 1, {}}},
      {0x01, {"SWRESET", R::kSoftwareReset, 0, {}}},
      {0x00, {"NOP", R::kAccepted, 0, {}}},
      {0x02, {"BSTROFF", R::kAccepted, 0, {}}},
      {0x03, {"BSTRON", R::kAccepted, 0, {}}},
      {0x04, {"RDDIDIF", R::kAccepted, 0, {}}},
      {0x09, {"RDDST", R::kAccepted, 0, {}}},
      {0x12, {"PTLON", R::kAccepted, 0, {}}},
      {0x13, {"NORON", R::kAccepted, 0, {}}},
      {0x20, {"INVOFF", R::kAccepted, 0, {}}},
      {0x21, {"INVON", R::kAccepted, 0, {}}},
      {0x22, {"DALO", R::kAccepted, 0, {}}},
      {0x23, {"DAL", R::kAccepted, 0, {}}},
      {0x30, {"PTLAR", R::kAccepted, 2, {}}},
      {0x33, {"VSCRDEF", R::kAccepted, kUnchecked, {}}},
      {0x34, {"TEOFF", R::kAccepted, 0, {}}},
      {0x35, {"TEON", R::kAccepted, kUnchecked, {}}},
      {0x37, {"SEP", R::kAccepted, 1, {}}},
      {0x38, {"IDMOFF", R::kAccepted, 0, {}}},
      {0x39, {"IDMON", R::kAccepted, 0, {}}},
      {0xB0, {"SETVOP", R::kAccepted, kUnchecked, {}}},
      {0xB4, {"BRS", R::kAccepted, kUnchecked, {}}},
      {0xB6, {"TRS", R::kAccepted, kUnchecked, {}}},
      {0xB9, {"DISCTR", R::kAccepted, kUnchecked, {}}},
      {0xBA, {"DOR", R::kAccepted, kUnchecked, {}}},
      {0xBD, {"TCDFE", R::kAccepted, kUnchecked, {}}},
      {0xBF, {"TCVOPE", R::kAccepted, kUnchecked, {}}},
      {0xC0, {"EC", R::kAccepted, kUnchecked, {}}},
      {0xC2, {"SETMUL", R::kAccepted, kUnchecked, {}}},
      {0xC3, {"TCVOPAB", R::kAccepted, kUnchecked, {}}},
      {0xC4, {"TCVOPCD", R::kAccepted, kUnchecked, {}}},
      {0xC5, {"TCDF", R::kAccepted, kUnchecked, {}}},
      {0xC6, {"DF8COLOR", R::kAccepted, kUnchecked, {}}},
      {0xC7, {"SETBS", R::kAccepted, kUnchecked, {}}},
      {0xC8, {"RDTEMP", R::kAccepted, 0, {}}},
      {0xC9, {"NLI", R::kAccepted, kUnchecked, {}}},
      {0xDA, {"RDID1", R::kAccepted, 0, {}}},
      {0xDB, {"RDID2", R::kAccepted, 0, {}}},
      {0xDC, {"RDID3", R::kAccepted, 0, {}}},
  };
  return commands;
}

}  // namespace corvane::sim
