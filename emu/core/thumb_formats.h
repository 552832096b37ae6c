// What the instruction-by-instruction Thumb handlers and the block ops share: the ALU
// format's operations (all but MUL, whose cost depends on its operand) and the kinds of load
// and store.
#ifndef CORVANE_EMU_CORE_THUMB_FORMATS_H
#define CORVANE_EMU_CORE_THUMB_FORMATS_H

#include <cstdint>

#include "emu/core/alu.h"
#include "emu/core/arm7tdmi.h"

namespace corvane::emu::core {

// The kinds of load and store, in the order of the register-offset format's opcode.
enum TransferKind : unsigned {
  kStrWord,
  kStrHalf,
  kStrByte,
  kLdrSignedByte,
  kLdrWord,
  kLdrHalf,
  kLdrByte,
  kLdrSignedHalf
};

// Operation kOp on rd's value a and rs's value b: sets the flags it sets and gives the value
// for rd, or false for TST, CMP and CMN, which write no register.
template <unsigned kOp>
inline bool ThumbAlu(Arm7tdmi &c, std::uint32_t a, std::uint32_t b, std::uint32_t &result) {
  static_assert(kOp != 0xD, "MUL is not one of these");
  switch (kOp) {
    case 0x0:
      result = a & b;
      break;
    case 0x1:
      result = a ^ b;
      break;
    case 0x2:
      result = ShiftByRegister(a, kLsl, b, c.c_);
      break;
    case 0x3:
      result = ShiftByRegister(a, kLsr, b, c.c_);
      break;
    case 0x4:
      result = ShiftByRegister(a, kAsr, b, c.c_);
      break;
    case 0x5:
      result = AddWithFlags(c, a, b, c.c_);
      return true;
    case 0x6:
      result = SubWithFlags(c, a, b, c.c_);
      return true;
    case 0x7:
      result = ShiftByRegister(a, kRor, b, c.c_);
      break;
    case 0x8:
      c.SetNz(a & b);
      return false;
    case 0x9:
      result = SubWithFlags(c, 0, b, 1);
      return true;
    case 0xA:
      SubWithFlags(c, a, b, 1);
      return false;
    case 0xB:
      AddWithFlags(c, a, b, 0);
      return false;
    case 0xC:
      result = a | b;
      break;
    case 0xE:
      result = a & ~b;
      break;
    default:
      result = ~b;
      break;
  }
  c.SetNz(result);
  return true;
}

}  // namespace corvane::emu::core

#endif  // CORVANE_EMU_CORE_THUMB_FORMATS_H
