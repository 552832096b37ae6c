// The ARM instruction set: one handler per class, chosen once per address by the decoder.
// r_[15] reads as the instruction's address + 8 (+ 12 where the ARM7TDMI reads it a cycle
// later: a register-specified shift's operands, a stored pc).
#include <cstdint>

#include "emu/core/alu.h"
#include "emu/core/arm7tdmi.h"
#include "emu/core/arm7tdmi_timing.h"

namespace corvane::emu::core {

namespace {

constexpr unsigned kPc = 15, kLr = 14;

// Both bounds are inclusive, so Field(op, 15, 12) is four bits wide. The width must stay below 32,
// because shifting 1u by 32 is undefined.
unsigned Field(std::uint32_t op, unsigned high, unsigned low) {
  return (op >> low) & ((1u << (high - low + 1)) - 1);
}
bool Bit(std::uint32_t op, unsigned bit) { return (op >> bit) & 1; }

unsigned Undefined(Arm7tdmi &c, const Decoded &) { return c.UndefinedTrap(); }

// --- data processing ---

unsigned DataProcessing(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // Starts as the current C flag, so a logical operation whose immediate is not rotated writes
  // back the C it found.
  std::uint8_t carry = c.c_;
  std::uint32_t operand2;
  const bool register_shift = !Bit(op, 25) && Bit(op, 4);
  if (Bit(op, 25)) {
    const unsigned rotate = 2 * Field(op, 11, 8);
    operand2 = RotateRight(op & 0xFF, rotate);
    // The last bit rotated out lands in bit 31. The immediate 0x02 with a rotate field of 1 turns
    // right by 2 into 0x80000000, so the carry is 1.
    if (rotate != 0) carry = static_cast<std::uint8_t>(operand2 >> 31);
  } else {
    const unsigned rm = op & 15;
    std::uint32_t value = c.r_[rm];
    if (register_shift) {
      if (rm == kPc) value += 4;
      operand2 = ShiftByRegister(value, Field(op, 6, 5), c.r_[Field(op, 11, 8)] & 0xFF, carry);
    } else {
      operand2 = ShiftByImmediate(value, Field(op, 6, 5), Field(op, 11, 7), carry);
    }
  }
  const unsigned rn_index = Field(op, 19, 16);
  std::uint32_t rn = c.r_[rn_index];
  if (register_shift && rn_index == kPc) rn += 4;
  const unsigned rd = Field(op, 15, 12);
  const bool s = Bit(op, 20);
  const bool flags = s && rd != kPc;  // S with pc as Rd returns from the exception instead

  std::uint32_t result = 0;
  bool write = true;
  // Marks the operations whose flags are set after the switch, from the result and the shifter's
  // carry, with V left alone. The arithmetic ones set theirs through AddWithFlags and SubWithFlags
  // inside the switch.
  bool logical = false;
  switch (Field(op, 24, 21)) {
    case 0x0:
      result = rn & operand2;
      logical = true;
      break;
    case 0x1:
      result = rn ^ operand2;
      logical = true;
      break;
    case 0x2:
      result = flags ? SubWithFlags(c, rn, operand2, 1) : rn - operand2;
      break;
    case 0x3:
      result = flags ? SubWithFlags(c, operand2, rn, 1) : operand2 - rn;
      break;
    case 0x4:
      result = flags ? AddWithFlags(c, rn, operand2, 0) : rn + operand2;
      break;
    case 0x5:
      result = flags ? AddWithFlags(c, rn, operand2, c.c_) : rn + operand2 + c.c_;
      break;
    case 0x6:
      // C works as an inverted borrow: 5 - 3 gives 2 with C set and 1 with C clear. The plain
      // subtractions pass 1 to SubWithFlags for the same reason, meaning no borrow.
      result = flags ? SubWithFlags(c, rn, operand2, c.c_) : rn - operand2 - (1u - c.c_);
      break;
    case 0x7:
      result = flags ? SubWithFlags(c, operand2, rn, c.c_) : operand2 - rn - (1u - c.c_);
      break;
    case 0x8:
      result = rn & operand2;
      logical = true;
      write = false;
      break;
    case 0x9:
      result = rn ^ operand2;
      logical = true;
      write = false;
      break;
    case 0xA:
      // The four compares use the flag helpers without testing `flags`, because
      // DecodeDataProcessing turns a compare without the S bit into an undefined instruction
      // before it can reach this handler.
      SubWithFlags(c, rn, operand2, 1);
      write = false;
      break;
    case 0xB:
      AddWithFlags(c, rn, operand2, 0);
      write = false;
      break;
    case 0xC:
      result = rn | operand2;
      logical = true;
      break;
    case 0xD:
      result = operand2;
      logical = true;
      break;
    case 0xE:
      result = rn & ~operand2;
      logical = true;
      break;
    default:
      result = ~operand2;
      logical = true;
      break;
  }
  if (!write) {
    // With S and an Rd of pc (a field that should be zero) the ARM7TDMI copies the SPSR
    // into the CPSR, as the other S-suffixed writes to pc do, but does not branch. A mode
    // without an SPSR keeps the compare's flags.
    if (rd == kPc && c.ReturnFromException()) return d.cycles;
    // Compares always set the flags (any other Rd is ignored).
    if (logical) {
      c.SetNz(result);
      c.c_ = carry;
    }
    return d.cycles;
  }
  if (logical && flags) {
    c.SetNz(result);
    c.c_ = carry;
  }
  if (rd == kPc) {
    // The CPSR is restored before the branch, so Branch runs in the state being returned to. The
    // target is already in `result`, so a change of register bank cannot alter it.
    if (s) c.ReturnFromException();
    c.Branch(result);
  } else {
    c.r_[rd] = result;
  }
  return d.cycles;
}

// --- PSR transfers ---

unsigned Mrs(Arm7tdmi &c, const Decoded &d) {
  const unsigned rd = Field(d.op, 15, 12);
  if (rd != kPc) c.r_[rd] = Bit(d.op, 22) ? c.spsr() : c.cpsr();
  return d.cycles;
}

unsigned Msr(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const std::uint32_t value =
      Bit(op, 25) ? RotateRight(op & 0xFF, 2 * Field(op, 11, 8)) : c.r_[op & 15];
  // Each of bits 16 to 19 opens one byte of the status register. With bits 16 and 19 set the mask
  // is 0xFF0000FF, the flags and control bytes.
  std::uint32_t mask = 0;
  if (Bit(op, 16)) mask |= 0x000000FF;
  if (Bit(op, 17)) mask |= 0x0000FF00;
  if (Bit(op, 18)) mask |= 0x00FF0000;
  if (Bit(op, 19)) mask |= 0xFF000000;
  if (Bit(op, 22)) {
    // User and System mode have no SPSR, so there the write is dropped.
    if (c.mode() != Mode::kUser && c.mode() != Mode::kSystem)
      c.set_spsr((c.spsr() & ~mask) | (value & mask));
  } else {
    // Only the four condition flags and the control byte can reach the CPSR: a mask of 0xFFFFFFFF
    // is cut down to 0xF00000FF.
    c.WriteCpsrFromInstruction(value, mask & 0xF00000FF);
  }
  return d.cycles;
}

// --- multiplies ---

unsigned Multiply(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // Copied before Rd is written, since Rd may be the same register and the cycle count at the end
  // needs the operand as it was. The low 32 bits of a product are the same for signed and unsigned
  // operands, so one multiplication serves both.
  const std::uint32_t rs = c.r_[Field(op, 11, 8)];
  std::uint32_t result = c.r_[op & 15] * rs;
  if (Bit(op, 21)) result += c.r_[Field(op, 15, 12)];
  const unsigned rd = Field(op, 19, 16);
  if (rd != kPc) c.r_[rd] = result;
  if (Bit(op, 20)) c.SetNz(result);  // C and V unchanged
  return d.cycles + MultiplierCycles(rs, MultiplyKind::kSigned);
}

unsigned MultiplyLong(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const bool is_signed = Bit(op, 22);
  const std::uint32_t rs = c.r_[Field(op, 11, 8)];
  const std::uint32_t rm = c.r_[op & 15];
  const unsigned lo = Field(op, 15, 12), hi = Field(op, 19, 16);
  // Operands are widened to 64 bits before multiplying, which is where the signed and unsigned
  // forms part. For 0xFFFFFFFF times 2 the signed high word is 0xFFFFFFFF and the unsigned one is
  // 1, with 0xFFFFFFFE as the low word of both.
  std::uint64_t result =
      is_signed ? static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(rm)} *
                                             static_cast<std::int32_t>(rs))
                : std::uint64_t{rm} * rs;
  // The accumulator is read as hi:lo, and this must happen before either register is overwritten
  // below.
  if (Bit(op, 21)) result += (std::uint64_t{c.r_[hi]} << 32) | c.r_[lo];
  if (lo != kPc) c.r_[lo] = static_cast<std::uint32_t>(result);
  if (hi != kPc) c.r_[hi] = static_cast<std::uint32_t>(result >> 32);
  if (Bit(op, 20)) {
    // N and Z describe the whole 64-bit result: 0x100000000 has a low word of zero, yet Z is
    // clear.
    c.n_ = static_cast<std::uint8_t>(result >> 63);
    c.z_ = result == 0;
  }
  return d.cycles +
         MultiplierCycles(rs, is_signed ? MultiplyKind::kSigned : MultiplyKind::kUnsigned);
}

