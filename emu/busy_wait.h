// The loops in which the firmware waits, in the shapes GCC gives them in Thumb code, and how
// many of their passes may be skipped at their head: the core's LoopHook
// (emu/core/arm7tdmi.h), set by the engine.
//
// - Delay's loop: `adds rX, #step; cmp rX, rY; blt` back to the adds (or `cmp rY, rX; bgt`,
//   which way round is the compiler's choice): the passes that would branch back and end
//   before the limit are done in one step, the counter advanced by the step each.
// - A poll of a status register: `ldr rA, [rB, #n]` then `tst rA, rC; bne`,
//   `lsls rA, rA, #s; bmi` or `cmp rA, #k; beq/bne`, back to the load. While the register is
//   known to read what it reads now (StatusSource), the passes whose reads all come before
//   the change are skipped; the pass that reads the change runs. A status read changes
//   nothing, so the board sees the same either way, but for the reads not made.
// - A poll that dispatches on what it reads (a screen's wait for a button, a switch on the
//   port): a head of `ldr rA, [rB, #n]; cmp rA, #k; bne/beq` back into the loop, and a pass
//   of loads of that register or of literals, moves, ands, compares and branches that comes
//   back to the head with every low register and flag as it found them. While the register
//   is stable such passes are skipped; the pass that would read a change runs.
//
// A pass costs what the core's timing model gives its instructions (a branch taken or not),
// and for a poll the wait states of its reads. Skipped passes count their instructions and
// cycles as if run, and their reads of the register where the board counts them. A `b .` is
// the core's own (it needs no knowledge of the code).
#ifndef CORVANE_EMU_BUSY_WAIT_H
#define CORVANE_EMU_BUSY_WAIT_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "emu/core/arm7tdmi.h"

namespace corvane::emu {

// Delay's loop, from its three halves.
struct DelayLoop {
  unsigned counter_register;
  unsigned limit_register;
  unsigned step;
};
// True, with the loop's shape, when the three Thumb halves form that loop.
bool MatchDelayLoop(const std::uint16_t code[3], DelayLoop &loop);

// How long a word read of a status register keeps giving what it gives now.
class StatusSource {
 public:
  virtual ~StatusSource() = default;
  // The first core cycle at which a read of `address` may give otherwise than `value` (told
  // without the read's side effects), or 0 when not known.
  virtual std::uint64_t ReadStableUntil(std::uint32_t address, std::uint32_t &value) = 0;
  // `reads` word reads of `address` that a skip made without the bus: counted where the board
  // counts such reads (a port's DAT register), and nothing else.
  virtual void CountSkippedReads(std::uint32_t address, std::uint64_t reads) = 0;
};

class BusyWaitLoops : public core::LoopHook {
 public:
  explicit BusyWaitLoops(StatusSource &status) : status_(status) {}

  bool IsLoopHead(const core::Arm7tdmi &core, std::uint32_t address, const std::uint16_t *code,
                  unsigned count, unsigned &tag) override;
  void AtLoopHead(core::Arm7tdmi &core, unsigned tag) override;

 private:
  // How a poll's second and third instructions decide to go round again, from the value read.
  enum class Kind : std::uint8_t {
    kDelay,
    kPollWhileAnd,       // tst rA, rC; bne
    kPollWhileBit,       // lsls rA, rA, #s; bmi
    kPollWhileEqual,     // cmp rA, #imm; beq
    kPollWhileNotEqual,  // cmp rA, #imm; bne
    kDispatchPoll,       // cmp rA, #imm; bne/beq further back, a pass that changes nothing
  };
  // One pass of a dispatching poll, worked out from the core's state at its head.
  struct Pass {
    unsigned cycles = 0;
    unsigned instructions = 0;
    unsigned reads = 0;  // of the polled register
  };
  struct Loop {
    Kind kind;
    std::uint16_t load, test;  // a poll's first two instructions
    unsigned pass_cycles;      // a poll's without its read's wait states
    std::uint32_t head;        // the load's address
    DelayLoop delay;
  };
  static bool MatchPoll(const std::uint16_t code[3], Kind &kind);
  static bool MatchDispatchPoll(const std::uint16_t code[3]);
  static bool WalkPass(core::Arm7tdmi &core, std::uint32_t head, std::uint32_t address,
                       std::uint32_t value, Pass &pass);
  static bool GoesRound(const core::Arm7tdmi &core, const Loop &loop, std::uint32_t value);
  void SkipDelay(core::Arm7tdmi &core, const Loop &loop);
  void SkipPoll(core::Arm7tdmi &core, const Loop &loop);
  void SkipDispatchPoll(core::Arm7tdmi &core, const Loop &loop);

  StatusSource &status_;
  std::vector<Loop> loops_;                           // by tag
  std::unordered_map<std::uint32_t, unsigned> tags_;  // by the head's address
};

}  // namespace corvane::emu

#endif
