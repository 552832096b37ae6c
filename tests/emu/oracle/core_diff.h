// Differential runs of the ARM7TDMI core against Unicorn's ARM926, an independent core:
// seeded random instruction sequences (ARM or Thumb, every class the two architectures share)
// from random registers, flags, modes and memory, run on both from the same state, and the
// registers, flags, banked registers, memory and the order of the bus accesses compared.
//
// What the ARMv5 core does differently from the ARM7TDMI (loads into pc interworking, base
// in the list of STM, the empty register list, the undefined encodings ...) is left out of
// the random sequences; tests/emu/core_deviation_test.cpp pins each of those on its own.
#ifndef CORVANE_TESTS_EMU_ORACLE_CORE_DIFF_H
#define CORVANE_TESTS_EMU_ORACLE_CORE_DIFF_H

#include <cstdint>
#include <string>
#include <vector>

#include "emu/core/arm7tdmi.h"

namespace corvane::testing {

// The memory of a differential run: code at 0, RAM at 0x10000, a logged bus window at
// 0x40000 (its reads answer a function of the address).
constexpr std::uint32_t kDiffCodeBase = 0x0;
constexpr std::uint32_t kDiffCodeSize = 0x2000;
constexpr std::uint32_t kDiffRamBase = 0x10000;
constexpr std::uint32_t kDiffRamSize = 0x10000;
constexpr std::uint32_t kDiffBusBase = 0x40000;
constexpr std::uint32_t kDiffBusSize = 0x10000;

std::uint32_t DiffBusValue(std::uint32_t address, unsigned width);

// The modes with banks of their own, in the order of a case's register banks.
constexpr emu::core::Mode kBankModes[6] = {emu::core::Mode::kUser,  emu::core::Mode::kFiq,
                                           emu::core::Mode::kIrq,   emu::core::Mode::kSupervisor,
                                           emu::core::Mode::kAbort, emu::core::Mode::kUndefined};

struct BusAccess {
  bool write;
  std::uint32_t address;
  unsigned width;
  std::uint32_t value;
  bool operator==(const BusAccess &o) const {
    return write == o.write && address == o.address && width == o.width && value == o.value;
  }
};

// A start state and the code to run from address 0.
struct DiffCase {
  bool thumb = false;
  std::vector<std::uint8_t> code;  // ends at `end`
  std::uint32_t end = 0;
  std::uint32_t cpsr = 0;  // mode and flags (T from `thumb`)
  // r0..r14 of each mode's bank, in the order User, FIQ, IRQ, Supervisor, Abort, Undefined;
  // r0..r7 are shared and taken from the User row.
  std::uint32_t regs[6][15] = {};
  std::uint32_t spsr[6] = {};
  std::vector<std::uint8_t> ram;
};

// The state after a run.
struct DiffResult {
  std::uint32_t regs[6][15] = {};
  std::uint32_t spsr[6] = {};
  std::uint32_t cpsr = 0;
  std::uint32_t pc = 0;
  std::vector<std::uint8_t> ram;
  std::vector<BusAccess> bus;
  std::string error;  // a core refused to run the case (or took an exception)
  int trap = -1;      // the core's: the exception taken (emu::core::Trap), -1 if none
};

DiffCase RandomArmCase(std::uint32_t seed, unsigned instructions);
DiffCase RandomThumbCase(std::uint32_t seed, unsigned instructions);
// A case running `code` (ARM words or Thumb halves) from a fixed start state: r_n = 0x100 n
// in every bank, r9 = r6 = 0x14000 (RAM), sp 0x18000, RAM byte i = 7 i + 1.
DiffCase FixedCase(bool thumb, const std::vector<std::uint32_t> &code, std::uint32_t cpsr);

// Maps `code` (the case's code, padded to kDiffCodeSize) and `ram` (a copy of its RAM) into
// the core and sets every bank's registers, the SPSRs, the CPSR and pc from the case.
void LoadCase(emu::core::Arm7tdmi &core, const DiffCase &c, std::vector<std::uint8_t> &code,
              std::vector<std::uint8_t> &ram);

// The core as the engine runs it (its Thumb blocks included), up to the cycle at which its
// instruction-by-instruction loop (the debugger's) reached the end; an error when the two
// loops disagree.
DiffResult RunOnCore(const DiffCase &c);
DiffResult RunOnUnicorn(const DiffCase &c);

// "" when the results agree, else what differs (one line each).
std::string CompareResults(const DiffResult &core, const DiffResult &oracle);
std::string Disassembly(const DiffCase &c);  // the code as hex, one instruction a line

}  // namespace corvane::testing

#endif
