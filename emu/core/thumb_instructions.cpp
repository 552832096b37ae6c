// The Thumb instruction set: one handler per format, chosen once per address by the decoder.
// r_[15] reads as the instruction's address + 4.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "emu/core/arm7tdmi_timing.h"
#include "emu/core/alu.h"
#include "emu/core/arm7tdmi.h"
#include "emu/core/thumb_formats.h"

namespace corvane::emu::core {

namespace {

constexpr unsigned kPc = 15, kLr = 14, kSp = 13;

unsigned Field(std::uint32_t op, unsigned high, unsigned low) {
  return (op >> low) & ((1u << (high - low + 1)) - 1);
}
bool Bit(std::uint32_t op, unsigned bit) { return (op >> bit) & 1; }

unsigned Undefined(Arm7tdmi &c, const Decoded &) { return c.UndefinedTrap(); }

// lsls/lsrs/asrs rd, rs, #imm
template <unsigned kType>
unsigned ShiftImmediate(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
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
  const std::uint32_t operand = Bit(op, 10) ? Field(op, 8, 6) : c.r_[Field(op, 8, 6)];
  const std::uint32_t rs = c.r_[Field(op, 5, 3)];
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

// The head of `adds rX, #step; cmp rX, rY; blt head`: passes that would branch back and end
// before the limit are done in one step (5 cycles each), then this pass runs as usual.
unsigned BusyWaitHead(Arm7tdmi &c, const Decoded &d) {
  const unsigned counter_register = Field(d.op, 10, 8);
  const std::uint32_t step = d.op & 0xFF;
  const auto counter = static_cast<std::int32_t>(c.r_[counter_register]);
  const auto limit = static_cast<std::int32_t>(c.r_[d.extra]);
  const std::int64_t remaining = std::int64_t{limit} - counter;
  if (remaining > static_cast<std::int64_t>(step)) {
    const auto passes = static_cast<std::uint64_t>((remaining + step - 1) / step);
    std::uint64_t skip = c.SkippablePasses(kBusyWaitPassCycles);
    if (skip > passes - 1) skip = passes - 1;
    if (skip != 0) {
      c.r_[counter_register] =
          static_cast<std::uint32_t>(counter + static_cast<std::int64_t>(skip * step));
      c.CountSkipped(skip, kBusyWaitPassCycles, 3);
    }
  }
  return Immediate<2>(c, d);  // the loop's head is an adds
}

// The head of `ldr rA, [rB, #n]; tst rA, rC; bne head`, a wait on a status register: while
// the bus says the register will read the same, the passes that would read it busy are done
// in one step (each ends back here), then this pass runs as usual.
unsigned PollHead(Arm7tdmi &c, const Decoded &d);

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
    return d.cycles + MultiplierCycles(a, MultiplyKind::kSigned);
  } else {
    if (ThumbAlu<kOp>(c, a, b, result)) c.r_[rd] = result;
    return d.cycles;
  }
}

// add/cmp/mov with high registers, bx
template <unsigned kOp>
unsigned HighRegister(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const unsigned rd = (op & 7) | (Bit(op, 7) << 3);
  const std::uint32_t rs = c.r_[Field(op, 6, 3)];
  switch (kOp) {
    case 0: {
      const std::uint32_t result = c.r_[rd] + rs;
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
      c.BranchExchange(rs);
      break;
  }
  return d.cycles;
}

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
  if (c.aborted_) return d.cycles + c.FinishAbort();
  if (kKind >= kLdrSignedByte) c.r_[rd] = value;
  return d.cycles;
}

template <unsigned kKind>
unsigned RegisterOffset(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  return DoTransfer<kKind>(c, d, op & 7, c.r_[Field(op, 5, 3)] + c.r_[Field(op, 8, 6)]);
}

template <bool kByte, bool kLoad>
unsigned ImmediateOffset(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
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
constexpr Handler kShiftImmediate[3] = {ShiftImmediate<0>, ShiftImmediate<1>, ShiftImmediate<2>};
constexpr Handler kImmediate[4] = {Immediate<0>, Immediate<1>, Immediate<2>, Immediate<3>};
constexpr Handler kHighRegister[4] = {HighRegister<0>, HighRegister<1>, HighRegister<2>,
                                      HighRegister<3>};
constexpr Handler kImmediateOffset[4] = {ImmediateOffset<false, false>,
                                         ImmediateOffset<false, true>, ImmediateOffset<true, false>,
                                         ImmediateOffset<true, true>};

unsigned AddressFrom(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t op = d.op;
  const std::uint32_t base = Bit(op, 11) ? c.r_[kSp] : (c.r_[kPc] & ~2u);
  c.r_[Field(op, 10, 8)] = base + 4 * (op & 0xFF);
  return d.cycles;
}

unsigned AdjustSp(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t offset = 4 * (d.op & 0x7F);
  c.r_[kSp] = Bit(d.op, 7) ? c.r_[kSp] - offset : c.r_[kSp] + offset;
  return d.cycles;
}

unsigned Push(Arm7tdmi &c, const Decoded &d) {
  std::uint32_t list = d.op & 0xFF;
  if (Bit(d.op, 8)) list |= 1u << kLr;
  const unsigned span = list == 0 ? 16 : CountBits(list);
  if (list == 0) list = 1u << kPc;  // an empty list stores pc (as the ARM's STM does)
  std::uint32_t address = c.r_[kSp] - 4 * span;
  const std::uint32_t new_sp = address;
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    c.Store32(address & ~3u, r == kPc ? c.r_[kPc] + 2 : c.r_[r]);
    address += 4;
  }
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
  c.r_[kSp] = address + 4 * span;
  for (std::uint32_t rest = list; rest != 0; rest &= rest - 1) {
    const auto r = static_cast<unsigned>(__builtin_ctz(rest));
    const std::uint32_t value = c.Load32(address & ~3u);
    address += 4;
    if (c.aborted_) return d.cycles + c.FinishAbort();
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
    if (r == rb && r != first) value = written_back;
    c.Store32(address & ~3u, value);
    address += 4;
  }
  c.r_[rb] = written_back;
  if (c.aborted_) return d.cycles + c.FinishAbort();
  return d.cycles;
}

unsigned ConditionalBranch(Arm7tdmi &c, const Decoded &d) {
  if (!c.ConditionPasses(d.condition)) return 1;  // not taken: 1S
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int8_t>(d.op & 0xFF)) * 2;
  c.Branch(c.r_[kPc] + offset);
  return d.cycles;
}

