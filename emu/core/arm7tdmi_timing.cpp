#include "emu/core/arm7tdmi_timing.h"

namespace corvane::emu::core {

namespace {

constexpr unsigned kPc = 15;
constexpr unsigned kSp = 13;

unsigned Bits(std::uint32_t value, unsigned high, unsigned low) {
  return (value >> low) & ((1u << (high - low + 1)) - 1);
}

bool Bit(std::uint32_t value, unsigned bit) { return (value >> bit) & 1; }

unsigned CountRegisters(std::uint32_t list) {
  unsigned n = 0;
  for (; list != 0; list &= list - 1) ++n;
  return n;
}

InstructionTiming Undefined() {
  InstructionTiming t;
  t.undefined = true;
  t.cycles = 4;  // the trap: 2S + 1N + 1I
  return t;
}

// LDR/LDRH/LDRB... 1S + 1N + 1I; into pc 2S + 2N + 1I. STR... 2N.
std::uint8_t TransferCycles(bool load, unsigned rd) {
  if (!load) return 2;
  return rd == kPc ? 5 : 3;
}

// LDM nS + 1N + 1I, with pc (n+1)S + 2N + 1I; STM (n-1)S + 2N. n counts every register
// moved; an empty list moves one word.
std::uint8_t BlockCycles(bool load, std::uint32_t list) {
  const unsigned n = list == 0 ? 1 : CountRegisters(list);
  if (!load) return static_cast<std::uint8_t>(n + 1);
  return static_cast<std::uint8_t>(Bit(list, kPc) ? n + 4 : n + 2);
}

InstructionTiming DecodeArmDataProcessing(std::uint32_t w) {
  InstructionTiming t;
  const unsigned opcode = Bits(w, 24, 21);
  const bool sets_flags = Bit(w, 20);
  const bool compare = opcode >= 8 && opcode <= 11;
  if (compare && !sets_flags) return Undefined();  // the MRS/MSR/BX space, handled before
  const unsigned rd = Bits(w, 15, 12);
  const bool register_shift = !Bit(w, 25) && Bit(w, 4);
  t.cycles = register_shift ? 2 : 1;
  if (!compare && rd == kPc) {
    t.cycles += 2;  // the pipeline refills: + 1S + 1N
    t.writes_cpsr = sets_flags;
  }
  // A compare with Rd = pc copies the SPSR into the CPSR without a branch: 1S still.
  if (compare && rd == kPc) t.writes_cpsr = true;
  t.writes_sp = !compare && rd == kSp;
  return t;
}

InstructionTiming DecodeArmMultiply(std::uint32_t w) {
  InstructionTiming t;
  const bool accumulate = Bit(w, 21);
  const bool long_multiply = Bit(w, 23);
  t.multiply = long_multiply && !Bit(w, 22) ? MultiplyKind::kUnsigned : MultiplyKind::kSigned;
  t.multiplier_register = static_cast<std::uint8_t>(Bits(w, 11, 8));
  // MUL 1S + mI, MLA 1S + (m+1)I, xMULL 1S + (m+1)I, xMLAL 1S + (m+2)I.
  t.cycles = static_cast<std::uint8_t>(1 + (accumulate ? 1 : 0) + (long_multiply ? 1 : 0));
  return t;
}

}  // namespace

InstructionTiming DecodeArm(std::uint32_t w) {
  const std::uint8_t condition = static_cast<std::uint8_t>(Bits(w, 31, 28));
  // The ARMv5 unconditional space (BLX, PLD ...) does not exist on this core.
  if (condition == 0xF) return Undefined();

  InstructionTiming t;
  if ((w & 0x0FFFFFF0) == 0x012FFF10) {  // BX: 2S + 1N
    t.cycles = 3;
  } else if ((w & 0x0FFFFFF0) == 0x012FFF30 ||  // BLX register
             (w & 0x0FFF0FF0) == 0x016F0F10 ||  // CLZ
             (w & 0x0FF000F0) == 0x01200070 ||  // BKPT
             (w & 0x0F900FF0) == 0x01000050 ||  // QADD, QSUB ...
             (w & 0x0F900090) == 0x01000080) {  // SMLAxy, SMULxy ...
    return Undefined();
  } else if ((w & 0x0FC000F0) == 0x00000090 || (w & 0x0F8000F0) == 0x00800090) {
    t = DecodeArmMultiply(w);
  } else if ((w & 0x0FB00FF0) == 0x01000090) {  // SWP: 1S + 2N + 1I
    t.cycles = 4;
  } else if ((w & 0x0E000090) == 0x00000090) {  // halfword and signed transfers
    const bool load = Bit(w, 20);
    const unsigned sh = Bits(w, 6, 5);
    if (sh == 0) return Undefined();           // the later architectures' additions
    if (!load && sh >= 2) return Undefined();  // LDRD, STRD
    t.cycles = TransferCycles(load, Bits(w, 15, 12));
    t.writes_sp =
        (load && Bits(w, 15, 12) == kSp) || (Bits(w, 19, 16) == kSp && (!Bit(w, 24) || Bit(w, 21)));
  } else if ((w & 0x0FBF0FFF) == 0x010F0000) {  // MRS: 1S
    t.cycles = 1;
  } else if ((w & 0x0FB0FFF0) == 0x0120F000 || (w & 0x0FB0F000) == 0x0320F000) {  // MSR: 1S
    t.cycles = 1;
    t.writes_cpsr = true;
  } else if (Bits(w, 27, 26) == 0) {
    t = DecodeArmDataProcessing(w);
  } else if (Bits(w, 27, 26) == 1) {
    if (Bit(w, 25) && Bit(w, 4)) return Undefined();
    const bool load = Bit(w, 20);
    const unsigned rd = Bits(w, 15, 12);
    t.cycles = TransferCycles(load, rd);
    t.writes_sp = (load && rd == kSp) || (Bits(w, 19, 16) == kSp && (!Bit(w, 24) || Bit(w, 21)));
  } else if (Bits(w, 27, 25) == 4) {  // LDM, STM
    const bool load = Bit(w, 20);
    const std::uint32_t list = Bits(w, 15, 0);
    t.cycles = BlockCycles(load, list);
    t.writes_sp = (Bits(w, 19, 16) == kSp && Bit(w, 21)) || (load && Bit(list, kSp));
    t.writes_cpsr = load && Bit(w, 22) && Bit(list, kPc);
  } else if (Bits(w, 27, 25) == 5) {  // B, BL: 2S + 1N
    t.cycles = 3;
    t.branch_to_self = condition == kConditionAlways && !Bit(w, 24) && Bits(w, 23, 0) == 0xFFFFFE;
  } else if (Bits(w, 27, 24) == 0xF) {  // SWI: 2S + 1N
    t.cycles = 3;
    t.software_interrupt = true;
  } else {
    // Coprocessor instructions: the ADuC7024 has no coprocessor to answer them.
    return Undefined();
  }
  t.condition = condition;
  return t;
}

InstructionTiming DecodeThumb(std::uint16_t h) {
  InstructionTiming t;
  switch (h >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:  // shifts by an immediate, add/subtract, move/compare/add/subtract immediate
      t.cycles = 1;
      break;
    case 0x4:
      if ((h & 0xFC00) == 0x4000) {  // ALU operations
        const unsigned op = Bits(h, 9, 6);
        if (op == 2 || op == 3 || op == 4 || op == 7) {
          t.cycles = 2;  // shift by a register: 1S + 1I
        } else if (op == 13) {
          // MUL Rd, Rm is MULS Rd, Rm, Rd: Rd's old value is the multiplier operand.
          t.multiply = MultiplyKind::kSigned;
          t.multiplier_register = static_cast<std::uint8_t>(Bits(h, 2, 0));
          t.cycles = 1;
        }
      } else if ((h & 0xFC00) == 0x4400) {  // high-register operations and BX
        const unsigned op = Bits(h, 9, 8);
        const unsigned rd = Bits(h, 2, 0) | (Bit(h, 7) << 3);
        if (op == 3) {
          if (Bit(h, 7)) return Undefined();  // BLX register
          t.cycles = 3;
        } else {
          t.cycles = (op != 1 && rd == kPc) ? 3 : 1;
          t.writes_sp = op != 1 && rd == kSp;
        }
      } else {  // 0x48..0x4F: load from a pc-relative literal
        t.cycles = 3;
      }
      break;
    case 0x5:  // register offset: STR, STRH, STRB store; the rest load
      t.cycles = TransferCycles(Bits(h, 11, 9) >= 3, 0);
      break;
    case 0x6:
    case 0x7:
    case 0x8:
    case 0x9:  // immediate and sp-relative offsets, halfwords
      t.cycles = TransferCycles(Bit(h, 11), 0);
      break;
    case 0xA:  // address from pc or sp
      t.cycles = 1;
      break;
    case 0xB:
      if ((h & 0xFF00) == 0xB000) {  // add an offset to sp
        t.cycles = 1;
        t.writes_sp = true;
      } else if ((h & 0xF600) == 0xB400) {  // PUSH, POP
        const bool pop = Bit(h, 11);
        std::uint32_t list = Bits(h, 7, 0);
        if (Bit(h, 8)) list |= pop ? (1u << kPc) : (1u << 14);
        t.cycles = BlockCycles(pop, list);
        t.writes_sp = true;
      } else {
        return Undefined();  // BKPT and the later architectures' additions
      }
      break;
    case 0xC:  // LDMIA, STMIA
      t.cycles = BlockCycles(Bit(h, 11), Bits(h, 7, 0));
      break;
    case 0xD: {
      const unsigned condition = Bits(h, 11, 8);
      if (condition == 0xE) return Undefined();
      if (condition == 0xF) {
        t.cycles = 3;
        t.software_interrupt = true;
      } else {
        t.cycles = 3;  // taken 2S + 1N, not taken 1S
        t.condition = static_cast<std::uint8_t>(condition);
        t.branch_offset = static_cast<std::uint8_t>(h & 0xFF);
      }
      break;
    }
    case 0xE:
      if (Bit(h, 11)) return Undefined();  // BLX suffix
      t.cycles = 3;                        // B: 2S + 1N
      t.branch_to_self = h == 0xE7FE;
      break;
    case 0xF:
      // BL in two halves: the prefix 1S, the suffix 2S + 1N.
      t.cycles = Bit(h, 11) ? 3 : 1;
      break;
  }
  return t;
}

unsigned MultiplierCycles(std::uint32_t operand, MultiplyKind kind) {
  const bool ones_end_early = kind == MultiplyKind::kSigned;
  for (unsigned m = 1; m < 4; ++m) {
    const std::uint32_t top = operand >> (8 * m);
    const std::uint32_t all_ones = 0xFFFFFFFFu >> (8 * m);
    if (top == 0 || (ones_end_early && top == all_ones)) return m;
  }
  return 4;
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

bool MatchBusyWaitLoop(const std::uint16_t code[3], BusyWaitLoop &loop) {
  if ((code[0] & 0xF800) != 0x3000 || (code[0] & 0xFF) == 0) return false;  // adds rX, #step
  const unsigned counter = Bits(code[0], 10, 8);
  if ((code[1] & 0xFFC0) != 0x4280) return false;  // cmp
  const unsigned first = Bits(code[1], 2, 0), second = Bits(code[1], 5, 3);
  // Back over the three halves while counter < limit: blt after cmp counter, limit, or bgt
  // after cmp limit, counter (which way round is the compiler's choice).
  if (code[2] == 0xDBFC && first == counter) {
    loop = {counter, second, code[0] & 0xFFu};
    return true;
  }
  if (code[2] == 0xDCFC && second == counter) {
    loop = {counter, first, code[0] & 0xFFu};
    return true;
  }
  return false;
}

}  // namespace corvane::emu::core
