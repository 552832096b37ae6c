#include "sim/lcd_command_sets.h"

namespace corvane::sim {

const LcdCommandSet &EpsonCommandSet() {
  using R = LcdRole;
  static const LcdCommandSet commands = {
      {0x15, R::kColumnWindow},  // CASET
      {0x75, R::kPageWindow},    // PASET
      {0x5C, R::kMemoryWrite},   // RAMWR
      {0xAF, R::kDisplayOn},     // DISON
      {0xAE, R::kDisplayOff},    // DISOFF
      {0x94, R::kSleepOut},      // SLPOUT
      {0x95, R::kSleepIn},       // SLPIN
      {0x81, R::kContrast},      // VOLCTR: volume, resistor ratio
      {0xCE, R::kPalette},       // RGBSET8
      {0xCA, R::kAccepted},      // DISCTL
      {0xBB, R::kAccepted},      // COMSCN
      {0xD1, R::kAccepted},      // OSCON
      {0xD2, R::kAccepted},      // OSCOFF
      {0x20, R::kAccepted},      // PWRCTR
      {0xA6, R::kAccepted},      // DISNOR
      {0xA7, R::kAccepted},      // DISINV: the panel's normal sense, not modelled
      {0xBC, R::kAccepted},      // DATCTL
      {0x25, R::kAccepted},      // NOP
      {0x5D, R::kAccepted},      // RAMRD
      {0xA8, R::kAccepted},      // PTLIN
      {0xA9, R::kAccepted},      // PTLOUT
      {0xE0, R::kAccepted},      // RMWIN
      {0xEE, R::kAccepted},      // RMWOUT
      {0xAA, R::kAccepted},      // ASCSET
      {0xAB, R::kAccepted},      // SCSTART
      {0xD6, R::kAccepted},      // VOLUP
      {0xD7, R::kAccepted},      // VOLDOWN
      {0x82, R::kAccepted},      // TMPGRD
      {0xCD, R::kAccepted},      // EPCTIN
      {0xCC, R::kAccepted},      // EPCOUT
      {0xFC, R::kAccepted},      // EPMWR
      {0xFD, R::kAccepted},      // EPMRD
      {0x7C, R::kAccepted},      // EPSRRD1
      {0x7D, R::kAccepted},      // EPSRRD2
  };
  return commands;
}

const LcdCommandSet &Pcf8833CommandSet() {
  using R = LcdRole;
  static const LcdCommandSet commands = {
      {0x2A, R::kColumnWindow},  // CASET
      {0x2B, R::kPageWindow},    // PASET
      {0x2C, R::kMemoryWrite},   // RAMWR
      {0x29, R::kDisplayOn},     // DISPON
      {0x28, R::kDisplayOff},    // DISPOFF
      {0x11, R::kSleepOut},      // SLEEPOUT
      {0x10, R::kSleepIn},       // SLEEPIN
      {0x25, R::kContrast},      // SETCON
      {0x2D, R::kPalette},       // RGBSET
      {0x00, R::kAccepted},      // NOP
      {0x01, R::kAccepted},      // SWRESET
      {0x02, R::kAccepted},      // BSTROFF
      {0x03, R::kAccepted},      // BSTRON
      {0x04, R::kAccepted},      // RDDIDIF
      {0x09, R::kAccepted},      // RDDST
      {0x12, R::kAccepted},      // PTLON
      {0x13, R::kAccepted},      // NORON
      {0x20, R::kAccepted},      // INVOFF
      {0x21, R::kAccepted},      // INVON
      {0x22, R::kAccepted},      // DALO
      {0x23, R::kAccepted},      // DAL
      {0x30, R::kAccepted},      // PTLAR
      {0x33, R::kAccepted},      // VSCRDEF
      {0x34, R::kAccepted},      // TEOFF
      {0x35, R::kAccepted},      // TEON
      {0x36, R::kAccepted},      // MADCTL
      {0x37, R::kAccepted},      // SEP
      {0x38, R::kAccepted},      // IDMOFF
      {0x39, R::kAccepted},      // IDMON
      {0x3A, R::kAccepted},      // COLMOD
      {0xB0, R::kAccepted},      // SETVOP
      {0xB4, R::kAccepted},      // BRS
      {0xB6, R::kAccepted},      // TRS
      {0xB9, R::kAccepted},      // DISCTR
      {0xBA, R::kAccepted},      // DOR
      {0xBD, R::kAccepted},      // TCDFE
      {0xBF, R::kAccepted},      // TCVOPE
      {0xC0, R::kAccepted},      // EC
      {0xC2, R::kAccepted},      // SETMUL
      {0xC3, R::kAccepted},      // TCVOPAB
      {0xC4, R::kAccepted},      // TCVOPCD
      {0xC5, R::kAccepted},      // TCDF
      {0xC6, R::kAccepted},      // DF8COLOR
      {0xC7, R::kAccepted},      // SETBS
      {0xC8, R::kAccepted},      // RDTEMP
      {0xC9, R::kAccepted},      // NLI
      {0xDA, R::kAccepted},      // RDID1
      {0xDB, R::kAccepted},      // RDID2
      {0xDC, R::kAccepted},      // RDID3
  };
  return commands;
}

}  // namespace corvane::sim
