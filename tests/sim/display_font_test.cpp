// The font table the build generates, against its ASCII-art source and the glyphs whose
// values the display relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/screen_reader.h"

namespace corvane::sim {
namespace {

// The glyph rows of the source file, '#' and '.', in code order.
std::vector<std::string> SourceRows() {
  std::ifstream source(std::string(CORVANE_SOURCE_DIR) + "/display/font.txt");
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(source, line)) {
    // Only lines of exactly eight characters, all '.' or '#', count as glyph rows; anything else
    // is skipped without an error. A mistyped row is therefore dropped too, and an unreadable file
    // gives an empty list; both show up as a wrong row count in the caller.
    if (line.size() == 8 && line.find_first_not_of(".#") == std::string::npos) rows.push_back(line);
  }
  return rows;
}

// Bit 7 is the leftmost pixel, so 0x3E renders as "..#####.".
std::string Render(std::uint8_t bits) {
  std::string row;
  for (int bit = 7; bit >= 0; --bit) row += (bits >> bit) & 1 ? '#' : '.';
  return row;
}

TEST(DisplayFont, TableRendersBackToItsSource) {
  const std::vector<std::string> source = SourceRows();
  // 96 codes (32 to 127) of 16 rows each. This must be fatal, because the loop below indexes the
  // list without a bounds check: code 65, row 2 is entry 33 * 16 + 2 = 530.
  ASSERT_EQ(source.size(), 96u * 16u);
  for (int code = 32; code < 128; ++code) {
    for (int row = 0; row < 16; ++row) {
      ASSERT_EQ(Render(FontGlyph(code)[row]), source[(code - 32) * 16 + row])
          << "code " << code << " row " << row;
    }
  }
}

// The rows run from top to bottom and must number 16, since the test compares them with a 16-byte
// copy of the glyph.
struct TellingGlyph {
  int code;
  std::vector<std::uint8_t> rows;
};

class TellingGlyphTest : public ::testing::TestWithParam<TellingGlyph> {};

TEST_P(TellingGlyphTest, HoldsItsExactRows) {
  const auto &glyph = FontGlyph(GetParam().code);
  EXPECT_EQ(std::vector<std::uint8_t>(glyph, glyph + 16), GetParam().rows);
}

// The code becomes the test's name suffix, so each code may be listed only once.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, TellingGlyphTest,
    ::testing::Values(
        TellingGlyph{32, std::vector<std::uint8_t>(16, 0)},
        TellingGlyph{
            48, {0, 0, 0x3E, 0x63, 0x63, 0x63, 0x6B, 0x6B, 0x63, 0x63, 0x63, 0x3E, 0, 0, 0, 0}},
        TellingGlyph{
            49, {0, 0, 0x0C, 0x1C, 0x3C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x3F, 0, 0, 0, 0}},
        TellingGlyph{
            65, {0, 0, 0x08, 0x1C, 0x36, 0x63, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63, 0, 0, 0, 0}},
        TellingGlyph{103,
                     {0, 0, 0, 0, 0, 0x3B, 0x66, 0x66, 0x66, 0x66, 0x3E, 0x06, 0x66, 0x3C, 0, 0}},
        TellingGlyph{
            92, {0, 0, 0x80, 0xC0, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x03, 0x01, 0, 0, 0, 0}},
        TellingGlyph{127, {0, 0x70, 0xD8, 0xD8, 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto &info) { return std::to_string(info.param.code); });

TEST(DisplayFont, EveryGlyphKeepsItsLayoutAndIsUnique) {
  for (int code = 32; code < 128; ++code) {
    const auto &glyph = FontGlyph(code);
    // The OR is 0 only when both rows are blank.
    EXPECT_EQ(glyph[14] | glyph[15], 0) << code;
    if (code >= '0' && code <= '9') {
      EXPECT_EQ(glyph[0] | glyph[1] | glyph[12] | glyph[13], 0) << code;
    }
    // Q alone among the capitals may reach into rows 12 and 13.
    if (code >= 'A' && code <= 'Z' && code != 'Q') {
      EXPECT_EQ(glyph[12] | glyph[13], 0) << code;
    }
    // The screen reader tells characters apart by their pixels alone.
    for (int other = 32; other < code; ++other) {
      // Copied into vectors so that the contents are compared, not the addresses. With other below
      // code, each pair is checked once.
      EXPECT_NE(std::vector<std::uint8_t>(glyph, glyph + 16),
                std::vector<std::uint8_t>(FontGlyph(other), FontGlyph(other) + 16))
          << code << " and " << other;
    }
  }
}

}  // namespace
}  // namespace corvane::sim
