// The one-line report of a trap the firmware took (undefined instruction, software
// interrupt, prefetch or data abort): what, where, the registers of the code that trapped
// and the function it was in, e.g.
//
//   data abort at 0xFFFF0700 (read, 4 bytes): pc 0x0000072C lr 0x00000A31 sp 0x00011F58
//   cpsr 0x60000030 (User, Thumb) in corvane::SetFrequency()+0x12, 7.012345 s
//
// (one line; wrapped here).
#ifndef CORVANE_EMU_FAULT_REPORT_H
#define CORVANE_EMU_FAULT_REPORT_H

#include <cstdint>
#include <optional>
#include <string>

#include "emu/core/arm7tdmi.h"
#include "emu/elf_symbols.h"
#include "sim/clock.h"

namespace corvane::emu {

enum class FaultKind { kUndefined, kSoftwareInterrupt, kPrefetchAbort, kDataAbort };

struct FaultRecord {
  FaultKind kind = FaultKind::kUndefined;
  // The data address for a data abort; the instruction's address otherwise (for a prefetch
  // abort, the address that could not be fetched).
  std::uint32_t address = 0;
  // The code that trapped, as it stood at the faulting instruction: its pc (that
  // instruction), its mode's lr and sp, and its CPSR.
  std::uint32_t pc = 0, lr = 0, sp = 0, cpsr = 0;
  // A data abort's access, when known.
  std::optional<bool> write;
  unsigned width = 0;
  sim::Ticks when = 0;
};

// The fault a trap the core just took stands for (nullopt for the FIQ, IRQ and reset): the
// trapping code's lr and sp come from its mode's bank.
std::optional<FaultRecord> FaultOfTrap(const core::TrapRecord &trap, const core::Arm7tdmi &core,
                                       sim::Ticks when);

const char *FaultKindName(FaultKind kind);  // "data abort", ...
// "User", "FIQ", "IRQ", "Supervisor", "Abort", "Undefined", "System", or "mode 0x05".
std::string ModeName(std::uint32_t cpsr);
// `address` as "function+0x12" from the image's symbols (demangled; the Flash/EE mirror at
// 0x80000 is the image at 0), or nullopt when no code symbol holds it.
std::optional<std::string> CodePlace(const ElfSymbols &symbols, std::uint32_t address);

// The report line (no newline). Without symbols (or outside every function) the " in ..."
// part is left out.
std::string FormatFaultReport(const FaultRecord &fault, const ElfSymbols *symbols);

}  // namespace corvane::emu

#endif
