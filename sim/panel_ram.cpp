/*
 * Stores pixels through a wrapping write window and turns their bytes into colours. Setting the
 * window leaves the write position alone until StartWrite.
 */
#include "sim/panel_ram.h"

namespace corvane::sim {

std::uint8_t PanelRam::at(int column, int page) const {
  if (column < 0 || column >= kSize || page < 0 || page >= kSize) return 0;
  return pixels_[page * kSize + column];
}

void PanelRam::SetColumns(std::uint8_t start, std::uint8_t end) {
  first_column_ = start;
  last_column_ = end < start ? start : end;
}

void PanelRam::SetPages(std::uint8_t start, std::uint8_t end) {
  first_page_ = start;
  last_page_ = end < start ? start : end;
}

void PanelRam::StartWrite() {
  column_ = first_column_;
  page_ = first_page_;
}

void PanelRam::Write(std::uint8_t pixel) {
  if (column_ < kSize && page_ < kSize) pixels_[page_ * kSize + column_] = pixel;
  // With columns 2..3 and pages 5..6, writes go to (2,5), (3,5), (2,6), (3,6), then (2,5) again.
  if (++column_ > last_column_) {
    column_ = first_column_;
    if (++page_ > last_page_) page_ = first_page_;
  }
}

Rgb Palette::Show(std::uint8_t pixel) const {
  // A 4-bit level times 17 spans 0..255.
  const auto scale = [](std::uint8_t level) {
    return static_cast<std::uint8_t>((level & 0x0F) * 17);
  };
  // 0xB5 picks red[5], green[5] and blue[1]: default levels 11, 11, 5 show as 187, 187, 85.
  return {scale(red[pixel >> 5]), scale(green[(pixel >> 2) & 7]), scale(blue[pixel & 3])};
}

}  // namespace corvane::sim