unsigned Swap(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const std::uint32_t address = c.r_[Field(op, 19, 16)];
  // Read before the load's result is written, so a swap with the same register as source and
  // destination stores the old value. The store runs only if the load did not abort, and Rd
  // changes only if neither access did.
  const std::uint32_t source = c.r_[op & 15];
  const unsigned rd = Field(op, 15, 12);
  std::uint32_t loaded;
  if (Bit(op, 22)) {
    loaded = c.Load8(address);
    if (!c.aborted_) c.Store8(address, source);
  } else {
    // The load gets the unaligned address, whose low two bits LoadWordRotated needs for the
    // rotation, while the store below clears them.
    loaded = LoadWordRotated(c, address);
    if (!c.aborted_) c.Store32(address & ~3u, source);
  }
  if (c.aborted_) return d.cycles + c.FinishAbort();
  if (rd != kPc) c.r_[rd] = loaded;
  return d.cycles;
}

// --- single transfers ---

std::uint32_t StoredValue(const Arm7tdmi &c, unsigned rd) {
  return rd == kPc ? c.r_[kPc] + 4 : c.r_[rd];
}

void LoadInto(Arm7tdmi &c, unsigned rd, std::uint32_t value) {
  if (rd == kPc) {
    c.Branch(value);  // ARMv4T: bit 0 does not select Thumb
  } else {
    c.r_[rd] = value;
  }
}

