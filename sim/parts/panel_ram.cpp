/*
 * Stores the pixels of memory writes and reads them back by their place on the panel. The window,
 * the cursor that StartWrite() rewinds and the scan order together decide where Write12() puts a
 * pixel. Mirroring and colour order are applied on writing, so a later scan change leaves stored
 * pixels as they are.
 */
#include "sim/parts/panel_ram.h"

namespace corvane::sim {

std::uint16_t PanelRam::colour(int column, int page) const {
  if (column < 0 || column >= kSize || page < 0 || page >= kSize) return 0;
  return pixels_[page * kSize + column];
}

std::uint8_t PanelRam::at(int column, int page) const {
  const std::uint16_t c = colour(column, page);
  // Keeps the top bits of each level: 0xFA0 has 7, 5 and 0, giving 0xF4.
  return static_cast<std::uint8_t>(((c >> 9) & 7) << 5 | ((c >> 5) & 7) << 2 | ((c >> 2) & 3));
}

void PanelRam::SetColumns(std::uint8_t start, std::uint8_t end) {
  first_column_ = start;
  // An end before the start leaves a window one column wide.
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

void PanelRam::Write12(std::uint16_t colour) {
  // Bounds are bytes and can pass 131: such places are not stored, but the cursor still moves on.
  if (column_ < kSize && page_ < kSize) {
    const int x = scan_.mirror_columns ? kSize - 1 - column_ : column_;
    const int y = scan_.mirror_pages ? kSize - 1 - page_ : page_;
    // Swaps the outer levels, so 0xF80 is stored as 0x08F.
    const std::uint16_t c =
        scan_.bgr
            ? static_cast<std::uint16_t>((colour & 0x0F0) | (colour >> 8) | (colour & 0xF) << 8)
            : colour;
    pixels_[y * kSize + x] = c & 0xFFF;
  }
  // The cursor holds addresses before mirroring, so the window wraps the same way whether or not
  // an axis is mirrored.
  if (scan_.pages_first) {
    if (++page_ > last_page_) {
      page_ = first_page_;
      if (++column_ > last_column_) column_ = first_column_;
    }
  } else if (++column_ > last_column_) {
    column_ = first_column_;
    if (++page_ > last_page_) page_ = first_page_;
  }
}

void PanelRam::Write(std::uint8_t pixel) { Write12(Palette{}.Expand(pixel)); }

std::uint16_t Palette::Expand(std::uint8_t pixel) const {
  // With the default table, 0x93 picks red 4, green 4 and blue 3: levels 9, 9 and 15, or 0x99F.
  return static_cast<std::uint16_t>((red[pixel >> 5] & 0xF) << 8 |
                                    (green[(pixel >> 2) & 7] & 0xF) << 4 | (blue[pixel & 3] & 0xF));
}

Rgb ShowColour(std::uint16_t colour) {
  // A 4-bit level times 17 spans 0..255.
  return {static_cast<std::uint8_t>(((colour >> 8) & 0xF) * 17),
          static_cast<std::uint8_t>(((colour >> 4) & 0xF) * 17),
          static_cast<std::uint8_t>((colour & 0xF) * 17)};
}

Rgb Palette::Show(std::uint8_t pixel) const { return ShowColour(Expand(pixel)); }

void PanelRam::SaveState(StateWriter &out) const {
  for (std::uint16_t pixel : pixels_) out.U16(pixel);
  out.Bool(scan_.mirror_columns);
  out.Bool(scan_.mirror_pages);
  out.Bool(scan_.pages_first);
  out.Bool(scan_.bgr);
  for (int v : {first_column_, last_column_, first_page_, last_page_, column_, page_}) out.I32(v);
}

void PanelRam::RestoreState(StateReader &in) {
  // The mask keeps the rule that a stored pixel has 12 bits.
  for (std::uint16_t &pixel : pixels_) pixel = in.U16() & 0xFFF;
  scan_.mirror_columns = in.Bool();
  scan_.mirror_pages = in.Bool();
  scan_.pages_first = in.Bool();
  scan_.bgr = in.Bool();
  for (int *v : {&first_column_, &last_column_, &first_page_, &last_page_, &column_, &page_}) {
    *v = in.I32();
    // The window's bounds index the RAM: anything outside it is a damaged snapshot.
    if (*v < 0 || *v > kSize) in.Fail();
  }
}

}  // namespace corvane::sim