unsigned SoftwareInterruptHandler(Arm7tdmi &c, const Decoded &d) {
  return d.cycles + c.SoftwareInterrupt();
}

unsigned UnconditionalBranch(Arm7tdmi &c, const Decoded &d) {
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(d.op << 21) >> 20);
  c.Branch(c.r_[kPc] + offset);
  if (d.flags & kSelfBranch) {
    const std::uint64_t skip = c.SkippablePasses(d.cycles);
    if (skip != 0) c.CountSkipped(skip, d.cycles, 1);
  }
  return d.cycles;
}

unsigned LinkPrefix(Arm7tdmi &c, const Decoded &d) {
  const auto offset = static_cast<std::uint32_t>(static_cast<std::int32_t>(d.op << 21) >> 9);
  c.r_[kLr] = c.r_[kPc] + offset;
  return d.cycles;
}

unsigned LinkSuffix(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t target = c.r_[kLr] + 2 * (d.op & 0x7FF);
  c.r_[kLr] = (c.insn_address_ + 2) | 1;
  c.Branch(target);
  return d.cycles;
}

// How a poll's second and third instructions decide to go round again, from the value read.
enum PollTest : unsigned {
  kPollWhileAnd,       // tst rA, rC; bne
  kPollWhileBit,       // lsls rA, rA, #s; bmi (extra: the bit, 31 - s)
  kPollWhileEqual,     // cmp rA, #imm; beq
  kPollWhileNotEqual,  // cmp rA, #imm; bne
};

bool PollGoesRound(const Arm7tdmi &c, std::uint32_t op2, unsigned test, std::uint32_t value) {
  switch (test) {
    case kPollWhileAnd:
      return (value & c.r_[Field(op2, 5, 3)]) != 0;
    case kPollWhileBit:
      return ((value << Field(op2, 10, 6)) >> 31) != 0;
    case kPollWhileEqual:
      return value == (op2 & 0xFF);
    default:
      return value != (op2 & 0xFF);
  }
}

unsigned PollHead(Arm7tdmi &c, const Decoded &d) {
  const std::uint32_t address = c.r_[Field(d.op, 5, 3)] + 4 * Field(d.op, 10, 6);
  const unsigned pass_cycles = d.extra >> 2;
  std::uint32_t value = 0;
  if (c.fast_forward() && (address & 3) == 0) {
    const std::uint64_t stable_until = c.ReadStableUntil(address, value);
    if (stable_until > c.cycles() && PollGoesRound(c, d.op >> 16, d.extra & 3, value)) {
      // Passes from this one on whose reads all come before the change.
      std::uint64_t skip = (stable_until - c.cycles() - 1) / pass_cycles + 1;
      skip = std::min(skip, c.SkippablePasses(pass_cycles));
      if (skip != 0) c.CountSkipped(skip, pass_cycles, 3);
    }
  }
  return ImmediateOffset<false, true>(c, d);
}

}  // namespace

