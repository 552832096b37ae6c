// What a tracer (the coverage recorder, the cycle profiler) hears of the code the core runs.
//
// The core tells it of every instruction it executes, in runs: a straight-line block at
// once, anything else one instruction at a time, and of every exception it takes. With no
// sink set the core runs its usual loop, which has no trace calls at all; with one set it
// runs a copy of that loop that makes them and runs its blocks one at a time (a block does
// not go on into the next without the run loop), so that each run is one block.
#ifndef CORVANE_EMU_CORE_TRACE_SINK_H
#define CORVANE_EMU_CORE_TRACE_SINK_H

#include <cstdint>

namespace corvane::emu::core {

enum class Trap : std::uint8_t;

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // `count` instructions executed one after the other from `first` (2 bytes each in Thumb
  // state, 4 in ARM state), none of them going elsewhere but the last, which went on to
  // `next` (the vector, when one of them trapped). `cycles` and `instructions` are the
  // core's counts once they are done: the busy-wait passes that a loop's head skips count
  // there as the head's.
  virtual void Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
                   std::uint64_t cycles, std::uint64_t instructions) = 0;
  // An exception taken, after the run with the instruction that trapped (if any): `from` is
  // the instruction it came from (for the FIQ, the one it came before), `vector` where it
  // goes on, `cycles` the core's count once its entry is done.
  virtual void Entered(Trap trap, std::uint32_t from, std::uint32_t vector,
                       std::uint64_t cycles) = 0;
};

}  // namespace corvane::emu::core

#endif
