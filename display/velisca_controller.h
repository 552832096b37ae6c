// The Epson controller of the 132 x 132 colour panel, as the velisca driver and the bench's
// model of the chip both take it: its command set, its bring-up and its contrast.
//
// Counts and ranges are the controller's own where the model relies on them: the windows
// (two addresses, 0 to 131), the memory write (any number of data bytes, ended by the next
// command), the palette (20 levels of 4 bits), VOLCTR (volume 0 to 63, resistor ratio 0 to
// 7), DATCTL (scan 0 to 7, colour order 0 or 1, grey scale up to 4). DISCTL takes four
// parameters and PWRCTR two, as the shipped bring-up sends them (the panel works with it).
#ifndef CORVANE_DISPLAY_VELISCA_CONTROLLER_H
#define CORVANE_DISPLAY_VELISCA_CONTROLLER_H

#include "display/lcd_description.h"

// X(mnemonic, opcode, role, parameters, ranges)
// clang-format off
#define CORVANE_VELISCA_COMMANDS(X)                                     \
  X(CASET,   0x15, kColumnWindow, 2,          kLcdAddressRanges)        \
  X(PASET,   0x75, kPageWindow,   2,          kLcdAddressRanges)        \
  X(RAMWR,   0x5C, kMemoryWrite,  kLcdStream, LcdMost())                \
  X(DISON,   0xAF, kDisplayOn,    0,          LcdMost())                \
  X(DISOFF,  0xAE, kDisplayOff,   0,          LcdMost())                \
  X(SLPOUT,  0x94, kSleepOut,     0,          LcdMost())                \
  X(SLPIN,   0x95, kSleepIn,      0,          LcdMost())                \
  X(VOLCTR,  0x81, kContrast,     2,          LcdMost(63, 7))           \
  X(VOLUP,   0xD6, kVolumeUp,     0,          LcdMost())                \
  X(VOLDOWN, 0xD7, kVolumeDown,   0,          LcdMost())                \
  X(RGBSET8, 0xCE, kPalette,      20,         kLcdPaletteRanges)        \
  X(DATCTL,  0xBC, kDataControl,  3,          LcdMost(7, 1, 4))         \
  X(DISCTL,  0xCA, kAccepted,     4,          LcdMost())                \
  X(COMSCN,  0xBB, kAccepted,     1,          LcdMost(7))               \
  X(OSCON,   0xD1, kAccepted,     0,          LcdMost())                \
  X(OSCOFF,  0xD2, kAccepted,     0,          LcdMost())                \
  X(PWRCTR,  0x20, kAccepted,     2,          LcdMost(31))              \
  X(DISNOR,  0xA6, kAccepted,     0,          LcdMost())                \
  X(DISINV,  0xA7, kAccepted,     0,          LcdMost())                \
  X(NOP,     0x25, kAccepted,     0,          LcdMost())                \
  X(RAMRD,   0x5D, kAccepted,     0,          LcdMost())                \
  X(PTLIN,   0xA8, kAccepted,     2,          LcdMost())                \
  X(PTLOUT,  0xA9, kAccepted,     0,          LcdMost())                \
  X(RMWIN,   0xE0, kAccepted,     0,          LcdMost())                \
  X(RMWOUT,  0xEE, kAccepted,     0,          LcdMost())                \
  X(ASCSET,  0xAA, kAccepted,     4,          LcdMost())                \
  X(SCSTART, 0xAB, kAccepted,     1,          LcdMost())                \
  X(TMPGRD,  0x82, kAccepted,     1,          LcdMost())                \
  X(EPCTIN,  0xCD, kAccepted,     1,          LcdMost())                \
  X(EPCOUT,  0xCC, kAccepted,     0,          LcdMost())                \
  X(EPMWR,   0xFC, kAccepted,     0,          LcdMost())                \
  X(EPMRD,   0xFD, kAccepted,     0,          LcdMost())                \
  X(EPSRRD1, 0x7C, kAccepted,     0,          LcdMost())                \
  X(EPSRRD2, 0x7D, kAccepted,     0,          LcdMost())
// clang-format on

namespace corvane::velisca {

CORVANE_VELISCA_COMMANDS(CORVANE_LCD_OPCODE_NAME)

inline constexpr LcdCommandInfo kCommands[] = {CORVANE_VELISCA_COMMANDS(CORVANE_LCD_COMMAND_INFO)};

// DATCTL: parameter 1 bit 0 the page address direction (set: page 0 at the bottom of this
// panel), bit 1 the column direction, bit 2 the fill along the pages first; parameter 2
// bit 0 the colour order (BGR). VOLCTR is an electronic volume: a higher value gives a
// fainter picture, 40 the bring-up's factory setting.
inline constexpr LcdControllerInfo kController = {"Epson",
                                                  kCommands,
                                                  sizeof kCommands / sizeof kCommands[0],
                                                  {0x01, 0x02, 0x04, 0x01, 1},
                                                  {40, true}};

// The bring-up around the contrast: display control, scan direction, oscillator on and out
// of sleep before it; power control, inverse display, data control and the palette after
// it, with the settling waits of the power circuits and the palette.
// clang-format off
constexpr unsigned char kBringUpBeforeContrast[] = {
    CORVANE_LCD_STEP(kController, DISCTL), 0x0C, 0x20, 0x0C, 0x00,
    CORVANE_LCD_STEP(kController, NOP),
    CORVANE_LCD_STEP(kController, COMSCN), 0x01,
    CORVANE_LCD_STEP(kController, OSCON),
    CORVANE_LCD_STEP(kController, SLPOUT),
    kLcdScriptEnd};
constexpr unsigned char kBringUpAfterContrast[] = {
    CORVANE_LCD_SETTLING_STEP(kController, PWRCTR), 0x0F, 0x64,
    CORVANE_LCD_STEP(kController, DISINV),
    CORVANE_LCD_STEP(kController, DATCTL), 0x01, 0x00, 0x01,
    CORVANE_LCD_SETTLING_STEP(kController, RGBSET8), CORVANE_LCD_PALETTE,
    CORVANE_LCD_STEP(kController, NOP),
    kLcdScriptEnd};
// clang-format on
static_assert(LcdDescriptionSound(kController));
static_assert(LcdScriptMatches(kController, kBringUpBeforeContrast));
static_assert(LcdScriptMatches(kController, kBringUpAfterContrast));

// The contrast: VOLCTR with the volume and the resistor ratio. The volume counts the other
// way from the procedure's scale: setting 0 (faintest) is volume 63.
constexpr unsigned char kVolumeResistorRatio = 0x03;
constexpr unsigned char VolumeOf(int setting) {
  return static_cast<unsigned char>(kLcdTopContrastSetting - setting);
}

}  // namespace corvane::velisca

#endif
