// What one ARM7TDMI instruction costs in core cycles, from its encoding, at zero wait states.
//
// The figures are the S (sequential), N (non-sequential) and I (internal) cycle counts of
// the ARM7TDMI Technical Reference Manual's instruction cycle timings; with zero-wait-state
// memory every S, N and I cycle is one core clock, so a cost is their sum. emu/README.md has
// the whole table. Only the data-dependent parts are left to the caller: whether the
// condition passes (or the Thumb branch is taken), and the multiplier's early termination.
//
// The decoder also flags what the emulator must watch: encodings that are not ARMv4T (the
// stand-in core would execute them, the ARM7TDMI takes the undefined trap), writes to the
// stack pointer (stack depth), and instructions that may rewrite the CPSR (FIQ mask, mode).
#ifndef CORVANE_EMU_CORE_ARM7TDMI_TIMING_H
#define CORVANE_EMU_CORE_ARM7TDMI_TIMING_H

#include <cstdint>

namespace corvane::emu::core {

constexpr std::uint8_t kConditionAlways = 0xE;

enum class MultiplyKind : std::uint8_t {
  kNone,
  kSigned,    // MUL, MLA, SMULL, SMLAL: early termination on leading 0s or 1s
  kUnsigned,  // UMULL, UMLAL: early termination on leading 0s only
};

struct InstructionTiming {
  // Cycles when the instruction executes (condition passed, branch taken), before the
  // multiplier's early-termination cycles are added. A failed condition costs 1 (1S).
  std::uint8_t cycles = 1;
  std::uint8_t condition = kConditionAlways;  // ARM condition field, or a Thumb Bcond's
  MultiplyKind multiply = MultiplyKind::kNone;
  std::uint8_t multiplier_register = 0;  // the operand whose value ends the multiply early
  std::uint8_t branch_offset = 0;        // a Thumb Bcond's offset in half-words (signed)
  bool undefined = false;                // not an ARMv4T instruction: the undefined trap
  bool software_interrupt = false;
  bool writes_sp = false;       // may change r13
  bool writes_cpsr = false;     // MSR, an S-suffixed write to pc, LDM with ^
  bool branch_to_self = false;  // an unconditional `b .`
};

InstructionTiming DecodeArm(std::uint32_t instruction);
InstructionTiming DecodeThumb(std::uint16_t instruction);

// Internal cycles m (1..4) that the multiplier array takes for a multiplier operand.
unsigned MultiplierCycles(std::uint32_t operand, MultiplyKind kind);

// Whether an ARM condition code passes with the CPSR's N, Z, C and V flags.
bool ConditionPasses(std::uint8_t condition, std::uint32_t cpsr);

// Delay's loop: `adds rX, #step; cmp rX, rY; blt` back to the adds (or `cmp rY, rX; bgt`),
// three halves at `code`.
struct BusyWaitLoop {
  unsigned counter_register;
  unsigned limit_register;
  unsigned step;
};
// True, with the loop's shape, when the three Thumb halves form that loop.
bool MatchBusyWaitLoop(const std::uint16_t code[3], BusyWaitLoop &loop);
// Cycles of one pass that branches back (adds 1S, cmp 1S, blt taken 2S+1N).
constexpr unsigned kBusyWaitPassCycles = 5;

}  // namespace corvane::emu::core

#endif
