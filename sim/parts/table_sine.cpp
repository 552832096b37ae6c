/*
 * Fills the sine table once, during static initialization, from a function that computes a single
 * point.
 */
#include "sim/parts/table_sine.h"

#include <cmath>

namespace corvane::sim {

// Reads no table, so another file's static initializer can call it before kSineTable is filled.
SinePoint SinePointAt(int k) {
  constexpr double kTwoPi = 2 * 3.14159265358979323846;
  const double turns = static_cast<double>(k) / kSinePoints;
  const double s = std::sin(kTwoPi * turns), c = std::cos(kTwoPi * turns);
  return {turns, s, kTwoPi * c, -kTwoPi * kTwoPi * s / 2, -kTwoPi * kTwoPi * kTwoPi * c / 6};
}

const std::array<SinePoint, kSinePoints + 1> kSineTable = [] {
  std::array<SinePoint, kSinePoints + 1> points{};
  for (int k = 0; k <= kSinePoints; ++k) points[k] = SinePointAt(k);
  return points;
}();

}  // namespace corvane::sim
