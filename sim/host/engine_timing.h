// The firmware's timing as either engine gives it, measured from outside on the board: the
// figures by which the host engine is held to the emulated image (the report prints both
// side by side, and a test fails when they drift apart).
//
// One session from power-up on a fresh board: the boot to the main screen, a few
// measurement blocks, then Set held for 50 ms and the frequency edit's blinking cursor.
//
// - boot end: the first ADC result read, when the main loop starts measuring;
// - screen clear: the last whole-screen clear of the boot, from its window command to its
//   last pixel;
// - measurement block: 25600 samples, the readout's redraw included (the second block, so
//   that the first screen's drawing is out of it);
// - cursor blink: the half period of the frequency edit's cursor, from one redraw of the
//   digit to the next.
#ifndef CORVANE_SIM_HOST_ENGINE_TIMING_H
#define CORVANE_SIM_HOST_ENGINE_TIMING_H

#include <string>
#include <vector>

#include "sim/engine.h"

namespace corvane::sim {

struct TimingFigure {
  std::string name;
  double value;  // in `unit`; negative when it could not be measured
  std::string unit;
};

std::vector<TimingFigure> MeasureFirmwareTiming(Engine &engine);

// Runs a freshly started engine until the main screen appears (looked for every 10 ms, for
// at most 20 virtual seconds), then 1 s on: where the speed windows of the steady main screen
// start. The time the main screen appeared, or 0 when it did not.
Ticks RunToSteadyMainScreen(Engine &engine);

// Each figure a line, "name: value unit", and back.
std::string FormatTimingFigures(const std::vector<TimingFigure> &figures);
std::vector<TimingFigure> ParseTimingFigures(const std::string &text);

}  // namespace corvane::sim

#endif
