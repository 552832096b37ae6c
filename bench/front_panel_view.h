// Everything the front panel shows at one moment, gathered from the board; and how it is
// laid out on a terminal of a given size.
#ifndef CORVANE_BENCH_FRONT_PANEL_VIEW_H
#define CORVANE_BENCH_FRONT_PANEL_VIEW_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bench/cell_screen.h"
#include "sim/buttons.h"

namespace corvane::bench {

inline constexpr int kPanelPixels = 132;

struct FrontPanelView {
  std::vector<Rgb> display;  // kPanelPixels x kPanelPixels, row by row from the top

  std::string engine;  // which engine runs the firmware, as the user is told
  std::string build;   // the display build
  double virtual_seconds = 0;
  double speed = 1;
  // Set while the simulation cannot keep up with the wall clock: the pace it does keep.
  std::optional<double> achieved;

  std::string waveform;  // "sine", "square", "triangle", "off"
  double counter_hz = 0;
  bool square_path = false;
  unsigned dac0_code = 0;
  double duty_cycle = 0;  // 0..1, shown on the square path only
  bool sweep_running = false;

  std::vector<double> scope;  // output volts, oldest first, kScopeOversample per column
  double scope_seconds = 0;   // the span the samples cover

  std::array<std::string, 8> rows;  // the screen reader's rows 1 to 8
  std::string digits;

  std::optional<sim::Button> held;
  std::string note;  // one line for the user: where the state lives, a warning
};

inline constexpr int kSidePanelWidth = 54;
inline constexpr int kScopeColumns = kSidePanelWidth - 2;
inline constexpr int kScopeRows = 7;
inline constexpr int kScopeOversample = 4;

// The panel for a terminal of `columns` x `rows`: the display on the left at one half
// block per pixel pair, scaled down in proportion when the terminal is too small, the live
// panel on the right.
CellScreen ComposeFrontPanel(const FrontPanelView &view, int columns, int rows);

// The side length in pixels at which the display fits next to the live panel.
int DisplaySideFor(int columns, int rows);

}  // namespace corvane::bench

#endif
