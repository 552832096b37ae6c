// The Thumb instruction set: one handler per format, chosen once per address by the decoder.
// r_[15] reads as the instruction's address + 4.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emu/core/alu.h"
#include "emu/core/arm7tdmi.h"
#include "emu/core/arm7tdmi_timing.h"
#include "emu/core/thumb_formats.h"

namespace corvane::emu::core {

namespace {

// Runs Thumb code on an `Arm7tdmi`. DecodeThumbOp maps an opcode to a handler and its timing, and
// DecodeThumbInstruction folds both into a `Decoded` record. The handler later takes its operands
// from that record's `op`, changes registers and flags in `c`, and returns the cycles spent.
// Handlers that touch memory test `c.aborted_` after an access, before a loaded value reaches a
// register, and then add what FinishAbort returns. Cost and behaviour are chosen side by side, so
// a change to a handler's register list or branching must be matched in the decoder.
constexpr unsigned kPc = 15, kLr = 14, kSp = 13;

// Bits high down to low, both included: Field(0x0088, 10, 6) is 0x88 >> 6 = 2, masked with 0x1F.
// The width must stay below 32, or the shift of 1u is undefined.
unsigned Field(std::uint32_t op, unsigned high, unsigned low) {
  return (op >> low) & ((1u << (high - low + 1)) - 1);
}
bool Bit(std::uint32_t op, unsigned bit) { return (op >> bit) & 1; }

unsigned Undefined(Arm7tdmi &c, const Decoded &) { return c.UndefinedTrap(); }

// lsls/lsrs/asrs rd, rs, #imm
template <unsigned kType>
unsigned ShiftImmediate(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // The shift works on a copy of the carry that starts as the current flag, because LSL #0 must
  // leave C unchanged.
  std::uint8_t carry = c.c_;
  const std::uint32_t result =
      ShiftByImmediate(c.r_[Field(op, 5, 3)], kType, Field(op, 10, 6), carry);
  c.r_[op & 7] = result;
  c.SetNz(result);
  c.c_ = carry;
  return d.cycles;
}

// adds/subs rd, rs, rn or #imm3
unsigned AddSubtract(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // The same three bits are either a number from 0 to 7 or a register. 0x1C48 has bit 10 set, bit
  // 9 clear and 1 in bits 8 to 6, so it is adds r0, r1, #1.
  const std::uint32_t operand = Bit(op, 10) ? Field(op, 8, 6) : c.r_[Field(op, 8, 6)];
  const std::uint32_t rs = c.r_[Field(op, 5, 3)];
  // The last argument is the carry going in: 1 for a subtraction means no borrow, 0 for an
  // addition means nothing extra. ADC and SBC pass the C flag there instead.
  c.r_[op & 7] = Bit(op, 9) ? SubWithFlags(c, rs, operand, 1) : AddWithFlags(c, rs, operand, 0);
  return d.cycles;
}

// movs/cmp/adds/subs rd, #imm8; adds with the Delay loop's shape may skip whole passes.
template <unsigned kOp>
unsigned Immediate(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const unsigned rd = Field(op, 10, 8);
  const std::uint32_t imm = op & 0xFF;
  switch (kOp) {
    case 0:
      c.r_[rd] = imm;
      c.SetNz(imm);
      break;
    case 1:
      // CMP keeps only the flags; the difference is dropped and rd stays as it was.
      SubWithFlags(c, c.r_[rd], imm, 1);
      break;
    case 2:
      c.r_[rd] = AddWithFlags(c, c.r_[rd], imm, 0);
      break;
    default:
      c.r_[rd] = SubWithFlags(c, c.r_[rd], imm, 1);
      break;
  }
  return d.cycles;
}

// Both operands are read before rd is written, so rd and rs may be the same register. MUL needs
// the `if constexpr` split because ThumbAlu refuses to compile for 0xD.
template <unsigned kOp>
unsigned Alu(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const unsigned rd = op & 7;
  const std::uint32_t a = c.r_[rd];
  const std::uint32_t b = c.r_[Field(op, 5, 3)];
  std::uint32_t result = 0;
  if constexpr (kOp == 0xD) {  // muls rd, rs: rd's old value ends the multiplier early
    result = a * b;
    c.r_[rd] = result;
    c.SetNz(result);
    // The extra cycles depend on the operand's value, so they cannot be in the decoded cost. They
    // come from `a`, since the register already holds the product.
    return d.cycles + MultiplierCycles(a, MultiplyKind::kSigned);
  } else {
    // A false return marks TST, CMP and CMN, where `result` must not reach rd.
    if (ThumbAlu<kOp>(c, a, b, result)) c.r_[rd] = result;
    return d.cycles;
  }
}

// add/cmp/mov with high registers, bx
template <unsigned kOp>
unsigned HighRegister(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // rd's top bit sits apart, in bit 7: 0x4685 gives 5 | 8 = 13, so it is mov sp, r0. rs has its
  // four bits together.
  const unsigned rd = (op & 7) | (Bit(op, 7) << 3);
  const std::uint32_t rs = c.r_[Field(op, 6, 3)];
  switch (kOp) {
    case 0: {
      const std::uint32_t result = c.r_[rd] + rs;
      // A result for pc has to go through Branch; storing it in r_[15] like any other register
      // would not be a jump.
      if (rd == kPc) {
        c.Branch(result);
      } else {
        c.r_[rd] = result;
      }
      break;
    }
    case 1:
      SubWithFlags(c, c.r_[rd], rs, 1);
      break;
    case 2:
      if (rd == kPc) {
        c.Branch(rs);
      } else {
        c.r_[rd] = rs;
      }
      break;
    default:
      // Unlike the pc writes above, BX lets bit 0 of the target choose between Thumb and ARM
      // state.
      c.BranchExchange(rs);
      break;
  }
  return d.cycles;
}

// The base is pc rounded down to a word. At address 0x102 pc reads 0x106, which becomes 0x104, so
// an offset field of 3 loads from 0x104 + 12 = 0x110.
unsigned LoadLiteral(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t address = (c.r_[kPc] & ~2u) + 4 * (d.op & 0xFF);
  const std::uint32_t value = c.Load32(address);
  if (c.aborted_) return d.cycles + c.FinishAbort();
  c.r_[Field(d.op, 10, 8)] = value;
  return d.cycles;
}

// Loads and stores with a register or immediate offset, halfwords, sp-relative.

template <unsigned kKind>
unsigned DoTransfer(Arm7tdmi &c, const Decoded &d, unsigned rd, std::uint32_t address) {
  std::uint32_t value = 0;
  switch (kKind) {
    case kStrWord:
      // Word and halfword stores drop the low address bits, so a word store to 0x1003 goes to
      // 0x1000. The load helpers get the full address, as the low bits decide how a misaligned
      // value is rotated.
      c.Store32(address & ~3u, c.r_[rd]);
      break;
    case kStrHalf:
      c.Store16(address & ~1u, c.r_[rd]);
      break;
    case kStrByte:
      c.Store8(address, c.r_[rd]);
      break;
    case kLdrSignedByte:
      value = LoadSignedByte(c, address);
      break;
    case kLdrWord:
      value = LoadWordRotated(c, address);
      break;
    case kLdrHalf:
      value = LoadHalfRotated(c, address);
      break;
    case kLdrByte:
      value = c.Load8(address);
      break;
    default:
      value = LoadSignedHalf(c, address);
      break;
  }
  // On an abort rd keeps its old value, because the handler leaves before the write below.
  if (c.aborted_) return d.cycles + c.FinishAbort();
  // Relies on the order of TransferKind: the three stores come first, and each kind from
  // kLdrSignedByte on is a load.
  if (kKind >= kLdrSignedByte) c.r_[rd] = value;
  return d.cycles;
}

// kKind is the opcode's bits 11 to 9 unchanged, so reordering TransferKind would change what
// instructions do.
template <unsigned kKind>
unsigned RegisterOffset(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  return DoTransfer<kKind>(c, d, op & 7, c.r_[Field(op, 5, 3)] + c.r_[Field(op, 8, 6)]);
}

template <bool kByte, bool kLoad>
unsigned ImmediateOffset(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  // The field counts units of the access size: up to 31 bytes, or 31 words = 124 bytes.
  const std::uint32_t offset = Field(op, 10, 6) * (kByte ? 1 : 4);
  constexpr unsigned kKind = kByte ? (kLoad ? kLdrByte : kStrByte) : (kLoad ? kLdrWord : kStrWord);
  return DoTransfer<kKind>(c, d, op & 7, c.r_[Field(op, 5, 3)] + offset);
}

template <bool kLoad>
unsigned HalfwordOffset(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  return DoTransfer < kLoad
             ? kLdrHalf
             : kStrHalf > (c, d, op & 7, c.r_[Field(op, 5, 3)] + 2 * Field(op, 10, 6));
}

template <bool kLoad>
unsigned SpRelative(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  return DoTransfer < kLoad ? kLdrWord
                            : kStrWord > (c, d, Field(op, 10, 8), c.r_[kSp] + 4 * (op & 0xFF));
}

// Expands the numbers 0 to 15 into one handler each, so that the table's index is the opcode's
// operation field. Entry 13 is the multiply.
template <unsigned... kN>
constexpr std::array<Handler, sizeof...(kN)> AluTable(std::integer_sequence<unsigned, kN...>) {
  return {Alu<kN>...};
}
template <unsigned... kN>
constexpr std::array<Handler, sizeof...(kN)> RegisterOffsetTable(
    std::integer_sequence<unsigned, kN...>) {
  return {RegisterOffset<kN>...};
}
constexpr auto kAlu = AluTable(std::make_integer_sequence<unsigned, 16>{});
constexpr auto kRegisterOffset = RegisterOffsetTable(std::make_integer_sequence<unsigned, 8>{});
// There is no fourth entry: the value 3 in bits 12 and 11 is add/subtract, which the decoder picks
// out before indexing here.
constexpr Handler kShiftImmediate[3] = {ShiftImmediate<0>, ShiftImmediate<1>, ShiftImmediate<2>};
constexpr Handler kImmediate[4] = {Immediate<0>, Immediate<1>, Immediate<2>, Immediate<3>};
constexpr Handler kHighRegister[4] = {HighRegister<0>, HighRegister<1>, HighRegister<2>,
                                      HighRegister<3>};
// Indexed by bits 12 and 11, byte then load, so entry 2 is the byte store.
constexpr Handler kImmediateOffset[4] = {ImmediateOffset<false, false>,
                                         ImmediateOffset<false, true>, ImmediateOffset<true, false>,
                                         ImmediateOffset<true, true>};

unsigned AddressFrom(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const std::uint32_t base = Bit(op, 11) ? c.r_[kSp] : (c.r_[kPc] & ~2u);
  c.r_[Field(op, 10, 8)] = base + 4 * (op & 0xFF);
  return d.cycles;
}

// Bit 7 is a sign and the low seven bits a count of words, so sp moves by at most 508 bytes either
// way. No flags change.
unsigned AdjustSp(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t offset = 4 * (d.op & 0x7F);
  c.r_[kSp] = Bit(d.op, 7) ? c.r_[kSp] - offset : c.r_[kSp] + offset;
  return d.cycles;
}

// The lowest register goes to the lowest address. With sp at 0x1000, push {r0, r4, lr} has span 3
// and starts at 0xFF4: r0 there, r4 at 0xFF8, lr at 0xFFC, and sp ends at 0xFF4.
unsigned Push(Arm7tdmi &c, const Decoded &d) {
  std::uint32_t list = d.op & 0xFF;
  if (Bit(d.op, 8)) list |= 1u << kLr;
  // An empty list moves sp by 16 words, 0x40 bytes, although just one word is stored.
  const unsigned span = list == 0 ? 16 : CountBits(list);
  if (list == 0) list = 1u << kPc;  // an empty list stores pc (as the ARM's STM does)
  std::uint32_t address = c.r_[kSp] - 4 * span;
  const std::uint32_t new_sp = address;
  // `rest &= rest - 1` clears the lowest set bit, so the loop visits registers in ascending order.
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    c.Store32(address & ~3u, r == kPc ? c.r_[kPc] + 2 : c.r_[r]);
    address += 4;
  }
  // Written before the abort is finished, so sp has moved even when a store failed.
  c.r_[kSp] = new_sp;
  if (c.aborted_) return d.cycles + c.FinishAbort();
  return d.cycles;
}

unsigned Pop(Arm7tdmi &c, const Decoded &d) {
  std::uint32_t list = d.op & 0xFF;
  if (Bit(d.op, 8)) list |= 1u << kPc;
  const unsigned span = list == 0 ? 16 : CountBits(list);
  if (list == 0) list = 1u << kPc;
  std::uint32_t address = c.r_[kSp];
  // sp moves before the loads, so an abort part-way leaves it at its final value. Registers loaded
  // before the abort keep their new values.
  c.r_[kSp] = address + 4 * span;
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    const std::uint32_t value = c.Load32(address & ~3u);
    address += 4;
    if (c.aborted_) return d.cycles + c.FinishAbort();
    // pc is the highest bit a list can hold, so the branch comes after the other registers are
    // loaded.
    if (r == kPc) {
      c.Branch(value);  // ARMv4T: a load into pc stays in Thumb state
    } else {
      c.r_[r] = value;
    }
  }
  return d.cycles;
}