unsigned SingleTransfer(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  std::uint32_t offset;
  if (Bit(op, 25)) {
    // The shift takes the carry because a rotate by the encoded amount 0 goes through it. This is
    // a local copy that is then dropped, since a transfer leaves the flags alone.
    std::uint8_t carry = c.c_;
    offset = ShiftByImmediate(c.r_[op & 15], Field(op, 6, 5), Field(op, 11, 7), carry);
  } else {
    offset = op & 0xFFF;
  }
  const unsigned rn = Field(op, 19, 16), rd = Field(op, 15, 12);
  const std::uint32_t base = c.r_[rn];
  const std::uint32_t indexed = Bit(op, 23) ? base + offset : base - offset;
  const bool pre = Bit(op, 24);
  const std::uint32_t address = pre ? indexed : base;
  // Post-indexing writes the base back whatever bit 21 says. With a base of 0x100 and an offset of
  // 4 it accesses 0x100 and leaves 0x104 in Rn, whereas pre-indexing accesses 0x104 and updates Rn
  // only if bit 21 is set.
  const bool write_back = (!pre || Bit(op, 21)) && rn != kPc;
  if (Bit(op, 20)) {
    const std::uint32_t value = Bit(op, 22) ? c.Load8(address) : LoadWordRotated(c, address);
    // The base is written back before the loaded value, so the loaded value wins when Rd and Rn
    // are the same. On an abort the base has still moved but Rd is not loaded.
    if (write_back) c.r_[rn] = indexed;
    if (c.aborted_) return d.cycles + c.FinishAbort();
    LoadInto(c, rd, value);
  } else {
    // Taken before the write-back, so storing the base register itself stores its old value.
    const std::uint32_t value = StoredValue(c, rd);
    if (Bit(op, 22)) {
      c.Store8(address, value);
    } else {
      c.Store32(address & ~3u, value);
    }
    if (write_back) c.r_[rn] = indexed;
    if (c.aborted_) return d.cycles + c.FinishAbort();
  }
  return d.cycles;
}

