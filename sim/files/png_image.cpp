/*
 * Turns rows of packed RGB pixels into PNG and back through libpng's simplified API. Both encoders
 * work in memory and reject a pixel count that does not match the size; the file writer sizes its
 * buffer with a dry pass, while EncodePng estimates and retries. Reading loads the whole bounded
 * file first, then decodes it.
 */
#include "sim/files/png_image.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "sim/files/file_io.h"

namespace corvane::sim {

bool WritePngFile(const std::string &path, int width, int height, const std::vector<Rgb> &pixels) {
  // The product is taken in size_t so it cannot wrap as an int; a match keeps the encoder's reads
  // inside `pixels`.
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
    return false;
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A directory that cannot be made is not reported here: the write below then fails and returns
  // false.
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::create_directories(parent, ignored);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  static_assert(sizeof(Rgb) == 3, "rows are packed RGB bytes");
  // Encoded in memory first, then written aside and renamed: a reader never sees half a
  // picture, and a kill leaves the old one.
  png_alloc_size_t size = 0;
  // With no buffer, libpng only works out the encoded length into `size`.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), width * 3, nullptr)) {
    png_image_free(&image);
    return false;
  }
  std::vector<std::uint8_t> encoded(size);
  const int ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(),
                                           width * 3, nullptr);
  png_image_free(&image);
  std::string error;
  return ok != 0 && WriteFileAtomically(path, encoded.data(), size, error);
}

std::vector<unsigned char> EncodePng(int width, int height, const std::vector<Rgb> &pixels) {
  std::vector<unsigned char> bytes;
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) {
    return bytes;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // Raw RGB plus the filter bytes and headers is nearly always enough; when it is not, the
  // encoder says how much is, and a second try gets that.
  png_alloc_size_t size = pixels.size() * 3 + static_cast<std::size_t>(height) + 4096;
  // For 128 by 64 pixels the first try gets 24576 + 64 + 4096 = 28736 bytes.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bytes.resize(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), width * 3,
                                  nullptr) != 0) {
      bytes.resize(size);
      png_image_free(&image);
      return bytes;
    }
    // A size above the buffer's means it was too small; otherwise the failure was something else
    // and a retry would not help.
    if (size <= bytes.size()) break;
  }
  bytes.clear();
  png_image_free(&image);
  return bytes;
}

bool ReadPngFile(const std::string &path, int &width, int &height, std::vector<Rgb> &pixels,
                 std::string &error) {
  std::vector<std::uint8_t> bytes;
  if (ReadRegularFile(path, ReadRules{kLargestPngBytes}, bytes, error) != ReadStatus::kOk) {
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = path + ": not a PNG picture (" + image.message + ")";
    png_image_free(&image);
    return false;
  }
  // The begin step has put the file's own format here; replacing it makes the finish step convert
  // to RGB.
  image.format = PNG_FORMAT_RGB;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Rgb{0, 0, 0});
  const Rgb black{0, 0, 0};
  png_color background{black.r, black.g, black.b};
  if (!png_image_finish_read(&image, &background, pixels.data(), width * 3, nullptr)) {
    error = path + ": a damaged PNG picture (" + image.message + ")";
    png_image_free(&image);
    return false;
  }
  // No free is needed here: finishing the read has released libpng's state.
  return true;
}

}  // namespace corvane::sim
