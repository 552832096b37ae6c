// A flame graph of a cycle profile as an SVG picture, drawn here so that no other tool is
// needed: each call path a box as wide as its share of the window's cycles, callers below
// their callees, the name inside where it fits and in the tooltip with the cycles.
#ifndef CORVANE_EMU_TRACE_FLAME_GRAPH_H
#define CORVANE_EMU_TRACE_FLAME_GRAPH_H

#include <ostream>
#include <string>

#include "emu/trace/cycle_profiler.h"

namespace corvane::emu::trace {

void WriteFlameGraph(std::ostream &out, const CycleProfiler &profile, const std::string &title);

}  // namespace corvane::emu::trace

#endif
