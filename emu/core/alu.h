// The arithmetic both instruction sets share: the barrel shifter, additions and
// subtractions with their flags, and the ARMv4 rules of unaligned loads.
#ifndef CORVANE_EMU_CORE_ALU_H
#define CORVANE_EMU_CORE_ALU_H

#include <cstdint>

#include "emu/core/arm7tdmi.h"

namespace corvane::emu::core {

enum ShiftType : unsigned { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3 };

inline std::uint32_t RotateRight(std::uint32_t value, unsigned amount) {
  amount &= 31;
  return amount == 0 ? value : (value >> amount) | (value << (32 - amount));
}

// A shift by an immediate amount (0..31) as the encodings give it: LSR and ASR #0 mean 32,
// ROR #0 means RRX; LSL #0 leaves value and carry alone.
inline std::uint32_t ShiftByImmediate(std::uint32_t value, unsigned type, unsigned amount,
                                      std::uint8_t &carry) {
  switch (type) {
    case kLsl:
      if (amount == 0) return value;
      carry = (value >> (32 - amount)) & 1;
      return value << amount;
    case kLsr:
      if (amount == 0) {
        carry = value >> 31;
        return 0;
      }
      carry = (value >> (amount - 1)) & 1;
      return value >> amount;
    case kAsr:
      if (amount == 0) {
        carry = value >> 31;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> 31);
      }
      carry = (value >> (amount - 1)) & 1;
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> amount);
    default:
      if (amount == 0) {  // RRX
        const std::uint32_t result = (std::uint32_t{carry} << 31) | (value >> 1);
        carry = value & 1;
        return result;
      }
      carry = (value >> (amount - 1)) & 1;
      return RotateRight(value, amount);
  }
}

// A shift by a register's bottom byte: 0 leaves value and carry alone; beyond 31 the
// ARM's rules for each type.
inline std::uint32_t ShiftByRegister(std::uint32_t value, unsigned type, unsigned amount,
                                     std::uint8_t &carry) {
  amount &= 0xFF;
  if (amount == 0) return value;
  switch (type) {
    case kLsl:
      if (amount < 32) {
        carry = (value >> (32 - amount)) & 1;
        return value << amount;
      }
      carry = amount == 32 ? value & 1 : 0;
      return 0;
    case kLsr:
      if (amount < 32) {
        carry = (value >> (amount - 1)) & 1;
        return value >> amount;
      }
      carry = amount == 32 ? value >> 31 : 0;
      return 0;
    case kAsr:
      if (amount < 32) {
        carry = (value >> (amount - 1)) & 1;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> amount);
      }
      carry = value >> 31;
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> 31);
    default:
      if ((amount & 31) == 0) {
        carry = value >> 31;
        return value;
      }
      carry = (value >> ((amount & 31) - 1)) & 1;
      return RotateRight(value, amount);
  }
}

inline std::uint32_t AddWithFlags(Arm7tdmi &c, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t carry_in) {
  const std::uint64_t wide = std::uint64_t{a} + b + carry_in;
  const auto result = static_cast<std::uint32_t>(wide);
  c.SetNz(result);
  c.c_ = static_cast<std::uint8_t>(wide >> 32);
  c.v_ = static_cast<std::uint8_t>((~(a ^ b) & (a ^ result)) >> 31);
  return result;
}

// a - b - (1 - carry_in); C is "no borrow".
inline std::uint32_t SubWithFlags(Arm7tdmi &c, std::uint32_t a, std::uint32_t b,
                                  std::uint32_t carry_in) {
  return AddWithFlags(c, a, ~b, carry_in);
}

// LDR of an unaligned address: the aligned word rotated so the addressed byte is lowest.
inline std::uint32_t LoadWordRotated(Arm7tdmi &c, std::uint32_t address) {
  return RotateRight(c.Load32(address & ~3u), 8 * (address & 3));
}

// LDRH at an odd address: the aligned halfword rotated right by 8 within the word.
inline std::uint32_t LoadHalfRotated(Arm7tdmi &c, std::uint32_t address) {
  return RotateRight(c.Load16(address & ~1u), 8 * (address & 1));
}

// LDRSH at an odd address loads the signed byte there, as LDRSB would.
inline std::uint32_t LoadSignedHalf(Arm7tdmi &c, std::uint32_t address) {
  if (address & 1) return static_cast<std::uint32_t>(static_cast<std::int8_t>(c.Load8(address)));
  return static_cast<std::uint32_t>(static_cast<std::int16_t>(c.Load16(address)));
}

inline std::uint32_t LoadSignedByte(Arm7tdmi &c, std::uint32_t address) {
  return static_cast<std::uint32_t>(static_cast<std::int8_t>(c.Load8(address)));
}

// Without a population-count instruction assumed of the host.
inline unsigned CountBits(std::uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

}  // namespace corvane::emu::core

#endif
