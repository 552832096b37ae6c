// Straight-line Thumb blocks: the ops that run a block's instructions one after another.
//
// Each op does its instruction with the operands taken out of the encoding when the block
// was built, adds its cycles and jumps straight into the next op's handler (a tail call:
// one indirect jump per handler, each predicted on its own, in place of one shared call in
// the run loop). The cycle count travels in a register from op to op and is stored into
// the core before each memory access (which the bus may see) and at the exit, so that one
// op's count does not wait for the last one's store. The run loop enters a block only when its
// worst-case cycles end before the limit, so no boundary falls inside it; what can still end it
// early is handled where it can happen:
// - a bus access may move the limit (RequestBoundary, RequestStop) or abort: the op that
//   made it checks and leaves at its own boundary;
// - a taken conditional branch leaves for its target;
// - the instructions that the general handlers run (the "fallback" ops: pc read or written,
//   block transfers, multiplies) leave when they went elsewhere or moved the limit.
// r15 is only set for the fallback ops, which read it; the specialised ops read the pc as
// a constant folded in at build time.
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

constexpr unsigned kSp = 13, kLr = 14, kPc = 15;

unsigned Field(std::uint32_t op, unsigned high, unsigned low) {
  return (op >> low) & ((1u << (high - low + 1)) - 1);
}

// Back to the run loop: the pc is not known before (a general op) or a boundary is due.
inline void Exit(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles, std::uint32_t next_pc) {
  c.SyncCycles(cycles);
  c.block_exit_pc_ = next_pc;
  c.block_done_ += op->done;
  c.block_exit_op_ = nullptr;
}

// On to the block at `next_pc` (still Thumb, in read-only memory): directly when this exit
// is linked to it, else through the run loop, which links it.
inline void Continue(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles, std::uint32_t next_pc) {
  c.block_done_ += op->done;
  if (const BlockOp *next = c.LinkedBlock(op, next_pc, cycles)) return next->run(c, next, cycles);
  c.SyncCycles(cycles);
  c.block_exit_pc_ = next_pc;
  c.block_exit_op_ = op;
}

// On to the next op; at -O2 a jump, and a block is short enough for the stack otherwise.
#define CORVANE_NEXT_OP(c, op) return op[1].run(c, op + 1, cycles)

void EndOfBlock(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  Continue(c, op, cycles, op->address);
}

// An instruction that its general handler runs, as the run loop would.
template <bool kLast>
void General(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const Decoded &d = *op->decoded;
  const std::uint32_t fall_through = op->address + 2;
  c.insn_address_ = op->address;
  c.r_[kPc] = op->address + 4;
  c.next_pc_ = fall_through;
  c.SyncCycles(cycles);
  const unsigned cost = d.handler(c, d);
  cycles = c.cycles() + cost;
  if (d.flags & kWatchStack) c.WatchStack();
  // An exception (its entry asks for a boundary) or a limit moved by the bus: the run loop.
  if (c.BoundaryDue(cycles)) return Exit(c, op, cycles, c.next_pc_);
  if (kLast || c.next_pc_ != fall_through) {
    // A return or a computed jump goes on to the block it went to last time if it goes
    // there again, still in Thumb state (bx may leave it).
    if (c.thumb()) return Continue(c, op, cycles, c.next_pc_);
    return Exit(c, op, cycles, c.next_pc_);
  }
  CORVANE_NEXT_OP(c, op);
}

