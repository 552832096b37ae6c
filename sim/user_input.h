// What a user tells the bench the same way in every front end (the terminal panel, the web
// panel, the scenario runner, the GDB monitor and the tools): the name of a display build and
// the voltage on the probe, with one set of limits.
#ifndef CORVANE_SIM_USER_INPUT_H
#define CORVANE_SIM_USER_INPUT_H

#include <cmath>
#include <optional>
#include <string_view>

#include "sim/display_panel.h"

namespace corvane::sim {

// The probe forces the measuring input to an external DC voltage within this many volts of
// 0 V either way: well past the output's own 12 V, short of what a slip of the keyboard gives.
inline constexpr double kProbeLimitVolts = 30;
inline bool ProbeVoltsInRange(double volts) {
  return std::isfinite(volts) && std::fabs(volts) <= kProbeLimitVolts;
}

// A display build by the controller's maker ("epson", "philips") or by the firmware's driver
// module ("velisca", "ormidan"); nullopt for anything else.
std::optional<DisplayKind> DisplayNamed(std::string_view name);
inline constexpr const char *kDisplayNames = "epson (velisca) or philips (ormidan)";
// The maker's name, as options and messages give it, and the driver module's, as files and
// executables are named.
const char *DisplayMakerName(DisplayKind kind);
const char *DisplayModuleName(DisplayKind kind);

}  // namespace corvane::sim

#endif
