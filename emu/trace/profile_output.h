// A cycle profile (emu/trace/cycle_profiler.h) in the forms its readers take: callgrind's
// format (kcachegrind, qcachegrind and callgrind_annotate open it with the source lines),
// folded stacks (one call path a line with its cycles, for flame graphs), and a plain top
// list of functions.
#ifndef CORVANE_EMU_TRACE_PROFILE_OUTPUT_H
#define CORVANE_EMU_TRACE_PROFILE_OUTPUT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "emu/trace/cycle_profiler.h"
#include "emu/trace/debug_info.h"

namespace corvane::emu::trace {

struct FunctionProfile {
  std::uint32_t function = 0;  // index into CycleProfiler::functions()
  std::string name;            // demangled
  std::uint64_t self_cycles = 0, self_instructions = 0;
  std::uint64_t inclusive_cycles = 0, inclusive_instructions = 0;
  std::uint64_t entries = 0;
};

// Every function that ran in the window (or was on the stack), most self cycles first.
std::vector<FunctionProfile> ProfileByFunction(const CycleProfiler &profile);
// The same by function as written: an inlined copy's code and the calls made from it are
// the inlined function's (and, inclusive, each function's it is inlined in), as the debug
// information places them; most inclusive cycles first. No call counts: an inlined copy is
// not called.
std::vector<FunctionProfile> ProfileByWrittenFunction(const CycleProfiler &profile,
                                                      const DebugInfo &debug);
// A symbol's name demangled, and without its parameters for the short forms.
std::string Demangled(const std::string &name);
std::string ShortName(const std::string &name);

// The top `count` functions by self cycles, then (with `debug`) the top `count` functions as
// written by inclusive cycles.
void WriteTopList(std::ostream &out, const CycleProfiler &profile, std::size_t count,
                  const DebugInfo *debug = nullptr);
void WriteFoldedStacks(std::ostream &out, const CycleProfiler &profile);
// `command` says what ran (callgrind's cmd: line).
void WriteCallgrind(std::ostream &out, const CycleProfiler &profile, const DebugInfo &debug,
                    const std::string &command);

}  // namespace corvane::emu::trace

#endif
