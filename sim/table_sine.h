// sin(2 pi x) for x in [0, 1] without std::sin: a table of 256 points of the circle and the
// Taylor terms of the step from the nearest one (to h^5). Its error is under 1e-14 (the terms
// left out are below h^6 / 720 = 5e-15 at the largest step, pi / 256, and the table's own
// entries are std::sin's), which the ADC's sample estimate counts on (sim/ad9833.h).
#ifndef CORVANE_SIM_TABLE_SINE_H
#define CORVANE_SIM_TABLE_SINE_H

namespace corvane::sim {

constexpr double kTableSineError = 1e-14;

double TableSine(double turns);

}  // namespace corvane::sim

#endif
