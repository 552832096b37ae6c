// Writes an RGB picture as a PNG file (libpng), creating the file's directory if needed, or
// encodes it in memory; reads one back.
#ifndef CORVANE_SIM_FILES_PNG_IMAGE_H
#define CORVANE_SIM_FILES_PNG_IMAGE_H

#include <string>
#include <vector>

#include "sim/parts/display_panel.h"

namespace corvane::sim {

// `pixels` holds `height` rows of `width`, the top row first. False if the file could not be
// written.
bool WritePngFile(const std::string &path, int width, int height, const std::vector<Rgb> &pixels);

// The same picture as the bytes of a PNG file; empty if it could not be encoded.
std::vector<unsigned char> EncodePng(int width, int height, const std::vector<Rgb> &pixels);

// Reads a PNG file (any colour type, as RGB; alpha composed on black) of at most
// kLargestPngBytes: false with `error` set ("PATH: reason") when it cannot.
constexpr std::size_t kLargestPngBytes = std::size_t{16} << 20;
bool ReadPngFile(const std::string &path, int &width, int &height, std::vector<Rgb> &pixels,
                 std::string &error);

}  // namespace corvane::sim

#endif