unsigned BlockTransfer(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const unsigned rb = Field(op, 10, 8);
  std::uint32_t list = op & 0xFF;
  const unsigned span = list == 0 ? 16 : CountBits(list);
  if (list == 0) list = 1u << kPc;
  std::uint32_t address = c.r_[rb];
  const std::uint32_t written_back = address + 4 * span;
  if (Bit(op, 11)) {
    // This must precede the loop: for ldmia r1!, {r1} the loaded word has to be what remains in
    // r1.
    c.r_[rb] = written_back;  // a loaded base overrides the write-back
    for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
      const auto r = static_cast<unsigned>(__builtin_ctz(rest));
      const std::uint32_t value = c.Load32(address & ~3u);
      address += 4;
      if (c.aborted_) return d.cycles + c.FinishAbort();
      if (r == kPc) {
        c.Branch(value);
      } else {
        c.r_[r] = value;
      }
    }
    return d.cycles;
  }
  const unsigned first = static_cast<unsigned>(__builtin_ctz(list));
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    std::uint32_t value = r == kPc ? c.r_[kPc] + 2 : c.r_[r];
    // A base in the list is stored with its old value only when it is the lowest register. With r1
    // = 0x100, stmia r1!, {r1, r2} stores 0x100 for r1, while {r0, r1} stores 0x108.
    if (r == rb && r != first) value = written_back;
    c.Store32(address & ~3u, value);
    address += 4;
  }
  // Done after the loop, which still reads the old base from the register when it comes first.
  c.r_[rb] = written_back;
  if (c.aborted_) return d.cycles + c.FinishAbort();
  return d.cycles;
}

