// Writes an RGB picture as a PNG file (libpng), creating the file's directory if needed.
#ifndef CORVANE_SIM_PNG_IMAGE_H
#define CORVANE_SIM_PNG_IMAGE_H

#include <string>
#include <vector>

#include "sim/display_panel.h"

namespace corvane::sim {

// `pixels` holds `height` rows of `width`, the top row first. False if the file could not be
// written.
bool WritePngFile(const std::string &path, int width, int height, const std::vector<Rgb> &pixels);

}  // namespace corvane::sim

#endif
