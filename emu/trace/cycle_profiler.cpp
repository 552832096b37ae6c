#include "emu/trace/cycle_profiler.h"

#include <algorithm>

#include "emu/core/arm7tdmi_timing.h"
#include "emu/emu_engine.h"
#include "emu/trace/coverage_data.h"

namespace corvane::emu::trace {

namespace {

std::vector<std::uint8_t> CodeOf(const FirmwareImage &image) {
  return {image.bin.begin(),
          image.bin.begin() + std::min<std::size_t>(image.bin.size(), kCodeAreaSize)};
}

}  // namespace

CycleProfiler::CycleProfiler(const FirmwareImage &image)
    : code_(CodeOf(image)),
      function_at_(kCodeAreaSize / 2),
      thumb_cycles_(kCodeAreaSize / 2, 1),
      arm_cycles_(kCodeAreaSize / 2, 1),
      calls_at_(kCodeAreaSize / 2),
      last_runs_(kCodeAreaSize / 2),
      address_cycles_(kCodeAreaSize / 2),
      address_instructions_(kCodeAreaSize / 2) {
  std::map<std::string, std::uint32_t> index;
  const auto function = [&](const std::string &name, std::uint32_t start) {
    auto [place, added] = index.try_emplace(name, static_cast<std::uint32_t>(functions_.size()));
    if (added) functions_.push_back({name, start});
    return place->second;
  };
  const std::vector<std::uint8_t> code = CodeOf(image);
  for (std::uint32_t a = 0; a < kCodeAreaSize; a += 2) {
    const std::optional<ElfSymbols::Place> place = image.symbols.CodeSymbolAt(a);
    function_at_[a / 2] = place ? function(place->name, a - place->offset) : function("??", 0);
    if (a + 2 > code.size()) continue;
    // What the core's timing model charges for the instruction there, in either state.
    constexpr core::AccessCost kFlash = AccessCostOf(hw::FLASH);
    thumb_cycles_[a / 2] =
        static_cast<std::uint8_t>(core::DecodeThumb(code_.Half(a)).CyclesWith(kFlash, true));
    calls_at_[a / 2] =
        static_cast<std::uint8_t>((code_.Call(a, true) ? 1 : 0) | (code_.Call(a, false) ? 2 : 0));
    if ((a & 3) == 0 && a + 4 <= code.size()) {
      arm_cycles_[a / 2] =
          static_cast<std::uint8_t>(core::DecodeArm(code_.Word(a)).CyclesWith(kFlash, false));
    }
  }
  entries_.assign(functions_.size(), 0);
}

std::uint32_t CycleProfiler::FunctionAt(std::uint32_t address) const {
  address = CodeAddress(address);
  return address < kCodeAreaSize ? function_at_[address / 2] : 0;
}

unsigned CycleProfiler::BaseCycles(std::uint32_t address, bool thumb) const {
  if (address >= kCodeAreaSize) return 1;
  return (thumb ? thumb_cycles_ : arm_cycles_)[address / 2];
}

void CycleProfiler::Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
                        std::uint64_t cycles, std::uint64_t instructions) {
  first = CodeAddress(first);
  if (!started_ || first != next_) {
    Restart(first);
  } else if (jumped_) {
    Transfer(first);
  }
  if (recording_) {
    Attribute(first, count, thumb, cycles - last_cycles_, instructions - last_instructions_);
  }
  last_cycles_ = cycles;
  last_instructions_ = instructions;
  const std::uint32_t size = thumb ? 2 : 4;
  const std::uint32_t last = first + (count - 1) * size;
  next_ = CodeAddress(next);
  jumped_ = next_ != last + size;
  called_ = jumped_ && last < kCodeAreaSize && (calls_at_[last / 2] & (thumb ? 1 : 2)) != 0;
  call_site_ = last;
  call_return_ = last + size;
}

void CycleProfiler::Entered(core::Trap trap, std::uint32_t from, std::uint32_t vector,
                            std::uint64_t cycles) {
  from = CodeAddress(from);
  // The FIQ (and a fetch that failed) come between instructions, where the last run went:
  // that jump is first done as any other.
  if ((trap == core::Trap::kFiq || trap == core::Trap::kPrefetchAbort) && started_ && jumped_ &&
      from == next_) {
    Transfer(from);
  }
  if (!started_) Restart(from);
  Push(FunctionAt(vector), trap == core::Trap::kFiq ? from : kNoReturn, from);
  if (recording_) Attribute(CodeAddress(vector), 1, false, cycles - last_cycles_, 0);
  last_cycles_ = cycles;
  next_ = CodeAddress(vector);
  jumped_ = called_ = false;
}

// Where the core went after a jump, in terms of calls.
void CycleProfiler::Transfer(std::uint32_t target) {
  const std::uint32_t function = FunctionAt(target);
  // Most jumps are a loop's or a branch's within the function (no recursion here: a jump
  // to the function's own entry from itself is a loop too unless it is a call).
  if (function == frames_.back().function && !(called_ && functions_[function].start == target))
    return;
  for (std::size_t i = frames_.size(); i-- > 0;) {
    if (frames_[i].return_address == target) return PopTo(i);
  }
  if (called_ && functions_[function].start == target) {
    return Push(function, call_return_, call_site_);
  }
  for (std::size_t i = frames_.size() - 1; i-- > 0;) {
    if (frames_[i].function == function) return PopTo(i + 1);
  }
  // Into another function by a jump: it takes the frame's place, called from where the
  // frame was (or a root of its own).
  const Frame replaced = frames_.back();
  PopTo(frames_.size() - 1);
  if (frames_.empty()) {
    Restart(target);
  } else {
    Push(function, replaced.return_address,
         replaced.call >= 0 ? calls_[static_cast<std::size_t>(replaced.call)].site : target);
  }
}

