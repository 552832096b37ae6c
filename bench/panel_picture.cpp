/*
 * Turns a cell screen into an RGB pixel picture and stores such a picture as a PNG file. Rasterise
 * sizes the pixel vector first and then has DrawCell paint one cell after another into it, with no
 * bounds checks on the way. WritePicturePng has EncodePng write to a memory stream, and the bytes
 * go on to the file only once both encoding and closing have succeeded.
 */
#include "bench/panel_picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/pixel_font.h"
#include "sim/files/file_io.h"

namespace corvane::bench {

namespace {

// `top` and `bottom` are pixel rows counted from the cell's upper edge, `bottom` excluded, so 0 to
// 6 fills the upper half of a 12-pixel cell.
void FillCell(Picture &p, int x0, int y0, int top, int bottom, Rgb colour) {
  for (int y = y0 + top; y < y0 + bottom; ++y) {
    for (int x = x0; x < x0 + kCellWidth; ++x) {
      p.pixels[static_cast<std::size_t>(y) * p.width + x] = colour;
    }
  }
}

void DrawCell(Picture &p, const Cell &cell, int column, int row) {
  const int x0 = column * kCellWidth;
  const int y0 = row * kCellHeight;
  FillCell(p, x0, y0, 0, kCellHeight, cell.bg);
  if (cell.glyph == kUpperHalf) {
    FillCell(p, x0, y0, 0, kCellHeight / 2, cell.fg);
  } else if (cell.glyph == kLowerHalf) {
    FillCell(p, x0, y0, kCellHeight / 2, kCellHeight, cell.fg);
  } else if (cell.glyph == kFullBlock) {
    FillCell(p, x0, y0, 0, kCellHeight, cell.fg);
  } else {
    // The font is indexed by a single char, so an empty or multi-byte glyph is drawn as character
    // 0x7F.
    const char c = cell.glyph.size() == 1 ? cell.glyph[0] : '\x7F';
    // The glyph's baseline two pixels above the cell's bottom, as a terminal font sits.
    const int top = y0 + kCellHeight - 2 - PixelFont::kHeight;
    for (int r = 0; r < PixelFont::kHeight; ++r) {
      const std::uint8_t bits = PixelFont::Row(c, r);
      for (int b = 0; b < PixelFont::kWidth; ++b) {
        // Bit 4 is the leftmost pixel: b = 0 tests 0x10 and b = 4 tests 0x01. The sixth pixel
        // column of the cell stays background and separates neighbouring letters.
        if (bits & (0x10 >> b)) {
          p.pixels[static_cast<std::size_t>(top + r) * p.width + x0 + b] = cell.fg;
        }
      }
    }
  }
}

// libpng reports errors with a longjmp back into this frame, so nothing in it may have a
// destructor or change after the setjmp.
bool EncodePng(FILE *file, const Picture &picture, png_byte *row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in the calls below comes back here with a nonzero value. A zero width or height
  // is such an error, so an empty picture ends in false.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Picture Rasterise(const CellScreen &screen) {
  Picture p;
  p.width = screen.columns() * kCellWidth;
  p.height = screen.rows() * kCellHeight;
  p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, Rgb{0, 0, 0});
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < screen.columns(); ++column) {
      DrawCell(p, screen.at(column, row), column, row);
    }
  }
  return p;
}

bool WritePicturePng(const Picture &picture, const std::string &path, std::string *error) {
  // Encoded in memory, then written aside and renamed: a kill leaves the old picture.
  char *buffer = nullptr;
  std::size_t size = 0;
  FILE *memory = open_memstream(&buffer, &size);
  if (memory == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // Owned here and not by EncodePng, where a longjmp would skip the vector's destructor.
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
  const bool encoded = EncodePng(memory, picture, row.data());
  // Closed even after a failed encoding; `buffer` and `size` are final only after the close.
  const bool closed = std::fclose(memory) == 0;
  bool ok = false;
  if (!encoded || !closed) {
    *error = "cannot write the PNG " + path;
  } else {
    ok = sim::WriteFileAtomically(path, buffer, size, *error);
  }
  // The memory stream allocates the buffer with malloc and leaves freeing it to the caller.
  std::free(buffer);
  return ok;
}

}  // namespace corvane::bench
