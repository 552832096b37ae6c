// velisca: display driver for the Epson controller of the 132 x 132 colour panel.
#ifndef CORVANE_DISPLAY_VELISCA_H
#define CORVANE_DISPLAY_VELISCA_H

#include "display/display.h"
#include "display/velisca_controller.h"

namespace corvane {

// The controller's command set under its mnemonics, from its description.
CORVANE_VELISCA_COMMANDS(CORVANE_LCD_OPCODE_NAME)

// The display-off command that starts the splash.
constexpr byte LCD_DISPLAY_OFF = DISOFF;

}  // namespace corvane

#endif