void CycleProfiler::Restart(std::uint32_t at) {
  PopTo(0);
  started_ = true;
  const std::uint32_t function = FunctionAt(at);
  frames_.push_back(
      {function, kNoReturn, -1, StackOf(-1, function), last_cycles_, last_instructions_});
  if (recording_) ++entries_[function];
}

void CycleProfiler::Push(std::uint32_t function, std::uint32_t return_address, std::uint32_t site) {
  const std::uint32_t caller = frames_.back().function;
  const std::uint64_t key = (std::uint64_t{caller} << 48) | (std::uint64_t{function} << 32) | site;
  auto [place, added] = call_index_.try_emplace(key, static_cast<std::int32_t>(calls_.size()));
  if (added) calls_.push_back({caller, function, site, 0, 0, 0});
  if (recording_) {
    ++calls_[static_cast<std::size_t>(place->second)].count;
    ++entries_[function];
  }
  frames_.push_back({function, return_address, place->second,
                     StackOf(frames_.back().stack, function), last_cycles_, last_instructions_});
}

void CycleProfiler::PopTo(std::size_t size) {
  while (frames_.size() > size) {
    if (recording_) Close(frames_.back());
    frames_.pop_back();
  }
}

// A frame's cycles from its entry (or the window's start) to now, to its call site's.
void CycleProfiler::Close(const Frame &frame) {
  if (frame.call < 0) return;
  ProfiledCall &call = calls_[static_cast<std::size_t>(frame.call)];
  call.cycles += last_cycles_ - std::max(frame.enter_cycles, start_cycles_);
  call.instructions += last_instructions_ - std::max(frame.enter_instructions, start_instructions_);
}

std::int32_t CycleProfiler::StackOf(std::int32_t parent, std::uint32_t function) {
  const std::uint64_t key =
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(parent)) << 32) | function;
  auto [place, added] = stack_index_.try_emplace(key, static_cast<std::int32_t>(stacks_.size()));
  if (added) stacks_.push_back({function, parent, 0, 0});
  return place->second;
}

void CycleProfiler::Attribute(std::uint32_t first, unsigned count, bool thumb, std::uint64_t cycles,
                              std::uint64_t instructions) {
  ProfiledStack &stack = stacks_[static_cast<std::size_t>(frames_.back().stack)];
  stack.cycles += cycles;
  stack.instructions += instructions;
  window_cycles_ += cycles;
  window_instructions_ += instructions;
  // A block runs the same way over and over: its costs are spread over its instructions
  // once it runs otherwise (or the window ends).
  if (thumb && first < kCodeAreaSize && count <= 0xFFFF && cycles <= 0xFFFFFFFF &&
      instructions <= 0xFFFFFFFF) {
    LastRun &run = last_runs_[first / 2];
    if (run.times != 0 && run.count == count && run.cycles == cycles &&
        run.instructions == instructions) {
      ++run.times;
      return;
    }
    Flush(first, run);
    run = {static_cast<std::uint16_t>(count), static_cast<std::uint32_t>(cycles),
           static_cast<std::uint32_t>(instructions), 1};
    return;
  }
  Spread(first, count, thumb, cycles, instructions);
}

void CycleProfiler::Flush(std::uint32_t first, LastRun &run) {
  if (run.times == 0) return;
  Spread(first, run.count, true, std::uint64_t{run.cycles} * run.times,
         std::uint64_t{run.instructions} * run.times, run.times);
  run.times = 0;
}

void CycleProfiler::FlushAll() {
  for (std::uint32_t a = 0; a < kCodeAreaSize; a += 2) Flush(a, last_runs_[a / 2]);
}

// `times` runs of `count` instructions from `first` that took `cycles` and `instructions`
// in all: each instruction its cost in the cycle table, the last the rest.
void CycleProfiler::Spread(std::uint32_t first, unsigned count, bool thumb, std::uint64_t cycles,
                           std::uint64_t instructions, std::uint64_t times) {
  const std::uint32_t size = thumb ? 2 : 4;
  std::uint32_t address = first;
  for (unsigned i = 0; i < count; ++i, address += size) {
    if (address >= kCodeAreaSize) return;  // code in SRAM: not the image's
    const bool last = i + 1 == count;
    const std::uint64_t c =
        last ? cycles : std::min<std::uint64_t>(cycles, BaseCycles(address, thumb) * times);
    const std::uint64_t n = last ? instructions : std::min<std::uint64_t>(instructions, times);
    address_cycles_[address / 2] += c;
    address_instructions_[address / 2] += n;
    cycles -= c;
    instructions -= n;
  }
}

void CycleProfiler::Start(std::uint64_t cycles, std::uint64_t instructions) {
  if (recording_) return;
  recording_ = true;
  start_cycles_ = last_cycles_ = cycles;
  start_instructions_ = last_instructions_ = instructions;
}

void CycleProfiler::Stop(std::uint64_t cycles, std::uint64_t instructions) {
  if (!recording_) return;
  FlushAll();
  // Between runs the core's counts are those of its last run (or of Start, without one).
  last_cycles_ = cycles;
  last_instructions_ = instructions;
  for (const Frame &frame : frames_) Close(frame);
  // The frames go on, outside the window.
  for (Frame &frame : frames_) {
    frame.enter_cycles = last_cycles_;
    frame.enter_instructions = last_instructions_;
  }
  recording_ = false;
}

}  // namespace corvane::emu::trace
