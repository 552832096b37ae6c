// velisca: the display driver for the Epson controller of the 132 x 132 colour panel.
#include "display/velisca.h"

#include "display/lcd_driver.inc"

namespace corvane {

namespace {

constexpr byte VOLUME_RESISTOR_RATIO = 0x03;  // second VOLCTR parameter

// The programming around the contrast: display control, scan direction, oscillator on and
// out of sleep before it; power control, inverse display, data control and the palette
// after it, with the settling waits of the power circuits and the palette.
// clang-format off
const byte BEFORE_VOLUME[] = {
    4, DISCTL, 0x0C, 0x20, 0x0C, 0x00,
    0, NOP,
    1, COMSCN, 0x01,
    0, OSCON,
    0, SLPOUT,
    SCRIPT_END};
const byte AFTER_VOLUME[] = {
    2 | SETTLE, PWRCTR, 0x0F, 0x64,
    0, DISINV,
    3, DATCTL, 0x01, 0x00, 0x01,
    PALETTE_SIZE | SETTLE, RGBSET8, CORVANE_LCD_PALETTE,
    0, NOP,
    SCRIPT_END};
// clang-format on

// The electronic volume counts the other way: 63 is the faintest setting.
void SendVolume(int contrast) {
  SendCommand(VOLCTR, static_cast<byte>(MAX_CONTRAST_SETTING - contrast), VOLUME_RESISTOR_RATIO);
}

}  // namespace

void InitLcd(void) {
  PrepareLinkAndReset();
  SendScript(BEFORE_VOLUME);
  SendVolume(LCDCONTRAST & MAX_CONTRAST_SETTING);
  SendScript(AFTER_VOLUME);
}

void LcdSetContrast(int contrast) { SendVolume(ContrastSetting(contrast)); }

}  // namespace corvane
