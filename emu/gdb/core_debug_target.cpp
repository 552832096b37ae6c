/*
 * Gives a debugger access to the registers, memory, breakpoints and watchpoints of the emulated
 * core. Each memory address is sorted into flash (at its base or its mirror at 0), SRAM or
 * peripheral registers, and each region has its own way of being read and written. Writes check
 * the whole range before changing a byte. Watchpoints are kept twice, in the core, which detects
 * the access, and in watches_, from which WatchStop works out which one to report; both must
 * change together.
 */
#include "emu/gdb/core_debug_target.h"

#include <algorithm>

#include "platform/aduc7024_registers.h"

namespace corvane::emu::gdb {

namespace {

constexpr std::uint32_t kFlashSize = hw::FLASH.size, kFlashBase = hw::FLASH.base;
constexpr std::uint32_t kSramBase = hw::SRAM.base, kSramSize = hw::SRAM.size;
constexpr std::uint32_t kPeripheralBase = hw::PERIPHERALS.base;

// The Flash/EE array's address of a flash address or its mirror at 0, if it is one.
std::optional<std::uint32_t> FlashAddress(std::uint32_t address) {
  if (address < kFlashSize) return kFlashBase + address;
  // Below the base the subtraction wraps to a large number, so one comparison checks both ends of
  // the range.
  if (address - kFlashBase < kFlashSize) return address;
  return std::nullopt;
}

emu::core::Access AccessOf(WatchKind kind) {
  switch (kind) {
    case WatchKind::kWrite:
      return emu::core::Access::kWrite;
    case WatchKind::kRead:
      return emu::core::Access::kRead;
    case WatchKind::kAccess:
      break;
  }
  return emu::core::Access::kReadWrite;
}

}  // namespace

bool CoreDebugTarget::ReadRegister(unsigned number, std::uint32_t &value) {
  if (number < 15) {
    value = core_.reg(number);
  } else if (number == kRegPc) {
    value = core_.pc();
  } else if (number == kRegCpsr) {
    value = core_.cpsr();
  } else if (number == kRegSpsr) {
    value = core_.spsr();
  } else {
    return false;
  }
  return true;
}

bool CoreDebugTarget::WriteRegister(unsigned number, std::uint32_t value) {
  // Counts attempts, including those refused further down.
  ++writes_;
  if (number < 15) {
    core_.set_reg(number, value);
  } else if (number == kRegPc) {
    core_.set_pc(value);
  } else if (number == kRegCpsr) {
    // A mode the core does not have would leave it without a register bank.
    if (!emu::core::HasMode(value)) return false;
    core_.set_cpsr(value);
    core_.RequestBoundary();  // the F bit may have changed: the FIQ is looked at again
  } else if (number == kRegSpsr) {
    core_.set_spsr(value);
  } else {
    return false;
  }
  return true;
}

std::optional<std::uint8_t> CoreDebugTarget::ReadByte(std::uint32_t address) {
  bool ok = false;
  std::uint32_t value = 0;
  if (const std::optional<std::uint32_t> flash = FlashAddress(address)) {
    value = board_.Peek(*flash, 1, &ok);
  } else if (address - kSramBase < kSramSize) {
    ok = core_.Peek(address, 1, value);
  } else if (address >= kPeripheralBase) {
    // Registers are words: the byte's share of the whole register, peeked.
    value = board_.Peek(address & ~3u, 4, &ok) >> (8 * (address & 3));
  }
  if (!ok) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> CoreDebugTarget::ReadMemory(std::uint32_t address, std::uint32_t size) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(size);
  // Counting in 64 bits keeps a range that ends at the top of memory intact: 0xFFFFFFF0 plus 0x10
  // would be 0 in 32 bits, and the loop would read nothing.
  for (std::uint64_t a = address; a < std::uint64_t{address} + size; ++a) {
    const std::optional<std::uint8_t> b = ReadByte(static_cast<std::uint32_t>(a));
    // Stops at the first unreadable byte and returns those before it, so a result shorter than
    // asked for marks where reading failed.
    if (!b) break;
    bytes.push_back(*b);
  }
  return bytes;
}

bool CoreDebugTarget::Writable(std::uint32_t address) const {
  return FlashAddress(address) || address - kSramBase < kSramSize;
}

bool CoreDebugTarget::WriteMemory(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
  if (bytes.empty()) return true;
  ++writes_;
  const std::uint64_t end = std::uint64_t{address} + bytes.size();
  if (address >= kPeripheralBase) {
    // Whole registers only: a store of the firmware's width, one register at a time.
    if (address % 4 != 0 || bytes.size() % 4 != 0) return false;
    // Every register is peeked before the first is written, because a register write can have
    // effects that cannot be undone if a later one is refused.
    for (std::uint64_t a = address; a < end; a += 4) {
      bool ok = false;
      board_.Peek(static_cast<std::uint32_t>(a), 4, &ok);
      if (!ok) return false;
    }
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      // Bytes arrive lowest first: 44 33 22 11 is stored as 0x11223344.
      const std::uint32_t value = bytes[i] | (std::uint32_t{bytes[i + 1]} << 8) |
                                  (std::uint32_t{bytes[i + 2]} << 16) |
                                  (std::uint32_t{bytes[i + 3]} << 24);
      board_.Write(address + static_cast<std::uint32_t>(i), value, 4);
    }
    return true;
  }
  // The same rule for flash and SRAM: one address outside them refuses the request while nothing
  // has changed yet.
  for (std::uint64_t a = address; a < end; ++a) {
    if (!Writable(static_cast<std::uint32_t>(a))) return false;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (const std::optional<std::uint32_t> flash = FlashAddress(a)) {
      // The array is programmed in half-words: keep the other byte of the pair.
      const std::uint32_t half = *flash & ~1u;
      std::uint16_t value = board_.flash().half(half);
      const unsigned shift = (*flash & 1) * 8;
      // Writing 0x12 to the odd address of a pair holding 0xABCD shifts by 8 and gives 0x12CD.
      value = static_cast<std::uint16_t>((value & ~(0xFFu << shift)) | (bytes[i] << shift));
      board_.flash().set_half(half, value);
    } else {
      write_sram_(a, bytes[i]);
    }
  }
  return true;
}

