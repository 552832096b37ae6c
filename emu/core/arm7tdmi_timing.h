// What the ARM7TDMI's instructions and memory accesses cost in core cycles: the one timing
// model of the core.
//
// An instruction costs its S (sequential), N (non-sequential) and I (internal) cycles from the
// ARM7TDMI Technical Reference Manual's instruction cycle timings (emu/README.md has the whole
// table). Every S and N cycle is a memory access: a code fetch (one for the next instruction,
// three when the pipeline refills) or one of the instruction's data accesses; with
// zero-wait-state memory each cycle is one clock, so a cost is their sum. What a slower memory
// adds comes on top, per access, from the region the access falls in (AccessCost): the core
// charges a fetch's when it decodes the instruction and a data access's on its bus path.
//
// The decoder that picks an instruction's handler (arm_instructions.cpp,
// thumb_instructions.cpp) gives its cost with it; DecodeArm and DecodeThumb return that cost
// alone, for whoever needs the table without a core (the tests, the oracle). Only the
// data-dependent parts are left to the caller: whether the condition passes (or the Thumb
// branch is taken), and the multiplier's early termination.
//
// The decoder also flags what the emulator must watch: encodings that are not ARMv4T (the
// stand-in core would execute them, the ARM7TDMI takes the undefined trap), writes to the
// stack pointer (stack depth), and instructions that may rewrite the CPSR (FIQ mask, mode).
#ifndef CORVANE_EMU_CORE_ARM7TDMI_TIMING_H
#define CORVANE_EMU_CORE_ARM7TDMI_TIMING_H

#include <cstdint>

namespace corvane::emu::core {

// The cycle counts of the instruction classes at zero wait states (S + N + I).
struct Cost {
  static constexpr unsigned kAlu = 1;            // data processing, MRS, MSR: 1S
  static constexpr unsigned kRegisterShift = 1;  // a shift by a register adds 1I
  static constexpr unsigned kRefill = 2;         // writing pc adds 1S + 1N
  static constexpr unsigned kLoad = 3;           // LDR and the halfword and byte loads: 1S+1N+1I
  static constexpr unsigned kLoadPc = 5;         // LDR into pc: 2S + 2N + 1I
  static constexpr unsigned kStore = 2;          // 2N
  static constexpr unsigned kSwap = 4;           // 1S + 2N + 1I
  static constexpr unsigned kBranch = 3;         // B, BL, BX, a taken Thumb Bcond: 2S + 1N
  static constexpr unsigned kNotExecuted = 1;    // a failed condition, a Bcond not taken: 1S
  static constexpr unsigned kLinkPrefix = 1;     // a Thumb BL's first half: 1S
  static constexpr unsigned kLinkSuffix = 3;     // its second half: 2S + 1N
  static constexpr unsigned kSoftwareInterrupt = 3;  // 2S + 1N, the entry included
  static constexpr unsigned kUndefinedTrap = 4;      // 2S + 1N + 1I, the entry included
  static constexpr unsigned kExceptionEntry = 3;     // the FIQ's and the aborts' entry: 2S + 1N
  // LDM nS + 1N + 1I, with pc (n+1)S + 2N + 1I; n counts every register moved.
  static constexpr unsigned LoadMultiple(unsigned n, bool pc) { return pc ? n + 4 : n + 2; }
  // STM (n-1)S + 2N.
  static constexpr unsigned StoreMultiple(unsigned n) { return n + 1; }
  // MUL 1S + mI, MLA and xMULL 1S + (m+1)I, xMLAL 1S + (m+2)I, before the multiplier's m
  // (1 to kMostMultiplierCycles, MultiplierCycles).
  static constexpr unsigned kMostMultiplierCycles = 4;
  static constexpr unsigned Multiply(bool accumulate, bool long_multiply) {
    return 1 + (accumulate ? 1 : 0) + (long_multiply ? 1 : 0);
  }
  // Code fetches among an instruction's cycles: the next instruction's, and two more when the
  // pipeline refills (a branch, a write of pc, an exception's entry).
  static constexpr unsigned kFetches = 1;
  static constexpr unsigned kRefillFetches = 3;
};

// What an access to a region of memory adds to its cycle: the region's wait states, for an
// access of a byte or halfword (`narrow`) and of a word. A region narrower than a word takes
// a word in two accesses, which shows as a dearer `word`.
struct AccessCost {
  std::uint8_t narrow = 0;
  std::uint8_t word = 0;
  constexpr unsigned Of(unsigned width) const { return width == 4 ? word : narrow; }
  constexpr bool free() const { return narrow == 0 && word == 0; }
};

constexpr std::uint8_t kConditionAlways = 0xE;

enum class MultiplyKind : std::uint8_t {
  kNone,
  kSigned,    // MUL, MLA, SMULL, SMLAL: early termination on leading 0s or 1s
  kUnsigned,  // UMULL, UMLAL: early termination on leading 0s only
};

struct InstructionTiming {
  // Cycles when the instruction executes (condition passed, branch taken), before the
  // multiplier's early-termination cycles are added. A failed condition costs 1 (1S).
  std::uint8_t cycles = Cost::kAlu;
  // How many of those cycles fetch code: each pays the code region's wait states.
  std::uint8_t fetches = Cost::kFetches;
  // Its data accesses (each pays its own region's wait states, on the bus path).
  std::uint8_t accesses = 0;
  std::uint8_t condition = kConditionAlways;  // ARM condition field, or a Thumb Bcond's
  MultiplyKind multiply = MultiplyKind::kNone;
  std::uint8_t multiplier_register = 0;  // the operand whose value ends the multiply early
  std::uint8_t branch_offset = 0;        // a Thumb Bcond's offset in half-words (signed)
  bool undefined = false;                // not an ARMv4T instruction: the undefined trap
  bool software_interrupt = false;
  bool writes_sp = false;       // may change r13
  bool writes_cpsr = false;     // MSR, an S-suffixed write to pc, LDM with ^
  bool branch_to_self = false;  // an unconditional `b .`

  // The cost with the code region's wait states on each fetch.
  constexpr unsigned CyclesWith(AccessCost code, bool thumb) const {
    return cycles + fetches * code.Of(thumb ? 2 : 4);
  }
};

InstructionTiming DecodeArm(std::uint32_t instruction);
InstructionTiming DecodeThumb(std::uint16_t instruction);

// Internal cycles m (1..4) that the multiplier array takes for a multiplier operand.
unsigned MultiplierCycles(std::uint32_t operand, MultiplyKind kind);

// Whether an ARM condition code passes with the CPSR's N, Z, C and V flags.
bool ConditionPasses(std::uint8_t condition, std::uint32_t cpsr);

}  // namespace corvane::emu::core

#endif
