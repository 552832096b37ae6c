// The front panel as a PNG: the cell screen rasterised the way a terminal shows it, each
// cell 6 x 12 pixels, so a half block is one square display pixel.
#ifndef CORVANE_BENCH_PANEL_PICTURE_H
#define CORVANE_BENCH_PANEL_PICTURE_H

#include <string>
#include <vector>

#include "bench/cell_screen.h"

namespace corvane::bench {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row from the top

  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 12;

Picture Rasterise(const CellScreen &screen);
bool WritePicturePng(const Picture &picture, const std::string &path, std::string *error);

}  // namespace corvane::bench

#endif