// lsls/lsrs/asrs rd, rs, #imm
template <unsigned kType>
void ShiftImmediate(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  std::uint8_t carry = c.c_;
  const std::uint32_t result = ShiftByImmediate(c.r_[op->rs], kType, op->value, carry);
  c.r_[op->rd] = result;
  c.SetNz(result);
  c.c_ = carry;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// adds/subs rd, rs, rn or #imm3
template <bool kSubtract, bool kImmediate>
void AddSubtract(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t operand = kImmediate ? op->value : c.r_[op->rn];
  const std::uint32_t rs = c.r_[op->rs];
  c.r_[op->rd] = kSubtract ? SubWithFlags(c, rs, operand, 1) : AddWithFlags(c, rs, operand, 0);
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// movs/cmp/adds/subs rd, #imm8
template <unsigned kOp>
void Immediate(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t imm = op->value;
  std::uint32_t &rd = c.r_[op->rd];
  switch (kOp) {
    case 0:
      rd = imm;
      c.SetNz(imm);
      break;
    case 1:
      SubWithFlags(c, rd, imm, 1);
      break;
    case 2:
      rd = AddWithFlags(c, rd, imm, 0);
      break;
    default:
      rd = SubWithFlags(c, rd, imm, 1);
      break;
  }
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// The ALU format but for MUL (whose cost depends on its operand: a general op).
template <unsigned kOp>
void Alu(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  std::uint32_t result = 0;
  if (ThumbAlu<kOp>(c, c.r_[op->rd], c.r_[op->rs], result)) c.r_[op->rd] = result;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// add/cmp/mov with high registers, neither of them pc.
template <unsigned kOp>
void HighRegister(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t rs = c.r_[op->rs];
  switch (kOp) {
    case 0:
      c.r_[op->rd] += rs;
      break;
    case 1:
      SubWithFlags(c, c.r_[op->rd], rs, 1);
      break;
    default:
      c.r_[op->rd] = rs;
      break;
  }
  if (kOp != 1 && op->rd == kSp) c.WatchStack();
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// A literal of read-only memory, or an address from pc: a constant by now.
void LoadConstant(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  c.r_[op->rd] = op->value;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// add rd, sp, #imm
void AddressFromSp(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  c.r_[op->rd] = c.r_[kSp] + op->value;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// add sp, #imm or sub sp, #imm (value: the two's complement of the offset)
void AdjustSp(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  c.r_[kSp] += op->value;
  c.WatchStack();
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// A load of kKind at `address` from the host page that holds it (its first byte `page`):
// the aligned word or halfword rotated, an odd LDRSH the signed byte, as the bus path does.
template <unsigned kKind>
std::uint32_t LoadFromPage(const std::uint8_t *page, std::uint32_t address) {
  const std::uint32_t offset = address & (Arm7tdmi::kPageSize - 1);
  switch (kKind) {
    case kLdrWord: {
      std::uint32_t word = 0;
      std::memcpy(&word, page + (offset & ~3u), 4);
      return RotateRight(word, 8 * (address & 3));
    }
    case kLdrHalf: {
      std::uint16_t half = 0;
      std::memcpy(&half, page + (offset & ~1u), 2);
      return RotateRight(half, 8 * (address & 1));
    }
    case kLdrByte:
      return page[offset];
    case kLdrSignedByte:
      return static_cast<std::uint32_t>(static_cast<std::int8_t>(page[offset]));
    default: {
      if (address & 1) return static_cast<std::uint32_t>(static_cast<std::int8_t>(page[offset]));
      std::int16_t half = 0;
      std::memcpy(&half, page + offset, 2);
      return static_cast<std::uint32_t>(half);
    }
  }
}

template <unsigned kKind>
void StoreToPage(std::uint8_t *page, std::uint32_t address, std::uint32_t value) {
  const std::uint32_t offset = address & (Arm7tdmi::kPageSize - 1);
  if (kKind == kStrWord) {
    std::memcpy(page + (offset & ~3u), &value, 4);
  } else if (kKind == kStrHalf) {
    const auto half = static_cast<std::uint16_t>(value);
    std::memcpy(page + (offset & ~1u), &half, 2);
  } else {
    page[offset] = static_cast<std::uint8_t>(value);
  }
}

// The end of a transfer through the bus: an abort's entry, or the loaded value, the cycles and
// the next op (or the run loop, when the access moved the limit).
template <unsigned kKind>
inline void TransferDone(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles,
                         std::uint32_t value) {
  if (__builtin_expect(c.aborted_, 0)) {
    c.insn_address_ = op->address;
    cycles += op->cycles + c.FinishAbort();
    return Exit(c, op, cycles, c.next_pc_);
  }
  if (kKind >= kLdrSignedByte) c.r_[op->rd] = value;
  cycles += op->cycles;
  if (__builtin_expect(c.BoundaryDue(cycles), 0)) return Exit(c, op, cycles, op->address + 2);
  CORVANE_NEXT_OP(c, op);
}

// A load or store that is not plain host memory: the bus (which sees the cycle at which the
// instruction starts and may abort or move the limit), or a store into decoded code. Out of
// line, so that the host path of a transfer saves no registers. No watchpoint is set while
// blocks run, so a load that is not from the host is one from the bus, unless the core charges
// wait states (kCharged): then every access goes through the core's bus path, which charges
// them, and the count is taken back from the core.
template <unsigned kKind, bool kCharged>
__attribute__((noinline)) void TransferSlow(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles,
                                            std::uint32_t address) {
  c.SyncCycles(cycles);
  const std::uint32_t rd = c.r_[op->rd];
  const auto load = [&](std::uint32_t at, unsigned width) {
    return kCharged ? c.LoadSlow(at, width) : c.LoadFromBus(at, width);
  };
  const auto store = [&](std::uint32_t at, unsigned width) {
    if (!kCharged && at >= Arm7tdmi::kMappedLimit) return c.StoreToBus(at, rd, width);
    c.StoreSlow(at, rd, width);
  };
  std::uint32_t value = 0;
  switch (kKind) {
    case kStrWord:
      store(address & ~3u, 4);
      break;
    case kStrHalf:
      store(address & ~1u, 2);
      break;
    case kStrByte:
      store(address, 1);
      break;
    case kLdrSignedByte:
      value = static_cast<std::uint32_t>(static_cast<std::int8_t>(load(address, 1)));
      break;
    case kLdrWord:
      value = RotateRight(load(address & ~3u, 4), 8 * (address & 3));
      break;
    case kLdrHalf:
      value = RotateRight(load(address & ~1u, 2), 8 * (address & 1));
      break;
    case kLdrByte:
      value = load(address, 1);
      break;
    default:  // an odd LDRSH loads the signed byte
      value = (address & 1) != 0
                  ? static_cast<std::uint32_t>(static_cast<std::int8_t>(load(address, 1)))
                  : static_cast<std::uint32_t>(static_cast<std::int16_t>(load(address, 2)));
      break;
  }
  if (kCharged) cycles = c.cycles();  // with the access's wait states
  return TransferDone<kKind>(c, op, cycles, value);
}

// A word load that the bus's shortcut serves (Arm7tdmi::BusShortcut): the bus access of
// TransferSlow without CoreBus in between; what the shortcut leaves goes there. Only where
// accesses cost no wait states (which the core's bus path charges).
template <unsigned kKind>
__attribute__((noinline)) void TransferShortcut(Arm7tdmi &c, const BlockOp *op,
                                                std::uint64_t cycles, std::uint32_t address) {
  c.SyncCycles(cycles);
  const Arm7tdmi::BusShortcut &shortcut = c.shortcut_;
  std::uint32_t value = 0;
  if (!shortcut.load(shortcut.context, address & ~3u, cycles, value)) [[unlikely]]
    return TransferSlow<kKind, false>(c, op, cycles, address);
  return TransferDone<kKind>(c, op, cycles, RotateRight(value, 8 * (address & 3)));
}

// The bus takes the buffered stores when their room is full; then on as after the store.
__attribute__((noinline)) void TakeBufferedStores(Arm7tdmi &c, const BlockOp *op,
                                                  std::uint64_t cycles) {
  c.SyncCycles(cycles);
  c.shortcut_.take(c.shortcut_.context);
  return TransferDone<kStrWord>(c, op, cycles, 0);
}

// A load or store: rd, base rs, offset rn (a register) or value (an immediate). Host memory
// (SRAM, flash) directly: nothing there sees the cycle, aborts or moves the limit.
template <unsigned kKind, bool kRegisterOffset, bool kCharged>
void Transfer(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t address = c.r_[op->rs] + (kRegisterOffset ? c.r_[op->rn] : op->value);
  if constexpr (kKind < kLdrSignedByte) {
    if (std::uint8_t *page = c.StorePage(address)) {
      StoreToPage<kKind>(page, address, c.r_[op->rd]);
      cycles += op->cycles;
      CORVANE_NEXT_OP(c, op);
    }
  } else {
    if (const std::uint8_t *page = c.LoadPage(address)) {
      c.r_[op->rd] = LoadFromPage<kKind>(page, address);
      cycles += op->cycles;
      CORVANE_NEXT_OP(c, op);
    }
  }
  if constexpr (kKind == kStrWord && !kCharged) {
    // A store the bus takes later, with its cycle (Arm7tdmi::BusShortcut).
    if (c.Buffers(address)) {
      c.buffered_stores_[c.buffered_count_] = {address & ~3u, c.r_[op->rd], cycles};
      if (++c.buffered_count_ == Arm7tdmi::kBufferedStoreRoom) [[unlikely]]
        return TakeBufferedStores(c, op, cycles);
      // Nothing was called: no abort, the limit where it was (TransferDone's cycles).
      cycles += op->cycles;
      CORVANE_NEXT_OP(c, op);
    }
  }
  if constexpr (kKind == kLdrWord && !kCharged) {
    if (c.InShortcut(address)) return TransferShortcut<kKind>(c, op, cycles, address);
  }
  return TransferSlow<kKind, kCharged>(c, op, cycles, address);
}

// The second load of a LoadThroughLiteral that is not plain host memory: the bus, or with
// wait states (kCharged) the core's bus path.
template <unsigned kKind, bool kCharged>
__attribute__((noinline)) void LoadThroughLiteralSlow(Arm7tdmi &c, const BlockOp *op,
                                                      std::uint64_t cycles) {
  c.SyncCycles(cycles);  // the bus sees the cycle at which the second load starts
  constexpr unsigned kWidth = kKind == kLdrWord ? 4 : kKind == kLdrHalf ? 2 : 1;
  std::uint32_t value = 0;
  if (kCharged) {
    value = c.LoadSlow(op->target, kWidth);
    cycles = c.cycles();  // with the access's wait states
  } else if (kKind != kLdrWord || !c.InShortcut(op->target) ||
             !c.shortcut_.load(c.shortcut_.context, op->target, cycles, value)) {
    value = c.LoadFromBus(op->target, kWidth);
  }
  if (__builtin_expect(c.aborted_, 0)) {
    c.insn_address_ = op->address + 2;
    cycles += op->cycles + c.FinishAbort();
    return Exit(c, op, cycles, c.next_pc_);
  }
  c.r_[op->rd] = value;
  cycles += op->cycles;
  if (__builtin_expect(c.BoundaryDue(cycles), 0)) return Exit(c, op, cycles, op->address + 4);
  CORVANE_NEXT_OP(c, op);
}

// ldr rn, [pc, #imm] (value) then ldr/ldrh/ldrb rd, [rn, #imm]: the second's address
// (target, aligned) is fixed; from the host where it is host memory (host).
template <unsigned kKind, bool kCharged>
void LoadThroughLiteral(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  c.r_[op->rn] = op->value;
  cycles += op->rs;  // the literal load's cycles
  if (op->host == nullptr) return LoadThroughLiteralSlow<kKind, kCharged>(c, op, cycles);
  std::uint32_t value = 0;
  if (kKind == kLdrWord) {
    std::memcpy(&value, op->host, 4);
  } else if (kKind == kLdrHalf) {
    std::uint16_t half = 0;
    std::memcpy(&half, op->host, 2);
    value = half;
  } else {
    value = *op->host;
  }
  c.r_[op->rd] = value;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// A conditional branch: leaves the block when taken (value: the target), else goes on.
void ConditionalBranch(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  if (c.ConditionPasses(op->rd)) {
    cycles += op->cycles;
    return Continue(c, op, cycles, op->value);
  }
  cycles += op->not_taken;
  CORVANE_NEXT_OP(c, op);
}

// Whether b<kCondition> is taken after `cmp a, b`, from the operands themselves (what the
// flags of a - b say about them).
template <unsigned kCondition>
bool TakenAfterCompare(std::uint32_t a, std::uint32_t b, std::uint32_t result, unsigned v) {
  const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
  switch (kCondition) {
    case 0x0:
      return a == b;  // eq
    case 0x1:
      return a != b;  // ne
    case 0x2:
      return a >= b;  // cs
    case 0x3:
      return a < b;  // cc
    case 0x4:
      return (result >> 31) != 0;  // mi
    case 0x5:
      return (result >> 31) == 0;  // pl
    case 0x6:
      return v != 0;  // vs
    case 0x7:
      return v == 0;  // vc
    case 0x8:
      return a > b;  // hi
    case 0x9:
      return a <= b;  // ls
    case 0xA:
      return sa >= sb;  // ge
    case 0xB:
      return sa < sb;  // lt
    case 0xC:
      return sa > sb;  // gt
    default:
      return sa <= sb;  // le
  }
}

// cmp rd, #imm or cmp rd, rs, then b<kCondition> to target: two instructions, one op.
template <bool kRegister, unsigned kCondition>
void CompareBranch(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t a = c.r_[op->rd];
  const std::uint32_t b = kRegister ? c.r_[op->rs] : op->value;
  const std::uint32_t result = a - b;
  const unsigned v = ((a ^ b) & (a ^ result)) >> 31;
  c.n_ = static_cast<std::uint8_t>(result >> 31);
  c.z_ = result == 0;
  c.c_ = a >= b;
  c.v_ = static_cast<std::uint8_t>(v);
  if (TakenAfterCompare<kCondition>(a, b, result, v)) {
    cycles += op->cycles;
    return Continue(c, op, cycles, op->target);
  }
  cycles += op->not_taken;
  CORVANE_NEXT_OP(c, op);
}

template <bool kRegister, unsigned... kCondition>
constexpr std::array<BlockHandler, sizeof...(kCondition)> CompareBranchTable(
    std::integer_sequence<unsigned, kCondition...>) {
  return {CompareBranch<kRegister, kCondition>...};
}
constexpr auto kCompareImmediateBranch =
    CompareBranchTable<false>(std::make_integer_sequence<unsigned, 14>{});
constexpr auto kCompareRegisterBranch =
    CompareBranchTable<true>(std::make_integer_sequence<unsigned, 14>{});

void UnconditionalBranch(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  cycles += op->cycles;
  Continue(c, op, cycles, op->value);
}

// The BL's first half: lr = pc + the offset's high part (value).
void LinkPrefix(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  c.r_[kLr] = op->value;
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// The BL's second half: to lr + the offset's low part (value), lr the return address.
void LinkSuffix(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t target = (c.r_[kLr] + op->value) & ~1u;
  c.r_[kLr] = (op->address + 2) | 1;
  cycles += op->cycles;
  Continue(c, op, cycles, target);
}

// push {list} (value; rn: how many), without an empty list: an aligned stack inside one page
// of plain host memory directly, anything else (the bus, decoded code) as the run loop does.
void Push(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t address = c.r_[kSp] - 4 * op->rn;
  const std::uint32_t offset = address & (Arm7tdmi::kPageSize - 1);
  std::uint8_t *page = c.StorePage(address);
  if (page == nullptr || (address & 3) != 0 || offset + 4 * op->rn > Arm7tdmi::kPageSize) {
    return General<false>(c, op, cycles);
  }
  std::uint8_t *to = page + offset;
  for (std::uint32_t rest = op->value; rest != 0; rest &= rest - 1) {
    std::memcpy(to, &c.r_[__builtin_ctz(rest)], 4);
    to += 4;
  }
  c.r_[kSp] = address;
  c.WatchStack();
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

// pop {list} of low registers (value; rn: how many), without pc or an empty list: an aligned
// stack inside one page of host memory directly, anything else as the run loop does.
void Pop(Arm7tdmi &c, const BlockOp *op, std::uint64_t cycles) {
  const std::uint32_t address = c.r_[kSp];
  const std::uint32_t offset = address & (Arm7tdmi::kPageSize - 1);
  const std::uint8_t *page = c.LoadPage(address);
  if (page == nullptr || (address & 3) != 0 || offset + 4 * op->rn > Arm7tdmi::kPageSize) {
    return General<false>(c, op, cycles);
  }
  const std::uint8_t *from = page + offset;
  for (std::uint32_t rest = op->value; rest != 0; rest &= rest - 1) {
    std::memcpy(&c.r_[__builtin_ctz(rest)], from, 4);
    from += 4;
  }
  c.r_[kSp] = address + 4 * op->rn;
  c.WatchStack();
  cycles += op->cycles;
  CORVANE_NEXT_OP(c, op);
}

#undef CORVANE_NEXT_OP

constexpr BlockHandler kShiftImmediate[3] = {ShiftImmediate<kLsl>, ShiftImmediate<kLsr>,
                                             ShiftImmediate<kAsr>};
constexpr BlockHandler kAddSubtract[4] = {AddSubtract<false, false>, AddSubtract<true, false>,
                                          AddSubtract<false, true>, AddSubtract<true, true>};
constexpr BlockHandler kImmediate[4] = {Immediate<0>, Immediate<1>, Immediate<2>, Immediate<3>};
constexpr BlockHandler kAlu[16] = {Alu<0x0>, Alu<0x1>, Alu<0x2>, Alu<0x3>, Alu<0x4>, Alu<0x5>,
                                   Alu<0x6>, Alu<0x7>, Alu<0x8>, Alu<0x9>, Alu<0xA>, Alu<0xB>,
                                   Alu<0xC>, nullptr,  Alu<0xE>, Alu<0xF>};
constexpr BlockHandler kHighRegister[3] = {HighRegister<0>, HighRegister<1>, HighRegister<2>};
// A transfer's op, with wait states charged or not.
template <unsigned kKind, bool kRegisterOffset>
BlockHandler TransferOp(bool charged) {
  return charged ? Transfer<kKind, kRegisterOffset, true> : Transfer<kKind, kRegisterOffset, false>;
}
template <unsigned kKind>
BlockHandler LoadThroughLiteralOp(bool charged) {
  return charged ? LoadThroughLiteral<kKind, true> : LoadThroughLiteral<kKind, false>;
}
template <unsigned... kKind>
BlockHandler RegisterOffsetOp(unsigned kind, bool charged,
                              std::integer_sequence<unsigned, kKind...>) {
  const BlockHandler ops[] = {TransferOp<kKind, true>(charged)...};
  return ops[kind];
}

std::uint32_t SignExtend(std::uint32_t value, unsigned bits) {
  const unsigned shift = 32 - bits;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value << shift) >> shift);
}

}  // namespace

bool FuseThumbCompareBranch(std::uint16_t cmp_op, BlockOp &cmp, std::uint16_t branch,
                            const Decoded &branch_decoded, std::uint32_t address,
                            unsigned &worst_cycles) {
  const unsigned condition = Field(branch, 11, 8);
  if ((branch & 0xF000) != 0xD000 || condition >= 0xE) return false;
  if ((cmp_op & 0xF800) == 0x2800) {  // cmp rd, #imm8
    cmp.run = kCompareImmediateBranch[condition];
  } else if ((cmp_op & 0xFFC0) == 0x4280) {  // cmp rd, rs
    cmp.run = kCompareRegisterBranch[condition];
  } else {
    return false;
  }
  cmp.target = address + 4 + 2 * SignExtend(branch & 0xFF, 8);
  // Both instructions' cycles, with the branch taken or not.
  cmp.not_taken = static_cast<std::uint8_t>(cmp.cycles + branch_decoded.not_executed);
  cmp.cycles = static_cast<std::uint8_t>(cmp.cycles + branch_decoded.cycles);
  worst_cycles += branch_decoded.cycles;
  return true;
}

bool FuseThumbLiteralLoad(const Arm7tdmi &core, std::uint16_t literal_op, BlockOp &literal,
                          std::uint16_t load, const Decoded &load_decoded, unsigned &worst_cycles) {
  if ((literal_op & 0xF800) != 0x4800 || literal.run != LoadConstant) return false;
  const unsigned base = Field(literal_op, 10, 8);
  if (Field(load, 5, 3) != base) return false;
  BlockHandler run = nullptr;
  unsigned scale = 0;
  switch (load & 0xF800) {
    case 0x6800:
      run = LoadThroughLiteralOp<kLdrWord>(core.charges_waits());
      scale = 4;
      break;
    case 0x8800:
      run = LoadThroughLiteralOp<kLdrHalf>(core.charges_waits());
      scale = 2;
      break;
    case 0x7800:
      run = LoadThroughLiteralOp<kLdrByte>(core.charges_waits());
      scale = 1;
      break;
    default:
      return false;
  }
  const std::uint32_t target = literal.value + scale * Field(load, 10, 6);
  if ((target & (scale - 1)) != 0) return false;  // unaligned: the general rules
  literal.run = run;
  literal.rn = static_cast<std::uint8_t>(base);
  literal.rd = static_cast<std::uint8_t>(load & 7);
  literal.rs = literal.cycles;
  literal.cycles = load_decoded.cycles;
  literal.target = target;
  literal.host = core.HostAddress(target);
  worst_cycles += literal.cycles;
  return true;
}

BlockOp EndOfBlockOp(std::uint32_t address, unsigned done) {
  BlockOp op;
  op.run = EndOfBlock;
  op.address = address;
  op.done = static_cast<std::uint16_t>(done);
  return op;
}

bool MakeThumbBlockOp(const Arm7tdmi &core, std::uint16_t op, std::uint32_t address,
                      const Decoded &d, BlockOp &out, unsigned &worst_cycles) {
  out.decoded = &d;
  out.address = address;
  out.cycles = d.cycles;
  out.not_taken = d.not_executed;
  worst_cycles = d.cycles;
  const std::uint32_t pc = address + 4;  // what r15 reads
  const bool charged = core.charges_waits();
  const auto general = [&](bool last) {
    out.run = last ? General<true> : General<false>;
    // A multiply adds up to the multiplier's most; a trap (an undefined encoding) leaves the
    // block at its own boundary, as the run loop would.
    worst_cycles = d.cycles + Cost::kMostMultiplierCycles;
    return last;
  };
  switch (op >> 11) {
    case 0x00:
    case 0x01:
    case 0x02:  // lsls, lsrs, asrs #imm
      out.run = kShiftImmediate[Field(op, 12, 11)];
      out.rd = op & 7;
      out.rs = Field(op, 5, 3);
      out.value = Field(op, 10, 6);
      return false;
    case 0x03:  // adds/subs rd, rs, rn or #imm3
      out.run = kAddSubtract[Field(op, 10, 9)];
      out.rd = op & 7;
      out.rs = Field(op, 5, 3);
      out.rn = Field(op, 8, 6);
      out.value = Field(op, 8, 6);
      return false;
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:  // movs/cmp/adds/subs rd, #imm8
      out.run = kImmediate[Field(op, 12, 11)];
      out.rd = Field(op, 10, 8);
      out.value = op & 0xFF;
      return false;
    case 0x08:
      if ((op & 0xFC00) == 0x4000) {
        const unsigned alu = Field(op, 9, 6);
        if (kAlu[alu] == nullptr) return general(false);
        out.run = kAlu[alu];
        out.rd = op & 7;
        out.rs = Field(op, 5, 3);
        return false;
      } else {
        const unsigned kind = Field(op, 9, 8);
        const unsigned rd = (op & 7) | (Field(op, 7, 7) << 3);
        const unsigned rs = Field(op, 6, 3);
        if (kind == 3 || rd == kPc) return general(true);  // bx, a write to pc
        if (rs == kPc) return general(false);
        out.run = kHighRegister[kind];
        out.rd = static_cast<std::uint8_t>(rd);
        out.rs = static_cast<std::uint8_t>(rs);
        return false;
      }
    case 0x09: {  // ldr rd, [pc, #imm]
      std::uint32_t literal = 0;
      const std::uint32_t literal_address = (pc & ~2u) + 4 * (op & 0xFF);
      if (!core.ReadOnlyWord(literal_address, literal)) return general(false);
      out.run = LoadConstant;
      out.rd = Field(op, 10, 8);
      out.value = literal;
      // The load is made once, here: its wait states count as the instruction's own.
      out.cycles = static_cast<std::uint8_t>(d.cycles + core.AccessCostAt(literal_address).Of(4));
      worst_cycles = out.cycles;
      return false;
    }
    case 0x0A:
    case 0x0B:  // register offset
      out.run =
          RegisterOffsetOp(Field(op, 11, 9), charged, std::make_integer_sequence<unsigned, 8>{});
      out.rd = op & 7;
      out.rs = Field(op, 5, 3);
      out.rn = Field(op, 8, 6);
      return false;
    case 0x0C:
      out.run = TransferOp<kStrWord, false>(charged);
      break;
    case 0x0D:
      out.run = TransferOp<kLdrWord, false>(charged);
      break;
    case 0x0E:
      out.run = TransferOp<kStrByte, false>(charged);
      break;
    case 0x0F:
      out.run = TransferOp<kLdrByte, false>(charged);
      break;
    case 0x10:
      out.run = TransferOp<kStrHalf, false>(charged);
      break;
    case 0x11:
      out.run = TransferOp<kLdrHalf, false>(charged);
      break;
    case 0x12:
    case 0x13:  // str/ldr rd, [sp, #imm]
      out.run = (op & 0x0800) ? TransferOp<kLdrWord, false>(charged)
                              : TransferOp<kStrWord, false>(charged);
      out.rd = Field(op, 10, 8);
      out.rs = kSp;
      out.value = 4 * (op & 0xFF);
      return false;
    case 0x14:  // add rd, pc, #imm
      out.run = LoadConstant;
      out.rd = Field(op, 10, 8);
      out.value = (pc & ~2u) + 4 * (op & 0xFF);
      return false;
    case 0x15:  // add rd, sp, #imm
      out.run = AddressFromSp;
      out.rd = Field(op, 10, 8);
      out.value = 4 * (op & 0xFF);
      return false;
    case 0x16:
    case 0x17:
      if ((op & 0xFF00) == 0xB000) {
        const std::uint32_t offset = 4 * (op & 0x7F);
        out.run = AdjustSp;
        out.value = (op & 0x80) ? 0u - offset : offset;
        return false;
      }
      if ((op & 0xFE00) == 0xB400 && (op & 0x1FF) != 0) {  // push {list[, lr]}
        out.run = Push;
        out.value = (op & 0xFF) | ((op & 0x100) ? 1u << kLr : 0u);
        out.rn = static_cast<std::uint8_t>(CountBits(out.value));
        return false;
      }
      if ((op & 0xFF00) == 0xBC00 && (op & 0xFF) != 0) {  // pop {list} without pc
        out.run = Pop;
        out.value = op & 0xFF;
        out.rn = static_cast<std::uint8_t>(CountBits(out.value));
        return false;
      }
      // pop with pc (the block ends there), the empty lists, and the undefined encodings
      return general((op & 0xFF00) == 0xBD00 || (op & 0xF600) != 0xB400);
    case 0x18:
      return general(false);  // stmia
    case 0x19:
      return general((op & 0xFF) == 0);  // ldmia; an empty list loads pc
    case 0x1A:
    case 0x1B: {
      const unsigned condition = Field(op, 11, 8);
      if (condition >= 0xE) return general(true);  // undefined, swi
      out.run = ConditionalBranch;
      out.rd = static_cast<std::uint8_t>(condition);
      out.value = pc + 2 * SignExtend(op & 0xFF, 8);
      return false;  // the block goes on behind a branch not taken
    }
    case 0x1C:
      out.run = UnconditionalBranch;
      out.value = pc + 2 * SignExtend(op & 0x7FF, 11);
      return true;
    case 0x1D:
      return general(true);  // undefined
    case 0x1E:
      out.run = LinkPrefix;
      out.value = pc + (SignExtend(op & 0x7FF, 11) << 12);
      return false;
    default:
      out.run = LinkSuffix;
      out.value = 2 * (op & 0x7FF);
      return true;
  }
  // The immediate-offset word, byte and halfword forms.
  const unsigned scale = (op >> 11) == 0x0E || (op >> 11) == 0x0F ? 1 : (op >> 11) >= 0x10 ? 2 : 4;
  out.rd = op & 7;
  out.rs = Field(op, 5, 3);
  out.value = scale * Field(op, 10, 6);
  return false;
}

}  // namespace corvane::emu::core
