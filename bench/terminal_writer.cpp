/*
 * Chooses a colour mode from environment values and turns cell screens into terminal escape
 * sequences in that mode. Frame compares the new screen with the one kept from the previous call
 * and emits moves, colours and glyphs for the cells that differ. It remembers the new screen as
 * shown, so the caller must send the returned bytes in full or call Invalidate.
 */
#include "bench/terminal_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::bench {

namespace {

// The levels of the xterm colour cube.
constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Square(int v) { return v * v; }

int Distance(Rgb c, int r, int g, int b) {
  return Square(c.r - r) + Square(c.g - g) + Square(c.b - b);
}

// A tie keeps the lower level: 115 is 20 away from both 95 and 135 and gives index 1.
int NearestCubeIndex(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  }
  return best;
}

// `layer` is the escape code's selector, 38 for the foreground and 48 for the background.
void AppendColour(std::string &out, ColourMode mode, int layer, Rgb c) {
  char code[32];
  if (mode == ColourMode::kTrueColour) {
    std::snprintf(code, sizeof code, "\x1b[%d;2;%u;%u;%um", layer, c.r, c.g, c.b);
  } else {
    std::snprintf(code, sizeof code, "\x1b[%d;5;%dm", layer, Palette256(c));
  }
  out += code;
}

void AppendMove(std::string &out, int column, int row) {
  char code[32];
  // Terminal positions count from 1, so cell (0, 0) becomes "1;1".
  std::snprintf(code, sizeof code, "\x1b[%d;%dH", row + 1, column + 1);
  out += code;
}

bool Contains(const char *text, const char *part) {
  return text != nullptr && std::strstr(text, part) != nullptr;
}

}  // namespace

ColourMode DetectColourMode(const char *colorterm, const char *term, const char *no_color) {
  // Tested first, so it overrides COLORTERM; an empty NO_COLOR counts as unset.
  if (no_color != nullptr && *no_color != '\0') return ColourMode::kNone;
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0 ||
      std::strncmp(term, "vt", 2) == 0) {
    return ColourMode::kNone;
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourMode::kTrueColour;
  }
  if (Contains(term, "-direct")) return ColourMode::kTrueColour;
  return ColourMode::kPalette256;
}

bool TerminalTakesPanel(const char *term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

ColourMode ColourModeOfEnvironment() {
  return DetectColourMode(std::getenv("COLORTERM"), std::getenv("TERM"), std::getenv("NO_COLOR"));
}

int Palette256(Rgb c) {
  const int r = NearestCubeIndex(c.r), g = NearestCubeIndex(c.g), b = NearestCubeIndex(c.b);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cube_distance = Distance(c, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
  // The grey ramp runs from 8 to 238 in steps of 10.
  const int mean = (c.r + c.g + c.b) / 3;
  // Adding 5 rounds to the nearest step: mean 100 gives 97 / 10 = 9, level 98. Mean 255 gives 25,
  // which is cut to 23, level 238.
  int grey = (mean - 8 + 5) / 10;
  if (grey < 0) grey = 0;
  if (grey > 23) grey = 23;
  const int level = 8 + 10 * grey;
  // For (100, 100, 100) the cube's 95s are at distance 75 and grey 98 at 12, so the result is 241.
  // On a tie the cube wins.
  return Distance(c, level, level, level) < cube_distance ? 232 + grey : cube;
}

std::string TerminalWriter::Frame(const CellScreen &next) {
  const bool full = !last_ || last_->columns() != next.columns() || last_->rows() != next.rows();
  const bool colour = mode_ != ColourMode::kNone;
  std::string out;
  if (full) out += colour ? "\x1b[0m\x1b[2J" : "\x1b[2J";
  // Unset at the start of each frame, so the first cell drawn sends both colours; this matches the
  // reset that ends a coloured frame.
  std::optional<Rgb> fg, bg;
  int cursor_column = -1, cursor_row = -1;
  for (int row = 0; row < next.rows(); ++row) {
    for (int column = 0; column < next.columns(); ++column) {
      const Cell &cell = next.at(column, row);
      // Without colour a cell that changed only its colours would look the same, so just the glyph
      // is compared.
      if (!full &&
          (colour ? cell == last_->at(column, row) : cell.glyph == last_->at(column, row).glyph)) {
        continue;
      }
      // Printing a glyph moves the cursor one column on, so a run of changed cells in a row needs
      // one move only. This relies on glyphs one column wide.
      if (column != cursor_column || row != cursor_row) AppendMove(out, column, row);
      if (colour) {
        if (!fg || *fg != cell.fg) AppendColour(out, mode_, 38, cell.fg), fg = cell.fg;
        if (!bg || *bg != cell.bg) AppendColour(out, mode_, 48, cell.bg), bg = cell.bg;
      }
      out += cell.glyph;
      cursor_column = column + 1;
      cursor_row = row;
    }
  }
  if (!out.empty() && colour) out += "\x1b[0m";
  last_ = next;
  return out;
}

}  // namespace corvane::bench