unsigned HalfwordTransfer(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // The immediate offset is split into two nibbles around the opcode bits: 1 in bits 11 to 8 and 4
  // in bits 3 to 0 give 0x14.
  const std::uint32_t offset = Bit(op, 22) ? (Field(op, 11, 8) << 4) | (op & 15) : c.r_[op & 15];
  const unsigned rn = Field(op, 19, 16), rd = Field(op, 15, 12);
  const std::uint32_t base = c.r_[rn];
  const std::uint32_t indexed = Bit(op, 23) ? base + offset : base - offset;
  const bool pre = Bit(op, 24);
  const std::uint32_t address = pre ? indexed : base;
  const bool write_back = (!pre || Bit(op, 21)) && rn != kPc;
  if (Bit(op, 20)) {
    std::uint32_t value;
    switch (Field(op, 6, 5)) {
      case 1:
        value = LoadHalfRotated(c, address);
        break;
      case 2:
        value = LoadSignedByte(c, address);
        break;
      // Only 3 arrives here, because the decoder rejects 0. It also rejects stores with 2 or 3,
      // which is why the store path below handles nothing but a halfword.
      default:
        value = LoadSignedHalf(c, address);
        break;
    }
    if (write_back) c.r_[rn] = indexed;
    if (c.aborted_) return d.cycles + c.FinishAbort();
    LoadInto(c, rd, value);
  } else {
    c.Store16(address & ~1u, StoredValue(c, rd));
    if (write_back) c.r_[rn] = indexed;
    if (c.aborted_) return d.cycles + c.FinishAbort();
  }
  return d.cycles;
}

// --- block transfers ---

unsigned BlockTransfer(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const unsigned rn = Field(op, 19, 16);
  std::uint32_t list = op & 0xFFFF;
  // An empty list moves pc alone and steps the base as sixteen registers would.
  const unsigned span = list == 0 ? 16 : CountBits(list);
  if (list == 0) list = 1u << kPc;
  const std::uint32_t base = c.r_[rn];
  const bool up = Bit(op, 23), pre = Bit(op, 24);
  const std::uint32_t written_back = up ? base + 4 * span : base - 4 * span;
  // Registers go to rising addresses from the lowest register up, in descending modes too, so only
  // the start differs. For three registers and a base of 0x1000 the start is 0x1000 for IA, 0x1004
  // for IB, 0xFF8 for DA and 0xFF4 for DB.
  std::uint32_t address = up ? base : written_back;
  if (pre == up) address += 4;  // IB, DA
  address &= ~3u;
  // Bit 22 has two meanings. In a load whose list holds pc it restores the CPSR at the end, and in
  // every other case it selects the User mode registers.
  const bool user_bank = Bit(op, 22) && !(Bit(op, 20) && (list & (1u << kPc)));
  const bool write_back = Bit(op, 21) && rn != kPc;

  if (Bit(op, 20)) {
    // Done before the loads, so that a base register that is also in the list ends up with its
    // loaded value.
    if (write_back) c.r_[rn] = written_back;
    // Held back until the loop is over, so the branch is taken only once every load has succeeded.
    std::uint32_t pc_value = 0;
    for (unsigned r = 0; r < 16 && !c.aborted_; ++r) {
      if (!(list & (1u << r))) continue;
      const std::uint32_t value = c.Load32(address);
      address += 4;
      if (c.aborted_) break;
      if (r == kPc) {
        pc_value = value;
      } else if (user_bank) {
        c.SetUserReg(r, value);
      } else {
        c.r_[r] = value;
      }
    }
    if (c.aborted_) return d.cycles + c.FinishAbort();
    if (list & (1u << kPc)) {
      // The mode may change here, so this has to follow the loop: the loaded registers belong to
      // the bank of the mode that ran the instruction.
      if (Bit(op, 22)) c.ReturnFromException();
      c.Branch(pc_value);
    }
    return d.cycles;
  }

  // The list cannot be zero here, as an empty one became pc alone above. That matters because
  // __builtin_ctz(0) is undefined.
  const unsigned first = static_cast<unsigned>(__builtin_ctz(list));
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    std::uint32_t value;
    if (r == kPc) {
      value = c.r_[kPc] + 4;
    } else if (r == rn && write_back && r != first) {
      value = written_back;  // the base was already written back by the second cycle
    } else {
      value = user_bank ? c.UserReg(r) : c.r_[r];
    }
    c.Store32(address, value);
    address += 4;
  }
  if (write_back) c.r_[rn] = written_back;
  if (c.aborted_) return d.cycles + c.FinishAbort();
  return d.cycles;
}

