// velisca: the display driver for the Epson controller of the 132 x 132 colour panel.
#include "display/velisca.h"

#include "display/lcd_driver.inc"

namespace corvane {

namespace {

constexpr byte VOLUME_RESISTOR_RATIO = 0x03;  // second VOLCTR parameter
constexpr int POWER_UP_US = 100000;
constexpr int PALETTE_US = 100000;

const byte DISPLAY_CONTROL[] = {0x0C, 0x20, 0x0C, 0x00};
const byte SCAN_DIRECTION[] = {0x01};
const byte POWER_CONTROL[] = {0x0F, 0x64};
const byte DATA_CONTROL[] = {0x01, 0x00, 0x01};

// The electronic volume counts the other way: 63 is the faintest setting.
void SendVolume(int contrast) {
  SendCommand(VOLCTR, static_cast<byte>(MAX_CONTRAST_SETTING - contrast), VOLUME_RESISTOR_RATIO);
}

}  // namespace

void InitLcd(void) {
  PrepareLinkAndReset();
  SendCommand(DISCTL, DISPLAY_CONTROL, sizeof DISPLAY_CONTROL);
  WriteLcdCommand(NOP);
  SendCommand(COMSCN, SCAN_DIRECTION, sizeof SCAN_DIRECTION);
  WriteLcdCommand(OSCON);
  WriteLcdCommand(SLPOUT);
  SendVolume(LCDCONTRAST & MAX_CONTRAST_SETTING);
  SendCommand(PWRCTR, POWER_CONTROL, sizeof POWER_CONTROL);
  Delay(POWER_UP_US);
  WriteLcdCommand(DISINV);
  SendCommand(DATCTL, DATA_CONTROL, sizeof DATA_CONTROL);
  SendCommand(RGBSET8, PALETTE, sizeof PALETTE);
  Delay(PALETTE_US);
  WriteLcdCommand(NOP);
}

void LcdSetContrast(int contrast) { SendVolume(ContrastSetting(contrast)); }

}  // namespace corvane
