// sin(2 pi x) for x in [0, 1] without std::sin: a table of 256 points of the circle, each with
// the Taylor polynomial of sin(2 pi (x_k + h)) in the step h from it, to h^3:
//   sin x_k + h 2 pi cos x_k - h^2 (2 pi)^2 sin x_k / 2 - h^3 (2 pi)^3 cos x_k / 6.
// Its error is under 1e-9: the terms left out are below (pi / 256)^4 / 24 + (pi / 256)^5 / 120
// = 9.5e-10 at the largest step, and the coefficients come from std::sin and std::cos. The
// ADC's sample estimate counts on that bound (sim/parts/ad9833.h); it is a few millionths of a
// code.
#ifndef CORVANE_SIM_PARTS_TABLE_SINE_H
#define CORVANE_SIM_PARTS_TABLE_SINE_H

#include <array>

namespace corvane::sim {

constexpr double kTableSineError = 1e-9;

struct SinePoint {
  double turns;
  double c0, c1, c2, c3;  // the polynomial's coefficients, by power of the step in turns
};
constexpr int kSinePoints = 256;
// kSinePoints + 1 entries: a turn just below 1 rounds to the last one.
extern const std::array<SinePoint, kSinePoints + 1> kSineTable;
// Point k of the table, worked out (for tables of other scales made from the same points).
SinePoint SinePointAt(int k);

// Inline: it is a step of every ADC sample of a sine.
inline double TableSine(double turns) {
  const SinePoint &p = kSineTable[static_cast<int>(turns * kSinePoints + 0.5)];
  const double h = turns - p.turns;  // |h| <= 1 / 512, exact
  return p.c0 + h * (p.c1 + h * (p.c2 + h * p.c3));
}

}  // namespace corvane::sim

#endif
