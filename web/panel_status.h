// Everything the web panel shows besides the display at one moment, and its JSON form (the
// "status" message of the panel's socket).
#ifndef CORVANE_WEB_PANEL_STATUS_H
#define CORVANE_WEB_PANEL_STATUS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::web {

struct PanelStatus {
  std::string engine;      // which engine runs the firmware, as the user is told
  std::string build;       // the display build
  std::string state;       // where the Flash/EE settings are kept, or why they are not
  bool state_kept = true;  // false: changes to the settings are not saved
  bool power = true;
  bool stopped = false;  // the firmware stopped: time stands still

  double virtual_seconds = 0;  // since the unit was last switched on
  double speed = 1;            // the pace asked for (0: paused)
  double pace = 0;             // the virtual seconds per wall second of late
  bool behind = false;         // the simulation cannot keep the pace asked for

  std::string waveform;  // "sine", "square", "triangle", "off"
  double counter_hz = 0;
  bool square_path = false;
  unsigned dac0_code = 0;
  double duty_cycle = 0;  // 0..1
  bool sweep_running = false;

  // The scope: volts over a few periods up to now, or during a sweep the output frequency
  // over the last seconds; evenly spaced over `scope_seconds`, oldest first.
  bool scope_sweep = false;
  double scope_seconds = 0;
  std::vector<double> scope;

  std::optional<double> probe_volts;
  double mclk_ppm = 0;
  std::uint8_t held = 0;  // the buttons held, a bit per pin as on port 4
  int tabs = 0;           // how many tabs watch

  std::array<std::string, 8> rows;  // the screen reader's rows 1 to 8
  std::string digits;
  double vcd_seconds = 0;  // how much of the past a trace download can cover
  // How long the AD9833 link and P1.2, the default trace, have not moved (as far back as
  // vcd_seconds): a shorter trace of them has no edges.
  double vcd_quiet_seconds = 0;
  // The last console line any tab ran, what it gave, and how many have run (so that a tab
  // sees a new answer to the same line).
  std::string console_line;
  std::string console_answer;
  int console_count = 0;
};

std::string StatusJson(const PanelStatus &status);

}  // namespace corvane::web

#endif
