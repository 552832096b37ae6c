// A cycle-exact profile of the image as the core's trace sink (emu/core/trace_sink.h): per
// function its instructions and cycles, self and inclusive, and the calls between functions
// with what each call site's calls cost, over a window of the run.
//
// Functions are the .elf's code symbols. The profiler keeps a call stack of its own from
// what the core runs: a BL to a function's first instruction is a call (returning to the
// instruction after it), a jump to the return address of a frame on the stack returns to it,
// a jump into a function of a frame further down returns there (the switch helpers return
// past their call), and a jump into another function replaces the frame (a tail call). An
// exception is a call into its vector's code from the instruction it struck before or at,
// the FIQ's returning there; its entry's cycles are its own. A jump that no run led to (the
// engine's Call, a restored state) starts the stack anew from the function it lands in.
//
// Every cycle and instruction between Start() and Stop() goes to exactly one function: the
// cycles of a run are the core's count after it less its count before, spread over the
// run's instructions by their cost in the cycle table, the rest (taken branches, skipped
// busy-wait passes) to the last one.
#ifndef CORVANE_EMU_TRACE_CYCLE_PROFILER_H
#define CORVANE_EMU_TRACE_CYCLE_PROFILER_H

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "emu/core/trace_sink.h"
#include "emu/firmware_image.h"
#include "emu/trace/instruction_kind.h"

namespace corvane::emu::trace {

struct ProfiledFunction {
  std::string name;  // as the .elf has it (mangled)
  std::uint32_t start = 0;
};

// A call site: `caller` called `callee` from the instruction at `site`, `count` times in
// the window, and those calls took `cycles` and `instructions` in all (inclusive).
struct ProfiledCall {
  std::uint32_t caller = 0, callee = 0;  // function indexes
  std::uint32_t site = 0;
  std::uint64_t count = 0, cycles = 0, instructions = 0;
};

// One path of calls from a root (for the folded stacks): the function, the path it was
// called on, and what the function itself took on that path.
struct ProfiledStack {
  std::uint32_t function = 0;
  std::int32_t parent = -1;
  std::uint64_t cycles = 0, instructions = 0;
};

class CycleProfiler : public core::TraceSink {
 public:
  explicit CycleProfiler(const FirmwareImage &image);

  void Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
           std::uint64_t cycles, std::uint64_t instructions) override;
  void Entered(core::Trap trap, std::uint32_t from, std::uint32_t vector,
               std::uint64_t cycles) override;

  // The window: from the core's counts now (when Start is called between runs) to Stop's.
  void Start(std::uint64_t cycles, std::uint64_t instructions);
  void Stop(std::uint64_t cycles, std::uint64_t instructions);
  bool recording() const { return recording_; }

  std::uint64_t window_cycles() const { return window_cycles_; }
  std::uint64_t window_instructions() const { return window_instructions_; }
  const std::vector<ProfiledFunction> &functions() const { return functions_; }
  // Self costs by code address / 2 (an ARM instruction at its first half), once the window
  // has ended.
  const std::vector<std::uint64_t> &address_cycles() const { return address_cycles_; }
  const std::vector<std::uint64_t> &address_instructions() const { return address_instructions_; }
  const std::vector<ProfiledCall> &calls() const { return calls_; }
  const std::vector<ProfiledStack> &stacks() const { return stacks_; }
  // How often each function was entered in the window: called, or run into from outside.
  const std::vector<std::uint64_t> &entries() const { return entries_; }
  // The function that holds a code address.
  std::uint32_t FunctionAt(std::uint32_t address) const;

 private:
  static constexpr std::uint32_t kNoReturn = ~0u;
  struct Frame {
    std::uint32_t function;
    std::uint32_t return_address;
    std::int32_t call;  // index into calls_, or -1 for a root
    std::int32_t stack;
    std::uint64_t enter_cycles, enter_instructions;
  };

  void Transfer(std::uint32_t target);
  void Restart(std::uint32_t at);
  void Push(std::uint32_t function, std::uint32_t return_address, std::uint32_t site);
  void PopTo(std::size_t size);
  void Close(const Frame &frame);
  std::int32_t StackOf(std::int32_t parent, std::uint32_t function);
  // The last run from each Thumb address and how many times in a row it ran so.
  struct LastRun {
    std::uint16_t count = 0;
    std::uint32_t cycles = 0, instructions = 0;
    std::uint64_t times = 0;
  };
  void Attribute(std::uint32_t first, unsigned count, bool thumb, std::uint64_t cycles,
                 std::uint64_t instructions);
  void Flush(std::uint32_t first, LastRun &run);
  void FlushAll();
  void Spread(std::uint32_t first, unsigned count, bool thumb, std::uint64_t cycles,
              std::uint64_t instructions, std::uint64_t times = 1);
  unsigned BaseCycles(std::uint32_t address, bool thumb) const;

  CodeView code_;
  std::vector<ProfiledFunction> functions_;
  std::vector<std::uint32_t> function_at_;               // by address / 2
  std::vector<std::uint8_t> thumb_cycles_, arm_cycles_;  // the cycle table's, by address / 2
  std::vector<std::uint8_t> calls_at_;  // by address / 2: 1 a Thumb call there, 2 an ARM one

  std::vector<Frame> frames_;
  std::vector<ProfiledCall> calls_;
  std::unordered_map<std::uint64_t, std::int32_t> call_index_;
  std::vector<ProfiledStack> stacks_;
  std::unordered_map<std::uint64_t, std::int32_t> stack_index_;
  std::vector<std::uint64_t> entries_;
  std::vector<LastRun> last_runs_;  // by address / 2
  std::vector<std::uint64_t> address_cycles_, address_instructions_;

  // Where the last run left the core: where it went on, whether that was a jump, and
  // whether the run's last instruction was a call (its address and the one after it).
  bool started_ = false;
  std::uint32_t next_ = 0;
  bool jumped_ = false, called_ = false;
  std::uint32_t call_site_ = 0, call_return_ = 0;
  std::uint64_t last_cycles_ = 0, last_instructions_ = 0;

  bool recording_ = false;
  std::uint64_t start_cycles_ = 0, start_instructions_ = 0;
  std::uint64_t window_cycles_ = 0, window_instructions_ = 0;
};

}  // namespace corvane::emu::trace

#endif