// --- branches and traps ---

unsigned BranchHandler(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  if (Bit(op, 24)) c.r_[kLr] = c.insn_address_ + 4;
  // The left shift drops the condition and opcode bits, and the arithmetic right shift extends the
  // sign and leaves the offset times 4. The field 0xFFFFFE becomes -8, which cancels the 8 that
  // r_[15] is ahead and so branches to itself.
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(op << 8) >> 6);
  c.Branch(c.r_[kPc] + offset);
  if (d.flags & kSelfBranch) {
    // A branch to itself repeats without other effect, so the passes that SkippablePasses allows
    // are counted in one go, each at the cost of d.cycles, instead of being executed.
    const std::uint64_t skip = c.SkippablePasses(d.cycles);
    if (skip != 0) c.CountSkipped(skip, d.cycles, 1);
  }
  return d.cycles;
}

unsigned BranchExchangeHandler(Arm7tdmi &c, const Decoded &d) {
  c.BranchExchange(c.r_[d.op & 15]);
  return d.cycles;
}

unsigned SoftwareInterruptHandler(Arm7tdmi &c, const Decoded &) { return c.SoftwareInterrupt(); }

// --- the decoder: each class's handler and its cost ---

constexpr unsigned kSp = 13;

// Handler and timing come from the same decoding decision, so a new encoding has to supply both.
// DecodeArm hands out the timing alone, and DecodeArmInstruction uses the pair.
struct ArmDecoding {
  Handler handler;
  InstructionTiming timing;
};

ArmDecoding UndefinedArm() {
  InstructionTiming t;  // the trap is taken whatever the condition field
  t.undefined = true;
  t.cycles = Cost::kUndefinedTrap;
  t.fetches = Cost::kRefillFetches;
  return {Undefined, t};
}

// An instruction that refills the pipeline.
InstructionTiming Refilling(unsigned cycles) {
  InstructionTiming t;
  t.cycles = static_cast<std::uint8_t>(cycles);
  t.fetches = Cost::kRefillFetches;
  return t;
}

// Rd matters only for loads: storing pc does not refill the pipeline and costs the same as storing
// any other register.
InstructionTiming Transfer(bool load, unsigned rd) {
  InstructionTiming t;
  t.accesses = 1;
  if (!load) {
    t.cycles = Cost::kStore;
  } else if (rd == kPc) {
    t.cycles = Cost::kLoadPc;
    t.fetches = Cost::kRefillFetches;
  } else {
    t.cycles = Cost::kLoad;
  }
  return t;
}

// n counts every register moved; an empty list moves one word.
InstructionTiming BlockMove(bool load, std::uint32_t list) {
  const unsigned n = list == 0 ? 1 : CountBits(list);
  // Loading r0, r1 and pc gives n = 3 and 7 cycles: three fetches, three data accesses and one
  // internal cycle.
  const bool pc = load && Bit(list, kPc);
  InstructionTiming t = pc ? Refilling(Cost::LoadMultiple(n, true)) : InstructionTiming{};
  if (!pc)
    t.cycles =
        static_cast<std::uint8_t>(load ? Cost::LoadMultiple(n, false) : Cost::StoreMultiple(n));
  t.accesses = static_cast<std::uint8_t>(n);
  return t;
}

