// ormidan: the display driver for the Philips PCF8833 controller of the 132 x 132 colour
// panel.
#include "display/ormidan.h"

#include "display/lcd_driver.inc"

namespace corvane {

namespace {

// The span of SETCON values that the procedure's 0..63 is spread over.
constexpr int LOWEST_CONTRAST = 32;
constexpr int HIGHEST_CONTRAST = 85;

constexpr int CONTRAST_US = 2000;

// Out of sleep, 8 bits a pixel and the memory access order before the contrast; the
// palette and its settling wait after it.
// clang-format off
const byte BEFORE_CONTRAST[] = {
    0, SLEEPOUT,
    1, COLMOD, 0x02,
    1, MADCTL, 0x90,
    SCRIPT_END};
const byte AFTER_CONTRAST[] = {
    PALETTE_SIZE | SETTLE, RGBSET, CORVANE_LCD_PALETTE,
    0, NOP,
    SCRIPT_END};
// clang-format on

}  // namespace

void InitLcd(void) {
  PrepareLinkAndReset();
  SendScript(BEFORE_CONTRAST);
  // The stored setting as the contrast procedure sent it, so the panel comes up as the user
  // last saw it.
  LcdSetContrast(LCDCONTRAST & MAX_CONTRAST_SETTING);
  Delay(CONTRAST_US);
  SendScript(AFTER_CONTRAST);
}

// The procedure's 0..63 spread evenly, rounded to nearest, over 32..85, so each step up is
// never fainter than the one before.
void LcdSetContrast(int contrast) {
  const unsigned int span = HIGHEST_CONTRAST - LOWEST_CONTRAST;
  const unsigned int setting = static_cast<unsigned int>(ContrastSetting(contrast));
  const byte value = static_cast<byte>(
      LOWEST_CONTRAST + (setting * span + MAX_CONTRAST_SETTING / 2) / MAX_CONTRAST_SETTING);
  WriteLcdCommand(SETCON);
  WriteLcdData(value);
}

}  // namespace corvane
