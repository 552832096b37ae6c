// ormidan: the display driver for the Philips PCF8833 controller of the 132 x 132 colour
// panel.
#include "display/ormidan.h"

#include "display/lcd_driver.inc"

namespace corvane {

namespace {

// The span of SETCON values that the procedure's 0..63 is spread over.
constexpr int LOWEST_CONTRAST = 32;
constexpr int HIGHEST_CONTRAST = 85;

const byte PIXEL_FORMAT[] = {0x02};  // 8 bits a pixel
const byte MEMORY_ACCESS[] = {0x90};
constexpr int CONTRAST_US = 2000;
constexpr int PALETTE_US = 100000;

}  // namespace

void InitLcd(void) {
  PrepareLinkAndReset();
  WriteLcdCommand(SLEEPOUT);
  SendCommand(COLMOD, PIXEL_FORMAT, sizeof PIXEL_FORMAT);
  SendCommand(MADCTL, MEMORY_ACCESS, sizeof MEMORY_ACCESS);
  // The stored setting as the contrast procedure sent it, so the panel comes up as the user
  // last saw it.
  LcdSetContrast(LCDCONTRAST & MAX_CONTRAST_SETTING);
  Delay(CONTRAST_US);
  SendCommand(RGBSET, PALETTE, sizeof PALETTE);
  Delay(PALETTE_US);
  WriteLcdCommand(NOP);
}

// The procedure's 0..63 spread evenly, rounded to nearest, over 32..85, so each step up is
// never fainter than the one before.
void LcdSetContrast(int contrast) {
  const int span = HIGHEST_CONTRAST - LOWEST_CONTRAST;
  const byte value = static_cast<byte>(
      LOWEST_CONTRAST +
      (ContrastSetting(contrast) * span + MAX_CONTRAST_SETTING / 2) / MAX_CONTRAST_SETTING);
  SendCommand(SETCON, &value, 1);
}

}  // namespace corvane