ArmDecoding DecodeDataProcessing(std::uint32_t w) {
  const unsigned opcode = Field(w, 24, 21);
  const bool sets_flags = Bit(w, 20);
  const bool compare = opcode >= 8 && opcode <= 11;
  if (compare && !sets_flags) {  // the MRS/MSR/BX space, handled before
    ArmDecoding undefined = UndefinedArm();
    undefined.timing.condition =
        static_cast<std::uint8_t>(Field(w, 31, 28));  // as the table gives it
    return undefined;
  }
  const unsigned rd = Field(w, 15, 12);
  const bool register_shift = !Bit(w, 25) && Bit(w, 4);
  InstructionTiming t;
  // The extras add up: an ADD into pc with a register-specified shift costs 1 + 1 + 2 = 4 cycles,
  // three of them fetches.
  t.cycles = static_cast<std::uint8_t>(Cost::kAlu + (register_shift ? Cost::kRegisterShift : 0));
  if (!compare && rd == kPc) {
    t.cycles = static_cast<std::uint8_t>(t.cycles + Cost::kRefill);
    t.fetches = Cost::kRefillFetches;
    t.writes_cpsr = sets_flags;
  }
  // A compare with Rd = pc copies the SPSR into the CPSR without a branch: 1S still.
  if (compare && rd == kPc) t.writes_cpsr = true;
  t.writes_sp = !compare && rd == kSp;
  return {DataProcessing, t};
}

ArmDecoding DecodeMultiply(std::uint32_t w, bool long_multiply) {
  InstructionTiming t;
  // Bit 22 selects signed only in the long forms; the short ones use signed early termination.
  // This choice must match the kind that Multiply and MultiplyLong pass to MultiplierCycles.
  t.multiply = long_multiply && !Bit(w, 22) ? MultiplyKind::kUnsigned : MultiplyKind::kSigned;
  t.multiplier_register = static_cast<std::uint8_t>(Field(w, 11, 8));
  // Leaves out the multiplier's own cycles, which the handler adds from the register's value at
  // run time. An MLA gives 2 here and returns 3 to 6 at zero wait states.
  t.cycles = static_cast<std::uint8_t>(Cost::Multiply(Bit(w, 21), long_multiply));
  return {long_multiply ? MultiplyLong : Multiply, t};
}

// Whether a transfer writes sp: a load into it, or its base written back.
bool TransferWritesSp(std::uint32_t w, bool load) {
  return (load && Field(w, 15, 12) == kSp) ||
         (Field(w, 19, 16) == kSp && (!Bit(w, 24) || Bit(w, 21)));
}

