// The small font that writes the front panel's text into its picture.
#ifndef CORVANE_BENCH_PIXEL_FONT_H
#define CORVANE_BENCH_PIXEL_FONT_H

#include <cstdint>

namespace corvane::bench {

struct PixelFont {
  static constexpr int kWidth = 5;
  static constexpr int kHeight = 7;
  // The pixels of one row of a character, bit 4 the leftmost.
  static std::uint8_t Row(char c, int row);
};

}  // namespace corvane::bench

#endif
