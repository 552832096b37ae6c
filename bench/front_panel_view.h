// Everything the front panel shows at one moment, gathered from the board; and how it is
// laid out on a terminal of a given size.
#ifndef CORVANE_BENCH_FRONT_PANEL_VIEW_H
#define CORVANE_BENCH_FRONT_PANEL_VIEW_H

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bench/cell_screen.h"
#include "sim/parts/buttons.h"

namespace corvane::bench {

inline constexpr int kPanelPixels = 132;

struct FrontPanelView {
  std::vector<Rgb> display;  // kPanelPixels x kPanelPixels, row by row from the top

  std::string engine;  // which engine runs the firmware, as the user is told
  std::string build;   // the display build
  std::string gdb;     // where the GDB server listens ("127.0.0.1:PORT"); empty without one
  double virtual_seconds = 0;
  double speed = 1;
  // Set while the simulation cannot keep up with the wall clock: the pace it does keep.
  std::optional<double> achieved;

  std::string waveform;   // "sine", "square", "triangle", "off"
  double counter_hz = 0;  // what the generator puts out, the probe aside
  bool square_path = false;
  unsigned dac0_code = 0;
  double duty_cycle = 0;  // 0..1, shown on the square path only
  bool sweep_running = false;
  std::optional<double> probe;  // volts on the measuring input; none: the output is measured
  double mclk_hz = 0;           // the AD9833's master clock
  double mclk_offset_ppm = 0;   // its offset from the nominal clock, as set with [ and ]

  std::vector<double> scope;  // the generator's volts, oldest first, kScopeOversample a column
  double scope_seconds = 0;   // the span the samples cover

  std::array<std::string, 8> rows;  // the screen reader's rows 1 to 8
  std::string digits;

  std::optional<sim::Button> held;
  // While a probe voltage is typed: what has been typed so far.
  std::optional<std::string> probe_entry;
  // While a console line is typed (the ':' key): what has been typed so far; and the answer
  // to the last line run.
  std::optional<std::string> console_entry;
  std::string console_answer;
  std::string note;  // one line for the user: where the state lives, a warning
};

inline constexpr int kSidePanelWidth = 54;
inline constexpr int kScopeColumns = kSidePanelWidth - 2;
inline constexpr int kScopeRows = 7;
inline constexpr int kScopeOversample = 4;

// The smallest terminal the panel lays itself out on; below it, a message says so.
inline constexpr int kMinimumColumns = 80;
inline constexpr int kMinimumRows = 24;

// Where things go on a terminal of a given size. The display is drawn at a whole fraction
// of its size (1, 1/2, 1/3 or 1/4), so that its pixels stay sharp; the live panel goes beside
// it, or below it on a terminal that is tall rather than wide, and leaves out what matters
// least when it runs short of rows. The screen text is always whole.
struct PanelLayout {
  enum class Kind { kBeside, kBelow, kTooSmall };
  Kind kind = Kind::kTooSmall;
  int side = 0;          // the display's side in pixels
  int panel_column = 0;  // the live panel's first column and row, and its size
  int panel_row = 0;
  int panel_width = 0;
  int panel_rows = 0;
};

// `pixels`: the display as pixels (a colour terminal), or as its text rows (no colour).
PanelLayout LayoutFor(int columns, int rows, bool pixels = true);

// The panel for a terminal of `columns` x `rows`; on a terminal smaller than the minimum, a
// message that says what size it needs.
CellScreen ComposeFrontPanel(const FrontPanelView &view, int columns, int rows, bool pixels = true);

}  // namespace corvane::bench

#endif