unsigned ConditionalBranch(Arm7tdmi &c, const Decoded &d) {
  if (!c.ConditionPasses(d.condition)) return d.not_executed;
  // The signed byte counts halfwords: 0xFE is -2, so -4 bytes, which cancels the 4 that pc reads
  // ahead and lands on the branch itself. The wrap of unsigned addition makes backward jumps work.
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int8_t>(d.op & 0xFF)) * 2;
  c.Branch(c.r_[kPc] + offset);
  return d.cycles;
}

unsigned SoftwareInterruptHandler(Arm7tdmi &c, const Decoded &) { return c.SoftwareInterrupt(); }

unsigned UnconditionalBranch(Arm7tdmi &c, const Decoded &d) {
  // Shifting left by 21 puts bit 10 in the sign position; shifting back by only 20 extends the
  // sign and doubles the offset. A field of 0x7FE gives -4.
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(d.op << 21) >> 20);
  c.Branch(c.r_[kPc] + offset);
  // A branch to itself repeats the same pass, so further passes are counted in bulk at one
  // instruction each. The pass being run is still paid for by the return value.
  if (d.flags & kSelfBranch) {
    const std::uint64_t skip = c.SkippablePasses(d.cycles);
    if (skip != 0) c.CountSkipped(skip, d.cycles, 1);
  }
  return d.cycles;
}

