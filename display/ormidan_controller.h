// The Philips PCF8833 controller of the 132 x 132 colour panel, as the ormidan driver and
// the bench's model of the chip both take it: its command set, its bring-up and its
// contrast.
//
// Counts and ranges are the controller's own where the model relies on them: the windows
// (two addresses, 0 to 131), the memory write (any number of data bytes, ended by the next
// command), the palette (20 levels of 4 bits), SETCON (one 7-bit value), COLMOD and MADCTL
// (one parameter each). Commands whose parameters the model does not check are
// kLcdUnchecked: any data bytes after them are taken and ignored.
#ifndef CORVANE_DISPLAY_ORMIDAN_CONTROLLER_H
#define CORVANE_DISPLAY_ORMIDAN_CONTROLLER_H

#include "display/lcd_description.h"

// X(mnemonic, opcode, role, parameters, ranges)
// clang-format off
#define CORVANE_ORMIDAN_COMMANDS(X)                                       \
  X(CASET,    0x2A, kColumnWindow,  2,             kLcdAddressRanges)     \
  X(PASET,    0x2B, kPageWindow,    2,             kLcdAddressRanges)     \
  X(RAMWR,    0x2C, kMemoryWrite,   kLcdStream,    LcdMost())             \
  X(DISPON,   0x29, kDisplayOn,     0,             LcdMost())             \
  X(DISPOFF,  0x28, kDisplayOff,    0,             LcdMost())             \
  X(SLEEPOUT, 0x11, kSleepOut,      0,             LcdMost())             \
  X(SLEEPIN,  0x10, kSleepIn,       0,             LcdMost())             \
  X(SETCON,   0x25, kContrast,      1,             LcdMost(127))          \
  X(RGBSET,   0x2D, kPalette,       20,            kLcdPaletteRanges)     \
  X(COLMOD,   0x3A, kPixelFormat,   1,             LcdMost())             \
  X(MADCTL,   0x36, kMemoryAccess,  1,             LcdMost())             \
  X(SWRESET,  0x01, kSoftwareReset, 0,             LcdMost())             \
  X(NOP,      0x00, kAccepted,      0,             LcdMost())             \
  X(BSTROFF,  0x02, kAccepted,      0,             LcdMost())             \
  X(BSTRON,   0x03, kAccepted,      0,             LcdMost())             \
  X(RDDIDIF,  0x04, kAccepted,      0,             LcdMost())             \
  X(RDDST,    0x09, kAccepted,      0,             LcdMost())             \
  X(PTLON,    0x12, kAccepted,      0,             LcdMost())             \
  X(NORON,    0x13, kAccepted,      0,             LcdMost())             \
  X(INVOFF,   0x20, kAccepted,      0,             LcdMost())             \
  X(INVON,    0x21, kAccepted,      0,             LcdMost())             \
  X(DALO,     0x22, kAccepted,      0,             LcdMost())             \
  X(DAL,      0x23, kAccepted,      0,             LcdMost())             \
  X(PTLAR,    0x30, kAccepted,      2,             LcdMost())             \
  X(VSCRDEF,  0x33, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TEOFF,    0x34, kAccepted,      0,             LcdMost())             \
  X(TEON,     0x35, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(SEP,      0x37, kAccepted,      1,             LcdMost())             \
  X(IDMOFF,   0x38, kAccepted,      0,             LcdMost())             \
  X(IDMON,    0x39, kAccepted,      0,             LcdMost())             \
  X(SETVOP,   0xB0, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(BRS,      0xB4, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TRS,      0xB6, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(DISCTR,   0xB9, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(DOR,      0xBA, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TCDFE,    0xBD, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TCVOPE,   0xBF, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(EC,       0xC0, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(SETMUL,   0xC2, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TCVOPAB,  0xC3, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TCVOPCD,  0xC4, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(TCDF,     0xC5, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(DF8COLOR, 0xC6, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(SETBS,    0xC7, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(RDTEMP,   0xC8, kAccepted,      0,             LcdMost())             \
  X(NLI,      0xC9, kAccepted,      kLcdUnchecked, LcdMost())             \
  X(RDID1,    0xDA, kAccepted,      0,             LcdMost())             \
  X(RDID2,    0xDB, kAccepted,      0,             LcdMost())             \
  X(RDID3,    0xDC, kAccepted,      0,             LcdMost())
// clang-format on

namespace corvane::ormidan {

CORVANE_ORMIDAN_COMMANDS(CORVANE_LCD_OPCODE_NAME)

inline constexpr LcdCommandInfo kCommands[] = {CORVANE_ORMIDAN_COMMANDS(CORVANE_LCD_COMMAND_INFO)};

// MADCTL: MY (bit 7; set: page 0 at the bottom of this panel), MX (bit 6), V (bit 5, the
// pages first), RGB (bit 3, BGR); LAO (bit 4) only changes the refresh order. SETCON: a
// higher value gives a darker picture, 56 the panel's nominal setting.
inline constexpr LcdControllerInfo kController = {"Philips PCF8833",
                                                  kCommands,
                                                  sizeof kCommands / sizeof kCommands[0],
                                                  {0x80, 0x40, 0x20, 0x08, 0},
                                                  {56, false}};

// The bring-up around the contrast: out of sleep, 8 bits a pixel and the memory access
// order before it; the palette and its settling wait after it.
// clang-format off
constexpr unsigned char kBringUpBeforeContrast[] = {
    CORVANE_LCD_STEP(kController, SLEEPOUT),
    CORVANE_LCD_STEP(kController, COLMOD), 0x02,
    CORVANE_LCD_STEP(kController, MADCTL), 0x90,
    kLcdScriptEnd};
constexpr unsigned char kBringUpAfterContrast[] = {
    CORVANE_LCD_SETTLING_STEP(kController, RGBSET), CORVANE_LCD_PALETTE,
    CORVANE_LCD_STEP(kController, NOP),
    kLcdScriptEnd};
// clang-format on
static_assert(LcdDescriptionSound(kController));
static_assert(LcdScriptMatches(kController, kBringUpBeforeContrast));
static_assert(LcdScriptMatches(kController, kBringUpAfterContrast));

// The controller's settling time after the bring-up's contrast, in microseconds.
constexpr int kContrastSettleUs = 2000;

// The contrast: SETCON with the procedure's 0..63 spread evenly over 32..85, rounded to
// nearest, so each step up is never fainter than the one before.
constexpr unsigned int kLowestContrast = 32;
constexpr unsigned int kHighestContrast = 85;
constexpr unsigned char ContrastOf(unsigned int setting) {
  return static_cast<unsigned char>(
      kLowestContrast +
      (setting * (kHighestContrast - kLowestContrast) + kLcdTopContrastSetting / 2) /
          kLcdTopContrastSetting);
}

}  // namespace corvane::ormidan

#endif
