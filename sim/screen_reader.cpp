/*
 * Recognises characters by rebuilding each cell's font bitmap from the display RAM and comparing
 * it with the glyph table. Normal text and the large digits share ReadCell, which takes the cell's
 * corner and a scale. CellColumn and CellPage turn grid positions into that corner.
 */
#include "sim/screen_reader.h"

#include <array>

namespace corvane::sim {

namespace {

constexpr int kFirstCode = 32;
constexpr int kGlyphs = 96;
constexpr int kGlyphRows = 16;
constexpr int kGlyphColumns = 8;

constexpr std::uint8_t kFont[kGlyphs][kGlyphRows] = {
#include "display/font_glyphs.inc"
};

constexpr std::uint8_t kWhite = 0xFF;

enum class Shade { kInk, kBackground, kOther };

// Dark by the brightness of the RGB 3-3-2 value: below half of white.
Shade ShadeOf(std::uint8_t pixel) {
  if (pixel == kWhite) return Shade::kBackground;
  const double red = (pixel >> 5) / 7.0;
  const double green = ((pixel >> 2) & 7) / 7.0;
  const double blue = (pixel & 3) / 3.0;
  // Green weighs most: full red (0xE0) comes to 0.299 and counts as ink, while full green (0x1C)
  // comes to 0.587 and is kOther.
  const double brightness = 0.299 * red + 0.587 * green + 0.114 * blue;
  return brightness < 0.5 ? Shade::kInk : Shade::kOther;
}

// Reads the character whose lowest page is `page` and leftmost column `column`, each font
// pixel a `scale` x `scale` block.
char ReadCell(const PanelRam &ram, int column, int page, int scale) {
  std::array<std::uint8_t, kGlyphRows> bits{};
  for (int row = 0; row < kGlyphRows; ++row) {
    for (int bit = 0; bit < kGlyphColumns; ++bit) {
      // Bit 7 is leftmost and row 0 topmost while pages count upward, so both are reversed: at
      // scale 2, bit 0 starts 14 columns right of the corner and row 0 starts 30 pages above it.
      const int left = column + (kGlyphColumns - 1 - bit) * scale;
      const int bottom = page + (kGlyphRows - 1 - row) * scale;
      bool ink = false, background = false;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const Shade shade = ShadeOf(ram.at(left + dx, bottom + dy));
          if (shade == Shade::kOther) return '?';
          (shade == Shade::kInk ? ink : background) = true;
        }
      }
      // A font pixel's block must be all ink or all background; at scale 2 this turns away text
      // that is out of step with the blocks.
      if (ink && background) return '?';
      if (ink) bits[row] |= static_cast<std::uint8_t>(1 << bit);
    }
  }
  for (int glyph = 0; glyph < kGlyphs; ++glyph) {
    bool same = true;
    for (int row = 0; row < kGlyphRows && same; ++row) same = kFont[glyph][row] == bits[row];
    if (same) return static_cast<char>(kFirstCode + glyph);
  }
  return '?';
}

// Column 1 starts at 2 and column 16 at 122, ending at 129; likewise row 8 starts at page 2 and
// row 1 at 114.
int CellColumn(int column) { return 8 * column - 6; }
int CellPage(int row) { return 130 - 16 * row; }

}  // namespace

// The position isn't checked here; places off the panel read as 0 from the RAM and so count as
// ink.
char ReadTextCell(const PanelRam &ram, int column, int row) {
  return ReadCell(ram, CellColumn(column), CellPage(row), 1);
}

std::string ReadTextRow(const PanelRam &ram, int row) {
  if (row < 1 || row > kTextRows) return {};
  std::string text;
  for (int column = 1; column <= kTextColumns; ++column) text += ReadTextCell(ram, column, row);
  return text;
}

std::string ReadFrequencyDigits(const PanelRam &ram) {
  // The corner is the lower row's: row 3 starts at page 82, and 32 pages of double-size glyph
  // reach page 113, the top of row 2.
  constexpr int kDigitRow = 3;
  std::string digits;
  for (int i = 0; i < kFrequencyDigits; ++i) {
    digits += ReadCell(ram, CellColumn(1 + 2 * i), CellPage(kDigitRow), 2);
  }
  return digits;
}

const std::uint8_t (&FontGlyph(int code))[16] {
  // A code outside 32 to 127 gets the backslash glyph, so the returned reference points into the
  // table for every code.
  if (code < kFirstCode || code >= kFirstCode + kGlyphs) code = '\\';
  return kFont[code - kFirstCode];
}

}  // namespace corvane::sim
