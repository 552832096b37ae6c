// What a browser tab and the web panel's server say to each other over the panel's
// WebSocket (/panel).
//
// Tab to server: one command per text message, words separated by single spaces:
//   press BUTTON | release BUTTON     BUTTON: set right left up down mode sweep cal
//   release all                       lets go of every button this tab holds
//   probe off | probe VOLTS           an external DC voltage on the output, -30 to 30 V
//   mclk PPM                          the AD9833's master clock off its nominal, -2000 to 2000
//   pace X                            virtual seconds per wall second, 0 (paused) to 100
//   power off | power on              the unit's power switch (Flash/EE kept)
//   console LINE                      a line of the scenario language, run at once; its
//                                     answer comes back in the status ("console")
// (The ranges are the terminal panel's.) Anything else is refused with an error message back and a
// line in the server's log.
//
// Server to tab: binary messages carry the display, a kDisplayFrameTag byte and then the
// 132 x 132 pixels row by row from the top, three bytes (R, G, B) each; text messages are
// JSON objects with a "type": "status" (everything the panel shows besides the display) or
// "error" (a command refused, with "message").
#ifndef CORVANE_WEB_PANEL_PROTOCOL_H
#define CORVANE_WEB_PANEL_PROTOCOL_H

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sim/parts/buttons.h"
#include "sim/user_input.h"

namespace corvane::web {

inline constexpr unsigned char kDisplayFrameTag = 'D';

inline constexpr double kProbeLimitVolts = sim::kProbeLimitVolts;
inline constexpr double kMclkLimitPpm = 2000;
inline constexpr double kPaceLimit = 100;

struct PressCommand {
  sim::Button button;
  bool down;  // false: let go
};
struct ReleaseAllCommand {};
struct ProbeCommand {
  std::optional<double> volts;  // nullopt: nothing on the probe
};
struct MclkCommand {
  double ppm;
};
struct PaceCommand {
  double speed;  // 0 pauses
};
struct PowerCommand {
  bool on;
};
struct ConsoleCommand {
  std::string line;
};
// The longest console line taken: longer than any line of the language needs.
inline constexpr std::size_t kConsoleLineLimit = 200;

using PanelCommand = std::variant<PressCommand, ReleaseAllCommand, ProbeCommand, MclkCommand,
                                  PaceCommand, PowerCommand, ConsoleCommand>;

// The command of one text message, or nullopt with `error` saying what is wrong with it.
std::optional<PanelCommand> ParsePanelCommand(std::string_view text, std::string *error);

// `text` as a JSON string literal, quotes included; bytes that are not printable ASCII are
// escaped, so the result is plain ASCII whatever `text` holds.
std::string JsonString(std::string_view text);
// A finite number in JSON (non-finite values become null).
std::string JsonNumber(double value);

// A message text made fit for one line of the log: at most `limit` characters, control and
// non-ASCII bytes shown as \xNN.
std::string Printable(std::string_view text, std::size_t limit = 80);

}  // namespace corvane::web

#endif
