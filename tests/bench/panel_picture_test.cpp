// The panel picture: cells rasterised as a terminal shows them, written as a PNG.
#include "bench/panel_picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace corvane::bench {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

TEST(PanelPicture, HalfBlockIsTwoSquarePixels) {
  CellScreen screen(2, 1, kBlack);
  // Column 1, not 0, so that a mistake in the cell's horizontal offset shows. Red is the upper
  // half and blue the lower.
  screen.PixelPair(1, 0, kRed, kBlue);
  const Picture p = Rasterise(screen);
  ASSERT_EQ(p.width, 2 * kCellWidth);
  ASSERT_EQ(p.height, kCellHeight);
  EXPECT_EQ(kCellHeight / 2, kCellWidth);
  // The cell covers x from kCellWidth to 2 * kCellWidth - 1. Red is checked at its first pixel and
  // at the last one of the upper half, and blue at the first row below, so a boundary off by one
  // row towards either side fails.
  EXPECT_TRUE(p.at(kCellWidth, 0) == kRed);
  EXPECT_TRUE(p.at(2 * kCellWidth - 1, kCellHeight / 2 - 1) == kRed);
  EXPECT_TRUE(p.at(kCellWidth, kCellHeight / 2) == kBlue);
  EXPECT_TRUE(p.at(0, 0) == kBlack);
}

TEST(PanelPicture, TextInksOnlyItsGlyph) {
  CellScreen screen(2, 1, kBlack);
  screen.Text(0, 0, "I ", kRed, kBlack);
  const Picture p = Rasterise(screen);
  // Only pixels of exactly the text colour count. The space is written in red too, so a single red
  // pixel in the second cell means that ink spilled over or that the space has a shape.
  int inked_i = 0, inked_space = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x)
      (x < kCellWidth ? inked_i : inked_space) += p.at(x, y) == kRed;
  }
  EXPECT_GT(inked_i, 5);
  EXPECT_EQ(inked_space, 0);
}

TEST(PanelPicture, PngCarriesThePicturesSize) {
  const std::string path = ::testing::TempDir() + "/panel_picture_test.png";
  std::string error;
  // Width and height differ, 7 by 3 cells, so that swapping them in the file would be caught
  // below.
  ASSERT_TRUE(WritePicturePng(Rasterise(CellScreen(7, 3, kBlue)), path, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 8-byte signature, the first chunk's length and type at 4 bytes each, and the 4-byte width
  // and height make 24 bytes. This must be fatal, because be32(20) reads up to byte 23.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // PNG stores its integers with the high byte first. The cast to unsigned char comes before the
  // shift because a plain char of 0x80 or more may be negative and would spill ones into the
  // higher bytes.
  const auto be32 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) << 24 |
                                 static_cast<unsigned char>(bytes[at + 1]) << 16 |
                                 static_cast<unsigned char>(bytes[at + 2]) << 8 |
                                 static_cast<unsigned char>(bytes[at + 3]));
  };
  EXPECT_EQ(be32(16), 7u * kCellWidth);
  EXPECT_EQ(be32(20), 3u * kCellHeight);
  std::remove(path.c_str());
}

TEST(PanelPicture, UnwritablePathIsReported) {
  std::string error;
  EXPECT_FALSE(
      WritePicturePng(Rasterise(CellScreen(1, 1, kBlack)), "/nonexistent/dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent/dir/x.png"), std::string::npos);
}

}  // namespace
}  // namespace corvane::bench
