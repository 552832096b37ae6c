// ormidan: display driver for the Philips PCF8833 controller of the 132 x 132 colour panel.
#ifndef CORVANE_DISPLAY_ORMIDAN_H
#define CORVANE_DISPLAY_ORMIDAN_H

#include "display/display.h"
#include "display/ormidan_controller.h"

namespace corvane {

// The controller's command set under its mnemonics, from its description.
CORVANE_ORMIDAN_COMMANDS(CORVANE_LCD_OPCODE_NAME)

// The display-off command that starts the splash.
constexpr byte LCD_DISPLAY_OFF = DISPOFF;

}  // namespace corvane

#endif