// First half of BL: the signed 11-bit field, times 4096, is added to pc and parked in lr for
// LinkSuffix. Code that runs between the halves must leave lr alone.
unsigned LinkPrefix(Arm7tdmi &c, const Decoded &d) {
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(d.op << 21) >> 9);
  c.r_[kLr] = c.r_[kPc] + offset;
  return d.cycles;
}

// The target must be taken from lr before lr gets the return address, whose bit 0 makes a later BX
// return to Thumb state. With a zero prefix at 0x8000, lr is 0x8004; a suffix field of 0x10 at
// 0x8002 jumps to 0x8024 and leaves 0x8005 in lr.
unsigned LinkSuffix(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t target = c.r_[kLr] + 2 * (d.op & 0x7FF);
  c.r_[kLr] = (c.insn_address_ + 2) | 1;
  c.Branch(target);
  return d.cycles;
}

// --- the decoder: each format's handler and its cost ---

struct ThumbDecoding {
  // Set on each path of the decoder, with Undefined for encodings that trap, so it can be called
  // without a null test.
  Handler handler;
  InstructionTiming timing;
};

// Both numbers are narrowed to eight bits, so a cost above 255 would wrap. Callers set the
// remaining fields where a format needs them.
InstructionTiming Costing(unsigned cycles, unsigned fetches = Cost::kFetches) {
  InstructionTiming t;
  t.cycles = static_cast<std::uint8_t>(cycles);
  t.fetches = static_cast<std::uint8_t>(fetches);
  return t;
}

