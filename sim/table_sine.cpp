#include "sim/table_sine.h"

#include <array>
#include <cmath>

namespace corvane::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPoints = 256;

struct Point {
  double turns, sin, cos;
};

// kPoints + 1 entries: a turn just below 1 rounds to the last one.
const std::array<Point, kPoints + 1> kCircle = [] {
  std::array<Point, kPoints + 1> points{};
  for (int k = 0; k <= kPoints; ++k) {
    const double turns = static_cast<double>(k) / kPoints;
    points[k] = {turns, std::sin(2 * kPi * turns), std::cos(2 * kPi * turns)};
  }
  return points;
}();

}  // namespace

double TableSine(double turns) {
  const Point &p = kCircle[static_cast<int>(turns * kPoints + 0.5)];
  // The step in radians, |h| <= pi / 256; turns - p.turns is exact.
  const double h = (turns - p.turns) * (2 * kPi);
  const double h2 = h * h;
  const double sin_h = h - h * h2 * (1.0 / 6);
  const double cos_h = 1 - h2 * (0.5 - h2 * (1.0 / 24));
  return p.sin * cos_h + p.cos * sin_h;
}

}  // namespace corvane::sim
