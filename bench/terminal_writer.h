// Turns cell screens into the escape sequences of a terminal: in 24-bit colour, in the 256
// colours of the xterm palette, or in no colour at all. Only the cells that changed since the
// last frame are sent: a full 132 x 66 picture is some 300 KB of escapes, too much to repeat
// 25 times a second through ssh or tmux.
#ifndef CORVANE_BENCH_TERMINAL_WRITER_H
#define CORVANE_BENCH_TERMINAL_WRITER_H

#include <optional>
#include <string>

#include "bench/cell_screen.h"

namespace corvane::bench {

enum class ColourMode { kTrueColour, kPalette256, kNone };

// What the terminal can show, as its environment announces it: 24-bit colour with COLORTERM
// truecolor or 24bit (or a TERM of the -direct kind), no colour with NO_COLOR set, a TERM of
// dumb, none or a VT100-like one, and the 256-colour palette otherwise. Null stands for unset.
ColourMode DetectColourMode(const char *colorterm, const char *term, const char *no_color);
// The same from this process's environment.
ColourMode ColourModeOfEnvironment();

// Whether the terminal that TERM names can take the front panel at all: cursor addressing,
// the alternate screen, Unicode blocks. A dumb one (TERM=dumb, or none named) gets the plain
// lines that a pipe gets.
bool TerminalTakesPanel(const char *term);

// The xterm palette's colour nearest to `c`: one of the 6 x 6 x 6 cube (16 to 231) or of the
// grey ramp (232 to 255).
int Palette256(Rgb c);

class TerminalWriter {
 public:
  explicit TerminalWriter(ColourMode mode = ColourMode::kTrueColour) : mode_(mode) {}

  // The bytes that bring the terminal from the last frame to `next`; everything is redrawn
  // after Invalidate() or when the size changed.
  std::string Frame(const CellScreen &next);
  void Invalidate() { last_.reset(); }
  ColourMode mode() const { return mode_; }

 private:
  ColourMode mode_;
  std::optional<CellScreen> last_;
};

}  // namespace corvane::bench

#endif
