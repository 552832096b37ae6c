// How long a front panel holds an instrument button for one press (a key of the terminal,
// a click in the browser).
#ifndef CORVANE_PANEL_BUTTON_PRESS_H
#define CORVANE_PANEL_BUTTON_PRESS_H

#include "sim/clock.h"

namespace corvane::panel {

// Shorter than the firmware's fastest repeat wait (150 ms), so a press acts once.
inline constexpr sim::Ticks kMinimumPress = sim::TicksFromMillis(100);

}  // namespace corvane::panel

#endif
