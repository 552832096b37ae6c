// Turns cell screens into the escape sequences of a 24-bit colour terminal. Only the cells
// that changed since the last frame are sent: a full 132 x 66 picture is some 300 KB of
// escapes, too much to repeat 25 times a second through ssh or tmux.
#ifndef CORVANE_BENCH_TERMINAL_WRITER_H
#define CORVANE_BENCH_TERMINAL_WRITER_H

#include <optional>
#include <string>

#include "bench/cell_screen.h"

namespace corvane::bench {

class TerminalWriter {
 public:
  // The bytes that bring the terminal from the last frame to `next`; everything is redrawn
  // after Invalidate() or when the size changed.
  std::string Frame(const CellScreen &next);
  void Invalidate() { last_.reset(); }

 private:
  std::optional<CellScreen> last_;
};

}  // namespace corvane::bench

#endif
