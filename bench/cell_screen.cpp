/*
 * Drawing clips cell by cell, so callers may pass positions outside the grid; at() checks no
 * bounds itself, which is why both writers ask contains() first.
 */
#include "bench/cell_screen.h"

namespace corvane::bench {

CellScreen::CellScreen(int columns, int rows, Rgb background)
    : columns_(columns < 0 ? 0 : columns), rows_(rows < 0 ? 0 : rows) {
  Cell blank;
  blank.bg = background;
  // Negative sizes became 0 above, so the cast cannot turn one into a huge count.
  cells_.assign(static_cast<std::size_t>(columns_) * rows_, blank);
}

void CellScreen::Text(int column, int row, std::string_view text, Rgb fg, Rgb bg) {
  for (char c : text) {
    if (contains(column, row)) {
      // Control characters would move the terminal's cursor; show them as a dot.
      const bool printable = c >= 0x20 && c < 0x7F;
      at(column, row) = Cell{std::string(1, printable ? c : '.'), fg, bg};
    }
    // Clipped characters advance too: "abcd" from column -2 puts "cd" in columns 0 and 1.
    ++column;
  }
}

void CellScreen::PixelPair(int column, int row, Rgb top, Rgb bottom) {
  if (!contains(column, row)) return;
  at(column, row) = Cell{std::string(kUpperHalf), top, bottom};
}

std::string CellScreen::PlainText() const {
  std::string out;
  for (int row = 0; row < rows_; ++row) {
    std::string line;
    for (int column = 0; column < columns_; ++column) line += at(column, row).glyph;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace corvane::bench
