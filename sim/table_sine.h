// sin(2 pi x) for x in [0, 1] without std::sin: a table of 256 points of the circle and the
// Taylor terms of the step h from the nearest one (sin h to h^3, cos h to h^4). Its error is
// under 5e-12: the terms left out are below h^5 / 120 + h^6 / 720 = 2.4e-12 at the largest
// step, pi / 256, and the table's entries are std::sin's and std::cos's. The ADC's sample
// estimate counts on that bound (sim/ad9833.h).
#ifndef CORVANE_SIM_TABLE_SINE_H
#define CORVANE_SIM_TABLE_SINE_H

namespace corvane::sim {

constexpr double kTableSineError = 5e-12;

double TableSine(double turns);

}  // namespace corvane::sim

#endif
