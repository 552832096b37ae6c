// Reads the text on the panel back from its display RAM, cell by cell against the firmware's
// own font: the grid of 16 columns by 8 rows of 8 x 16 cells (column x starts at column
// address 8x - 6, row y at page 130 - 16y, page addresses growing upward), and the seven
// double-size frequency digits that cover rows 2 and 3.
//
// A pixel is ink when it is dark, background when it is white; a cell that is neither a
// glyph's exact ink nor blank (another picture, a colour, a half-drawn character) reads '?'.
#ifndef CORVANE_SIM_SCREEN_READER_H
#define CORVANE_SIM_SCREEN_READER_H

#include <cstdint>
#include <string>

#include "sim/parts/panel_ram.h"

namespace corvane::sim {

constexpr int kTextColumns = 16;
constexpr int kTextRows = 8;
constexpr int kFrequencyDigits = 7;

// The 16 normal-size characters of grid row `row` (1 to 8); out of range: empty.
std::string ReadTextRow(const PanelRam &ram, int row);

// The character in one normal-size cell (column 1 to 16, row 1 to 8).
char ReadTextCell(const PanelRam &ram, int column, int row);

// The seven double-size characters drawn at row 3 from column 1 (columns 1, 3, ... 13).
std::string ReadFrequencyDigits(const PanelRam &ram);

// The font as the firmware holds it: glyph g is code 32 + g, row 0 at the top, bit 7 left.
const std::uint8_t (&FontGlyph(int code))[16];

}  // namespace corvane::sim

#endif
