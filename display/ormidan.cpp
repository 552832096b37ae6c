// ormidan: the display driver for the Philips PCF8833 controller of the 132 x 132 colour
// panel.
#include "display/ormidan.h"

namespace corvane {
const byte LCD_DISPLAY_ON = DISPON;
}  // namespace corvane

#include "display/lcd_driver.inc"

namespace corvane {

void InitLcd(void) {
  PrepareLinkAndReset();
  SendScript(ormidan::kBringUpBeforeContrast);
  // The stored setting as the contrast procedure sent it, so the panel comes up as the user
  // last saw it.
  LcdSetContrast(LCDCONTRAST & MAX_CONTRAST_SETTING);
  Delay(ormidan::kContrastSettleUs);
  SendScript(ormidan::kBringUpAfterContrast);
}

void LcdSetContrast(int contrast) {
  WriteLcdCommand(SETCON);
  WriteLcdData(ormidan::ContrastOf(static_cast<unsigned int>(ContrastSetting(contrast))));
}

}  // namespace corvane
