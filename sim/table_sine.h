// sin(2 pi x) for x in [0, 1] without std::sin: a table of 256 points of the circle and the
// Taylor terms of the step h from the nearest one (sin h to h^3, cos h to h^4). Its error is
// under 5e-12: the terms left out are below h^5 / 120 + h^6 / 720 = 2.4e-12 at the largest
// step, pi / 256, and the table's entries are std::sin's and std::cos's. The ADC's sample
// estimate counts on that bound (sim/ad9833.h).
#ifndef CORVANE_SIM_TABLE_SINE_H
#define CORVANE_SIM_TABLE_SINE_H

#include <array>

namespace corvane::sim {

constexpr double kTableSineError = 5e-12;

struct SinePoint {
  double turns, sin, cos;
};
constexpr int kSinePoints = 256;
// kSinePoints + 1 entries: a turn just below 1 rounds to the last one.
extern const std::array<SinePoint, kSinePoints + 1> kSineTable;

// Inline: it is a step of every ADC sample of a sine.
inline double TableSine(double turns) {
  constexpr double kTwoPi = 2 * 3.14159265358979323846;
  const SinePoint &p = kSineTable[static_cast<int>(turns * kSinePoints + 0.5)];
  // The step in radians, |h| <= pi / 256; turns - p.turns is exact.
  const double h = (turns - p.turns) * kTwoPi;
  const double h2 = h * h;
  const double sin_h = h - h * h2 * (1.0 / 6);
  const double cos_h = 1 - h2 * (0.5 - h2 * (1.0 / 24));
  return p.sin * cos_h + p.cos * sin_h;
}

}  // namespace corvane::sim

#endif
