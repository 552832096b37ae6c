#include "bench/terminal_writer.h"

#include <cstdio>

namespace corvane::bench {

namespace {

void AppendColour(std::string &out, int layer, Rgb c) {
  char code[32];
  std::snprintf(code, sizeof code, "\x1b[%d;2;%u;%u;%um", layer, c.r, c.g, c.b);
  out += code;
}

void AppendMove(std::string &out, int column, int row) {
  char code[32];
  std::snprintf(code, sizeof code, "\x1b[%d;%dH", row + 1, column + 1);
  out += code;
}

}  // namespace

std::string TerminalWriter::Frame(const CellScreen &next) {
  const bool full = !last_ || last_->columns() != next.columns() || last_->rows() != next.rows();
  std::string out;
  if (full) out += "\x1b[0m\x1b[2J";
  std::optional<Rgb> fg, bg;
  int cursor_column = -1, cursor_row = -1;
  for (int row = 0; row < next.rows(); ++row) {
    for (int column = 0; column < next.columns(); ++column) {
      const Cell &cell = next.at(column, row);
      if (!full && cell == last_->at(column, row)) continue;
      if (column != cursor_column || row != cursor_row) AppendMove(out, column, row);
      if (!fg || *fg != cell.fg) AppendColour(out, 38, cell.fg), fg = cell.fg;
      if (!bg || *bg != cell.bg) AppendColour(out, 48, cell.bg), bg = cell.bg;
      out += cell.glyph;
      cursor_column = column + 1;
      cursor_row = row;
    }
  }
  if (!out.empty()) out += "\x1b[0m";
  last_ = next;
  return out;
}

}  // namespace corvane::bench
