/*
 * Fills the circle table during static initialisation, so another file's initialisers must not
 * count on its entries being there yet.
 */
#include "sim/table_sine.h"

#include <cmath>

namespace corvane::sim {

const std::array<SinePoint, kSinePoints + 1> kSineTable = [] {
  constexpr double kPi = 3.14159265358979323846;
  std::array<SinePoint, kSinePoints + 1> points{};
  for (int k = 0; k <= kSinePoints; ++k) {
    const double turns = static_cast<double>(k) / kSinePoints;
    points[k] = {turns, std::sin(2 * kPi * turns), std::cos(2 * kPi * turns)};
  }
  return points;
}();

}  // namespace corvane::sim
