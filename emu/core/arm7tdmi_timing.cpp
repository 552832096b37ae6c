/*
 * Answers the two timing questions that depend on run-time values, how soon a multiply ends and
 * whether a condition field passes, as pure functions of their arguments with no shared state.
 */
#include "emu/core/arm7tdmi_timing.h"

namespace corvane::emu::core {

namespace {

bool Bit(std::uint32_t value, unsigned bit) { return (value >> bit) & 1; }

}  // namespace

unsigned MultiplierCycles(std::uint32_t operand, MultiplyKind kind) {
  const bool ones_end_early = kind == MultiplyKind::kSigned;
  for (unsigned m = 1; m < Cost::kMostMultiplierCycles; ++m) {
    // With m = 1 this tests the top 24 bits: 0x000000FF gives 1 and 0x00000100 gives 2, while
    // 0xFFFFFF00 gives 1 for kSigned but 4 for kUnsigned.
    const std::uint32_t top = operand >> (8 * m);
    const std::uint32_t all_ones = 0xFFFFFFFFu >> (8 * m);
    if (top == 0 || (ones_end_early && top == all_ones)) return m;
  }
  return Cost::kMostMultiplierCycles;
}

bool ConditionPasses(std::uint8_t condition, std::uint32_t cpsr) {
  const bool n = Bit(cpsr, 31), z = Bit(cpsr, 30), c = Bit(cpsr, 29), v = Bit(cpsr, 28);
  switch (condition) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return c;
    case 0x3:
      return !c;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return c && !z;
    case 0x9:
      return !c || z;
    case 0xA:
      return n == v;
    case 0xB:
      return n != v;
    case 0xC:
      return !z && n == v;
    case 0xD:
      return z || n != v;
    default:
      return true;
  }
}

}  // namespace corvane::emu::core