ThumbDecoding UndefinedThumb() {
  InstructionTiming t = Costing(Cost::kUndefinedTrap, Cost::kRefillFetches);
  t.undefined = true;
  return {Undefined, t};
}

InstructionTiming Transfer(bool load) {
  InstructionTiming t = Costing(load ? Cost::kLoad : Cost::kStore);
  t.accesses = 1;
  return t;
}

// n counts every register moved; an empty list moves one word.
InstructionTiming BlockMove(bool load, std::uint32_t list) {
  const unsigned n = list == 0 ? 1 : CountBits(list);
  InstructionTiming t = load && Bit(list, kPc)
                            ? Costing(Cost::LoadMultiple(n, true), Cost::kRefillFetches)
                            : Costing(load ? Cost::LoadMultiple(n, false) : Cost::StoreMultiple(n));
  t.accesses = static_cast<std::uint8_t>(n);
  return t;
}

ThumbDecoding DecodeFormat4(std::uint16_t op) {
  if ((op & 0xFC00) == 0x4000) {  // ALU operations
    const unsigned alu = Field(op, 9, 6);
    if (alu == 2 || alu == 3 || alu == 4 || alu == 7) {
      return {kAlu[alu], Costing(Cost::kAlu + Cost::kRegisterShift)};  // shift by a register
    }
    InstructionTiming t = Costing(Cost::kAlu);
    if (alu == 13) {
      // MUL Rd, Rm is MULS Rd, Rm, Rd: Rd's old value is the multiplier operand.
      t.multiply = MultiplyKind::kSigned;
      t.multiplier_register = static_cast<std::uint8_t>(op & 7);
      // The cost without the operand-dependent part, which Alu<0xD> adds when it runs.
      t.cycles = static_cast<std::uint8_t>(Cost::Multiply(false, false));
    }
    return {kAlu[alu], t};
  }
  if ((op & 0xFC00) == 0x4400) {  // high-register operations and BX
    const unsigned kind = Field(op, 9, 8);
    const unsigned rd = (op & 7) | (Bit(op, 7) << 3);
    if (kind == 3) {
      if (Bit(op, 7)) return UndefinedThumb();  // BLX register
      return {kHighRegister[3], Costing(Cost::kBranch, Cost::kRefillFetches)};
    }
    // CMP (kind 1) writes no register, so naming pc or sp as its rd neither refills the pipeline
    // nor counts as a write to sp.
    InstructionTiming t = kind != 1 && rd == kPc
                              ? Costing(Cost::kAlu + Cost::kRefill, Cost::kRefillFetches)
                              : Costing(Cost::kAlu);
    t.writes_sp = kind != 1 && rd == kSp;
    return {kHighRegister[kind], t};
  }
  return {LoadLiteral, Transfer(true)};  // 0x48..0x4F: load from a pc-relative literal
}