bool CoreDebugTarget::InsertBreakpoint(std::uint32_t address) {
  core_.AddBreakpoint(address);
  return true;
}

bool CoreDebugTarget::RemoveBreakpoint(std::uint32_t address) {
  core_.RemoveBreakpoint(address);
  return true;
}

bool CoreDebugTarget::HasBreakpoint(std::uint32_t address) const {
  return core_.HasBreakpoint(address);
}

bool CoreDebugTarget::InsertWatchpoint(WatchKind kind, std::uint32_t address,
                                       std::uint32_t length) {
  core_.AddWatchpoint(address, length, AccessOf(kind));
  // Keeps the kind and exact range as requested, which WatchStop needs to name the watchpoint that
  // was hit.
  watches_.push_back({kind, address, length});
  return true;
}

bool CoreDebugTarget::RemoveWatchpoint(WatchKind kind, std::uint32_t address,
                                       std::uint32_t length) {
  core_.RemoveWatchpoint(address, length, AccessOf(kind));
  // Drops one matching entry, so a watchpoint inserted twice stays listed until it is removed
  // twice. Removing one that is not listed still succeeds.
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->kind == kind && it->address == address && it->length == length) {
      watches_.erase(it);
      break;
    }
  }
  return true;
}

// Without a matching watchpoint, the stop reports the access's own address and direction.
StopEvent CoreDebugTarget::WatchStop(std::uint32_t address, emu::core::Access access) const {
  StopEvent stop{StopEvent::Kind::kWatchpoint};
  stop.watch = access == emu::core::Access::kWrite ? WatchKind::kWrite : WatchKind::kRead;
  stop.watch_address = address;
  const Watch *best = nullptr;
  for (const Watch &w : watches_) {
    const bool kind_matches = w.kind == WatchKind::kAccess || w.kind == stop.watch;
    // The access is taken as four bytes from its address. The 64-bit sums keep ranges at the top
    // of memory from wrapping.
    const bool overlaps =
        address < std::uint64_t{w.address} + w.length && w.address < std::uint64_t{address} + 4;
    // The first match stands unless a later one watches both directions, which takes precedence.
    if (kind_matches && overlaps && (!best || w.kind == WatchKind::kAccess)) best = &w;
  }
  if (best) {
    stop.watch = best->kind;
    // Reports the first address inside both ranges: an access at 0x10100 with a watch at 0x10102
    // gives 0x10102, and with a four-byte watch at 0x100FE gives 0x10100.
    stop.watch_address = std::max(address, best->address);
  }
  return stop;
}

}  // namespace corvane::emu::gdb
