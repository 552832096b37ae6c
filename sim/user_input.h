// What a user tells the bench the same way in every front end (the terminal panel, the web
// panel, the scenario runner, the GDB monitor and the tools): numbers, durations of virtual
// time, the name of a display build and the voltage on the probe, with one set of limits.
#ifndef CORVANE_SIM_USER_INPUT_H
#define CORVANE_SIM_USER_INPUT_H

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "sim/clock.h"
#include "sim/display_builds.h"

namespace corvane::sim {

// A plain decimal number: sign, digits, point, exponent ("12", "-1.25", "2e-3"); strtod's
// other forms (hex, inf, nan, blanks) are not numbers here.
std::optional<double> PlainNumber(std::string_view text);

// A duration of virtual time: a plain number, not negative, with us, ms or s ("250us",
// "20ms", "1.5s"), at most kLongestDurationSeconds (longer is a slip of the keyboard and
// would overflow the tick count long before anything useful happened).
inline constexpr double kLongestDurationSeconds = 1e6;
// `why`, when given, says what is wrong with a text that is none.
std::optional<Ticks> DurationNamed(std::string_view text, std::string *why = nullptr);

// The probe forces the measuring input to an external DC voltage within this many volts of
// 0 V either way: well past the output's own 12 V, short of what a slip of the keyboard gives.
inline constexpr double kProbeLimitVolts = 30;
inline bool ProbeVoltsInRange(double volts) {
  return std::isfinite(volts) && std::fabs(volts) <= kProbeLimitVolts;
}
// A probe voltage: a plain number within the limit, with V (or v) after it where `unit` is
// kOptional or kRequired.
enum class VoltUnit { kNone, kOptional, kRequired };
std::optional<double> ProbeVolts(std::string_view text, VoltUnit unit);

// A display build (sim/display_builds.h) by the controller's maker ("epson", "philips") or by
// the firmware's driver module ("velisca", "ormidan"); nullopt for anything else.
std::optional<DisplayKind> DisplayNamed(std::string_view name);
// The builds' names for a message, "epson (velisca) or philips (ormidan)", and for a usage
// line, "epson|philips".
const std::string &DisplayNames();
const std::string &DisplayChoices();
// A help text with the builds' names put in: {displays} becomes DisplayChoices(), {display
// names} DisplayNames() and {shipped} the shipped build's maker, so that no front end's help
// names the builds itself.
std::string WithDisplayNames(std::string_view text);
// The maker's name, as options and messages give it, and the driver module's, as files and
// executables are named.
const char *DisplayMakerName(DisplayKind kind);
const char *DisplayModuleName(DisplayKind kind);

}  // namespace corvane::sim

#endif
