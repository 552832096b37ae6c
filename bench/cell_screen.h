// What the front panel shows, as a grid of terminal cells. The terminal writer sends it as
// escape sequences and the panel picture rasterises the same grid, so the screenshot in the
// docs is what a user sees.
#ifndef CORVANE_BENCH_CELL_SCREEN_H
#define CORVANE_BENCH_CELL_SCREEN_H

#include <string>
#include <string_view>
#include <vector>

#include "sim/parts/display_panel.h"

namespace corvane::bench {

using sim::Rgb;

inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }

// The glyphs the panel draws besides printable ASCII: half and full blocks, in which the
// foreground colour paints the upper, lower or both halves of the cell.
inline constexpr std::string_view kUpperHalf = "\u2580";
inline constexpr std::string_view kLowerHalf = "\u2584";
inline constexpr std::string_view kFullBlock = "\u2588";

struct Cell {
  std::string glyph = " ";  // one character, UTF-8
  Rgb fg{200, 200, 200};
  Rgb bg{0, 0, 0};

  bool operator==(const Cell &other) const {
    return glyph == other.glyph && fg == other.fg && bg == other.bg;
  }
  bool operator!=(const Cell &other) const { return !(*this == other); }
};

class CellScreen {
 public:
  CellScreen(int columns, int rows, Rgb background);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const Cell &at(int column, int row) const { return cells_[Index(column, row)]; }
  Cell &at(int column, int row) { return cells_[Index(column, row)]; }
  bool contains(int column, int row) const {
    return column >= 0 && column < columns_ && row >= 0 && row < rows_;
  }

  // ASCII text from (column, row) on one line; what falls outside the grid is dropped.
  void Text(int column, int row, std::string_view text, Rgb fg, Rgb bg);
  // Two stacked pixels in one cell: the top one as the foreground of an upper half block.
  void PixelPair(int column, int row, Rgb top, Rgb bottom);

  // The grid as plain text, one line per row without trailing blanks: what a terminal
  // capture shows of it.
  std::string PlainText() const;

 private:
  int Index(int column, int row) const { return row * columns_ + column; }

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
};

}  // namespace corvane::bench

#endif
