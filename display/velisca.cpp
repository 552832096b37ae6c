// velisca: the display driver for the Epson controller of the 132 x 132 colour panel.
#include "display/velisca.h"

namespace corvane {
const byte LCD_DISPLAY_ON = DISON;
}  // namespace corvane

#include "display/lcd_driver.inc"

namespace corvane {

namespace {

// The electronic volume counts the other way: 63 is the faintest setting.
void SendVolume(int contrast) {
  SendCommand(VOLCTR, velisca::VolumeOf(contrast), velisca::kVolumeResistorRatio);
}

}  // namespace

void InitLcd(void) {
  PrepareLinkAndReset();
  SendScript(velisca::kBringUpBeforeContrast);
  SendVolume(LCDCONTRAST & MAX_CONTRAST_SETTING);
  SendScript(velisca::kBringUpAfterContrast);
}

void LcdSetContrast(int contrast) { SendVolume(ContrastSetting(contrast)); }

}  // namespace corvane
