/*
 * Turns a trap taken by the emulated core into one line of text. FaultOfTrap first copies the trap
 * and the banked registers into a FaultRecord while the core still holds them. FormatFaultReport
 * later needs just that record and, if there are any, the image's symbols. CodePlace supplies the
 * function name for the line and can be used by itself. Nothing here keeps state between calls.
 */
#include "emu/fault_report.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/aduc7024_registers.h"

namespace corvane::emu {

namespace {

constexpr std::uint32_t kFlashBase = hw::FLASH.base, kFlashSize = hw::FLASH.size;

// A name that cannot be demangled, such as a plain C function or an assembly label, comes back
// unchanged. The demangler allocates its result with malloc, hence the unique_ptr that releases it
// with free.
std::string Demangled(const std::string &name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

}  // namespace

// The record's write and width stay unset here, so the report shows no access details unless the
// caller fills them in.
std::optional<FaultRecord> FaultOfTrap(const core::TrapRecord &trap, const core::Arm7tdmi &core,
                                       sim::Ticks when) {
  FaultRecord fault;
  switch (trap.trap) {
    case core::Trap::kUndefined:
      fault.kind = FaultKind::kUndefined;
      break;
    case core::Trap::kSoftwareInterrupt:
      fault.kind = FaultKind::kSoftwareInterrupt;
      break;
    case core::Trap::kPrefetchAbort:
      fault.kind = FaultKind::kPrefetchAbort;
      break;
    case core::Trap::kDataAbort:
      fault.kind = FaultKind::kDataAbort;
      break;
    default:
      return std::nullopt;
  }
  const bool abort = trap.trap == core::Trap::kDataAbort || trap.trap == core::Trap::kPrefetchAbort;
  fault.address = abort ? trap.fault_address : trap.address;
  fault.pc = trap.address;
  fault.cpsr = trap.cpsr;
  // The mode comes from the CPSR saved with the trap, not from the core's present one: taking the
  // exception switches modes, and the new mode has its own r13 and r14.
  const auto mode = static_cast<core::Mode>(trap.cpsr & core::kCpsrModeMask);
  fault.lr = core.banked_reg(mode, 14);
  fault.sp = core.banked_reg(mode, 13);
  fault.when = when;
  return fault;
}

const char *FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kUndefined:
      return "undefined instruction";
    case FaultKind::kSoftwareInterrupt:
      return "software interrupt";
    case FaultKind::kPrefetchAbort:
      return "prefetch abort";
    case FaultKind::kDataAbort:
      return "data abort";
  }
  return "trap";
}

std::string ModeName(std::uint32_t cpsr) {
  switch (cpsr & 0x1F) {
    case 0x10:
      return "User";
    case 0x11:
      return "FIQ";
    case 0x12:
      return "IRQ";
    case 0x13:
      return "Supervisor";
    case 0x17:
      return "Abort";
    case 0x1B:
      return "Undefined";
    case 0x1F:
      return "System";
    default: {
      char text[16];
      std::snprintf(text, sizeof text, "mode 0x%02X", static_cast<unsigned>(cpsr & 0x1F));
      return text;
    }
  }
}

std::optional<std::string> CodePlace(const ElfSymbols &symbols, std::uint32_t address) {
  // Unsigned subtraction tests both bounds at once: 0x8072C becomes 0x72C, while 0x72C itself
  // wraps to a huge value, fails the test and is looked up as it stands.
  if (address - kFlashBase < kFlashSize) address -= kFlashBase;
  const std::optional<ElfSymbols::Place> place = symbols.CodeSymbolAt(address);
  if (!place) return std::nullopt;
  char offset[16];
  std::snprintf(offset, sizeof offset, "+0x%X", static_cast<unsigned>(place->offset));
  return Demangled(place->name) + offset;
}

std::string FormatFaultReport(const FaultRecord &fault, const ElfSymbols *symbols) {
  // Stays empty, and so adds nothing to the line, unless this is a data abort whose direction is
  // known.
  char access[40] = "";
  if (fault.kind == FaultKind::kDataAbort && fault.write) {
    std::snprintf(access, sizeof access, " (%s, %u bytes)", *fault.write ? "write" : "read",
                  fault.width);
  }
  char text[200];
  // Every field here has a bounded width, so the line fits the buffer. Bit 5 of the CPSR is the
  // Thumb state: 0xF3 reads as Supervisor, Thumb.
  std::snprintf(text, sizeof text,
                "%s at 0x%08X%s: pc 0x%08X lr 0x%08X sp 0x%08X cpsr 0x%08X (%s, %s)",
                FaultKindName(fault.kind), static_cast<unsigned>(fault.address), access,
                static_cast<unsigned>(fault.pc), static_cast<unsigned>(fault.lr),
                static_cast<unsigned>(fault.sp), static_cast<unsigned>(fault.cpsr),
                ModeName(fault.cpsr).c_str(), (fault.cpsr & 0x20) ? "Thumb" : "ARM");
  // The text moves to a string because a demangled name can be of any length; the buffer is then
  // free to be used again for the time.
  std::string line = text;
  if (symbols) {
    if (const std::optional<std::string> place = CodePlace(*symbols, fault.pc)) {
      line += " in " + *place;
    }
  }
  std::snprintf(text, sizeof text, ", %.6f s", sim::SecondsFromTicks(fault.when));
  return line + text;
}

}  // namespace corvane::emu