void DecodeThumbInstruction(std::uint16_t op, const std::uint8_t *code, std::uint32_t room,
                            Decoded &d) {
  const InstructionTiming t = DecodeThumb(op);
  d.op = op;
  d.cycles = t.cycles;
  d.condition = t.condition;
  d.flags = static_cast<std::uint8_t>((t.writes_sp ? kWatchStack : 0) |
                                      (t.branch_to_self ? kSelfBranch : 0));
  if (t.undefined) {
    d.handler = Undefined;
    return;
  }
  switch (op >> 12) {
    case 0x0:
    case 0x1:
      d.handler = (op & 0x1800) == 0x1800 ? AddSubtract : kShiftImmediate[Field(op, 12, 11)];
      break;
    case 0x2:
    case 0x3: {
      d.handler = kImmediate[Field(op, 12, 11)];
      std::uint16_t halves[3] = {op, 0, 0};
      if (room >= 6) std::memcpy(halves, code, 6);
      BusyWaitLoop loop{};
      if (room >= 6 && MatchBusyWaitLoop(halves, loop)) {
        d.handler = BusyWaitHead;
        d.flags |= kBusyWait;
        d.extra = static_cast<std::uint8_t>(loop.limit_register);
      }
      break;
    }
    case 0x4:
      if ((op & 0xFC00) == 0x4000) {
        d.handler = kAlu[Field(op, 9, 6)];
      } else if ((op & 0xFC00) == 0x4400) {
        d.handler = kHighRegister[Field(op, 9, 8)];
      } else {
        d.handler = LoadLiteral;
      }
      break;
    case 0x5:
      d.handler = kRegisterOffset[Field(op, 11, 9)];
      break;
    case 0x6:
    case 0x7: {
      d.handler = kImmediateOffset[Field(op, 12, 11)];
      std::uint16_t halves[3] = {op, 0, 0};
      if (room >= 6) std::memcpy(halves, code, 6);
      // A poll of a status register: ldr rA, [rB, #n], a test of rA, a branch back.
      const unsigned ra = op & 7;
      const std::uint16_t test = halves[1], branch = halves[2];
      int kind = -1;
      if ((test & 0xFFC0) == 0x4200 && (test & 7) == ra && Field(test, 5, 3) != ra &&
          branch == 0xD1FC) {
        kind = kPollWhileAnd;
      } else if ((test & 0xF800) == 0x0000 && (test & 7) == ra && Field(test, 5, 3) == ra &&
                 Field(test, 10, 6) != 0 && branch == 0xD4FC) {
        kind = kPollWhileBit;
      } else if ((test & 0xF800) == 0x2800 && Field(test, 10, 8) == ra &&
                 (branch == 0xD0FC || branch == 0xD1FC)) {
        kind = branch == 0xD0FC ? kPollWhileEqual : kPollWhileNotEqual;
      }
      if (room >= 6 && (op & 0xF800) == 0x6800 && Field(op, 5, 3) != ra && kind >= 0) {
        const unsigned pass = DecodeThumb(halves[0]).cycles + DecodeThumb(halves[1]).cycles +
                              DecodeThumb(halves[2]).cycles;
        d.handler = PollHead;
        d.flags |= kPollLoop;
        d.op |= std::uint32_t{test} << 16;  // the test, for the handler
        d.extra = static_cast<std::uint8_t>(static_cast<unsigned>(kind) | (pass << 2));
      }
      break;
    }
    case 0x8:
      d.handler = Bit(op, 11) ? HalfwordOffset<true> : HalfwordOffset<false>;
      break;
    case 0x9:
      d.handler = Bit(op, 11) ? SpRelative<true> : SpRelative<false>;
      break;
    case 0xA:
      d.handler = AddressFrom;
      break;
    case 0xB:
      if ((op & 0xFF00) == 0xB000) {
        d.handler = AdjustSp;
      } else {
        d.handler = Bit(op, 11) ? Pop : Push;
      }
      break;
    case 0xC:
      d.handler = BlockTransfer;
      break;
    case 0xD:
      d.handler = Field(op, 11, 8) == 0xF ? SoftwareInterruptHandler : ConditionalBranch;
      break;
    case 0xE:
      d.handler = UnconditionalBranch;
      break;
    default:
      d.handler = Bit(op, 11) ? LinkSuffix : LinkPrefix;
      break;
  }
}

}  // namespace corvane::emu::core
