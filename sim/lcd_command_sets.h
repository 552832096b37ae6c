// The command sets of the two panel controllers, as the model interprets them: every opcode
// each controller knows, with the role it plays. An opcode missing from a set is one that
// controller does not know.
#ifndef CORVANE_SIM_LCD_COMMAND_SETS_H
#define CORVANE_SIM_LCD_COMMAND_SETS_H

#include "sim/lcd_controller.h"

namespace corvane::sim {

const LcdCommandSet &EpsonCommandSet();
const LcdCommandSet &Pcf8833CommandSet();

}  // namespace corvane::sim

#endif