ThumbDecoding DecodeThumbOp(std::uint16_t op) {
  switch (op >> 12) {
    case 0x0:
    case 0x1:
      return {(op & 0x1800) == 0x1800 ? AddSubtract : kShiftImmediate[Field(op, 12, 11)],
              Costing(Cost::kAlu)};
    case 0x2:
    case 0x3:  // move/compare/add/subtract an immediate
      return {kImmediate[Field(op, 12, 11)], Costing(Cost::kAlu)};
    case 0x4:
      return DecodeFormat4(op);
    case 0x5:  // register offset: STR, STRH, STRB store; the rest load
      return {kRegisterOffset[Field(op, 11, 9)], Transfer(Field(op, 11, 9) >= 3)};
    case 0x6:
    case 0x7:  // immediate offset
      return {kImmediateOffset[Field(op, 12, 11)], Transfer(Bit(op, 11))};
    case 0x8:
      return {Bit(op, 11) ? HalfwordOffset<true> : HalfwordOffset<false>, Transfer(Bit(op, 11))};
    case 0x9:
      return {Bit(op, 11) ? SpRelative<true> : SpRelative<false>, Transfer(Bit(op, 11))};
    case 0xA:  // address from pc or sp
      return {AddressFrom, Costing(Cost::kAlu)};
    case 0xB: {
      if ((op & 0xFF00) == 0xB000) {  // add an offset to sp
        InstructionTiming t = Costing(Cost::kAlu);
        t.writes_sp = true;
        return {AdjustSp, t};
      }
      // The mask leaves out bit 11 (pop or push) and bit 8 (the extra register), so 0xB4, 0xB5,
      // 0xBC and 0xBD pass as top bytes.
      if ((op & 0xF600) != 0xB400) return UndefinedThumb();  // BKPT, the later additions
      const bool pop = Bit(op, 11);
      std::uint32_t list = op & 0xFF;
      // Adds the same extra register as Push and Pop do, so that the cost counts it and a pop into
      // pc is charged for the refill.
      if (Bit(op, 8)) list |= pop ? (1u << kPc) : (1u << kLr);
      InstructionTiming t = BlockMove(pop, list);
      t.writes_sp = true;
      return {pop ? Pop : Push, t};
    }
    case 0xC:  // LDMIA, STMIA
      return {BlockTransfer, BlockMove(Bit(op, 11), op & 0xFF)};
    case 0xD: {
      const unsigned condition = Field(op, 11, 8);
      if (condition == 0xE) return UndefinedThumb();
      if (condition == 0xF) {
        InstructionTiming t = Costing(Cost::kSoftwareInterrupt, Cost::kRefillFetches);
        t.software_interrupt = true;
        return {SoftwareInterruptHandler, t};
      }
      // Its cost when taken; not taken, 1S.
      InstructionTiming t = Costing(Cost::kBranch, Cost::kRefillFetches);
      t.condition = static_cast<std::uint8_t>(condition);
      t.branch_offset = static_cast<std::uint8_t>(op & 0xFF);
      return {ConditionalBranch, t};
    }
    case 0xE: {
      if (Bit(op, 11)) return UndefinedThumb();  // BLX suffix
      InstructionTiming t = Costing(Cost::kBranch, Cost::kRefillFetches);
      // The offset field 0x7FE is -4 bytes, exactly undoing pc's lead of 4.
      t.branch_to_self = op == 0xE7FE;
      return {UnconditionalBranch, t};
    }
    default:  // BL in two halves
      return Bit(op, 11)
                 ? ThumbDecoding{LinkSuffix, Costing(Cost::kLinkSuffix, Cost::kRefillFetches)}
                 : ThumbDecoding{LinkPrefix, Costing(Cost::kLinkPrefix)};
  }
}

}  // namespace

// Gives the timing alone, from the same decoding that picks the handler, so both entry points
// agree on an instruction's cost.
InstructionTiming DecodeThumb(std::uint16_t instruction) {
  return DecodeThumbOp(instruction).timing;
}

// Fills the record a handler runs from. The cost of fetching from `code` is already inside the
// cycle counts, so a record holds only for memory with that access cost.
void DecodeThumbInstruction(std::uint16_t op, AccessCost code, Decoded &d) {
  const ThumbDecoding decoding = DecodeThumbOp(op);
  const InstructionTiming &t = decoding.timing;
  d.handler = decoding.handler;
  d.op = op;
  d.cycles = static_cast<std::uint8_t>(t.CyclesWith(code, true));
  // Set for every instruction, but among the handlers here only ConditionalBranch returns it, when
  // its condition fails.
  d.not_executed = static_cast<std::uint8_t>(Cost::kNotExecuted + code.Of(2));
  d.condition = t.condition;
  d.flags = static_cast<std::uint8_t>((t.writes_sp ? kWatchStack : 0) |
                                      (t.branch_to_self ? kSelfBranch : 0));
}

}  // namespace corvane::emu::core