// The order of the tests matters, because the narrow patterns lie inside the broad ones. BX r1,
// 0xE12FFF11, also has bits 27 and 26 clear, and DecodeDataProcessing would see a compare without
// S and call it undefined. The masks leave out the top four bits, which DecodeArmOp deals with.
ArmDecoding DecodeUnconditioned(std::uint32_t w) {
  if ((w & 0x0FFFFFF0) == 0x012FFF10) return {BranchExchangeHandler, Refilling(Cost::kBranch)};
  if ((w & 0x0FFFFFF0) == 0x012FFF30 ||  // BLX register
      (w & 0x0FFF0FF0) == 0x016F0F10 ||  // CLZ
      (w & 0x0FF000F0) == 0x01200070 ||  // BKPT
      (w & 0x0F900FF0) == 0x01000050 ||  // QADD, QSUB ...
      (w & 0x0F900090) == 0x01000080) {  // SMLAxy, SMULxy ...
    return UndefinedArm();
  }
  // The mask ignores bits 20 and 21, the flag-setting and accumulate choices; the long form's mask
  // also ignores bit 22, its signedness.
  if ((w & 0x0FC000F0) == 0x00000090) return DecodeMultiply(w, false);
  if ((w & 0x0F8000F0) == 0x00800090) return DecodeMultiply(w, true);
  if ((w & 0x0FB00FF0) == 0x01000090) {
    InstructionTiming t;
    t.cycles = Cost::kSwap;
    t.accesses = 2;
    return {Swap, t};
  }
  // Multiplies and swaps match this pattern too, with bits 6 and 5 clear, so they must be picked
  // out first or the `sh == 0` test would reject them.
  if ((w & 0x0E000090) == 0x00000090) {  // halfword and signed transfers
    const bool load = Bit(w, 20);
    const unsigned sh = Field(w, 6, 5);
    if (sh == 0) return UndefinedArm();           // the later architectures' additions
    if (!load && sh >= 2) return UndefinedArm();  // LDRD, STRD
    InstructionTiming t = Transfer(load, Field(w, 15, 12));
    t.writes_sp = TransferWritesSp(w, load);
    return {HalfwordTransfer, t};
  }
  if ((w & 0x0FBF0FFF) == 0x010F0000) return {Mrs, InstructionTiming{}};
  if ((w & 0x0FB0FFF0) == 0x0120F000 || (w & 0x0FB0F000) == 0x0320F000) {
    InstructionTiming t;
    t.writes_cpsr = true;
    return {Msr, t};
  }
  if (Field(w, 27, 26) == 0) return DecodeDataProcessing(w);
  if (Field(w, 27, 26) == 1) {
    // A register offset can be shifted only by an immediate amount, so bit 4 set is no valid
    // transfer.
    if (Bit(w, 25) && Bit(w, 4)) return UndefinedArm();
    const bool load = Bit(w, 20);
    InstructionTiming t = Transfer(load, Field(w, 15, 12));
    t.writes_sp = TransferWritesSp(w, load);
    return {SingleTransfer, t};
  }
  if (Field(w, 27, 25) == 4) {  // LDM, STM
    const bool load = Bit(w, 20);
    const std::uint32_t list = Field(w, 15, 0);
    InstructionTiming t = BlockMove(load, list);
    t.writes_sp = (Field(w, 19, 16) == kSp && Bit(w, 21)) || (load && Bit(list, kSp));
    t.writes_cpsr = load && Bit(w, 22) && Bit(list, kPc);
    return {BlockTransfer, t};
  }
  if (Field(w, 27, 25) == 5) {  // B, BL
    InstructionTiming t = Refilling(Cost::kBranch);
    // A condition other than always, or the link bit, rules out the skipping in BranchHandler.
    t.branch_to_self =
        Field(w, 31, 28) == kConditionAlways && !Bit(w, 24) && Field(w, 23, 0) == 0xFFFFFE;
    return {BranchHandler, t};
  }
  if (Field(w, 27, 24) == 0xF) {
    InstructionTiming t = Refilling(Cost::kSoftwareInterrupt);
    t.software_interrupt = true;
    return {SoftwareInterruptHandler, t};
  }
  // Coprocessor instructions: the ADuC7024 has no coprocessor to answer them.
  return UndefinedArm();
}

ArmDecoding DecodeArmOp(std::uint32_t w) {
  const auto condition = static_cast<std::uint8_t>(Field(w, 31, 28));
  // The ARMv5 unconditional space (BLX, PLD ...) does not exist on this core.
  if (condition == 0xF) return UndefinedArm();
  ArmDecoding decoding = DecodeUnconditioned(w);
  // Undefined encodings keep the condition they were given, normally kConditionAlways. The compare
  // without S carries its own field instead, which DecodeArmInstruction overrides.
  if (!decoding.timing.undefined) decoding.timing.condition = condition;
  return decoding;
}

}  // namespace

InstructionTiming DecodeArm(std::uint32_t instruction) { return DecodeArmOp(instruction).timing; }

void DecodeArmInstruction(std::uint32_t op, AccessCost code, Decoded &d) {
  const ArmDecoding decoding = DecodeArmOp(op);
  const InstructionTiming &t = decoding.timing;
  d.handler = decoding.handler;
  d.op = op;
  // The code region's wait states are folded into the stored cost, so a decoded entry holds only
  // for the `code` it was made with. With 2 wait states per word a branch costs 3 + 3 * 2 = 9.
  d.cycles = static_cast<std::uint8_t>(t.CyclesWith(code, false));
  // A skipped instruction still pays for one fetch: with the same 2 wait states it costs 1 + 2 =
  // 3.
  d.not_executed = static_cast<std::uint8_t>(Cost::kNotExecuted + code.Of(4));
  d.condition = t.undefined ? kConditionAlways : t.condition;
  d.flags = static_cast<std::uint8_t>((t.writes_sp ? kWatchStack : 0) |
                                      (t.branch_to_self ? kSelfBranch : 0));
}

}  // namespace corvane::emu::core
