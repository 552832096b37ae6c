#include "emu/busy_wait.h"

#include <algorithm>

#include "emu/core/arm7tdmi_timing.h"

namespace corvane::emu {

namespace {

unsigned Field(std::uint32_t op, unsigned high, unsigned low) {
  return (op >> low) & ((1u << (high - low + 1)) - 1);
}

// A dispatching poll's pass is a screen's worth of compares: longer than this is not one.
constexpr unsigned kMostPassInstructions = 32;

constexpr std::uint32_t kN = 8, kZ = 4, kC = 2, kV = 1;  // NZCV as a nibble

std::uint32_t WithNZ(std::uint32_t nzcv, std::uint32_t result) {
  return (nzcv & (kC | kV)) | ((result >> 31) != 0 ? kN : 0) | (result == 0 ? kZ : 0);
}

}  // namespace

bool MatchDelayLoop(const std::uint16_t code[3], DelayLoop &loop) {
  if ((code[0] & 0xF800) != 0x3000 || (code[0] & 0xFF) == 0) return false;  // adds rX, #step
  const unsigned counter = Field(code[0], 10, 8);
  if ((code[1] & 0xFFC0) != 0x4280) return false;  // cmp
  const unsigned first = Field(code[1], 2, 0), second = Field(code[1], 5, 3);
  // Back over the three halves while counter < limit: blt after cmp counter, limit, or bgt
  // after cmp limit, counter.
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

// ldr rA, [rB, #n] (rB not rA), a test of rA, a branch back to the load.
bool BusyWaitLoops::MatchPoll(const std::uint16_t code[3], Kind &kind) {
  const std::uint16_t load = code[0], test = code[1], branch = code[2];
  const unsigned ra = load & 7;
  if ((load & 0xF800) != 0x6800 || Field(load, 5, 3) == ra) return false;
  if ((test & 0xFFC0) == 0x4200 && (test & 7) == ra && Field(test, 5, 3) != ra &&
      branch == 0xD1FC) {
    kind = Kind::kPollWhileAnd;
  } else if ((test & 0xF800) == 0x0000 && (test & 7) == ra && Field(test, 5, 3) == ra &&
             Field(test, 10, 6) != 0 && branch == 0xD4FC) {
    kind = Kind::kPollWhileBit;
  } else if ((test & 0xF800) == 0x2800 && Field(test, 10, 8) == ra &&
             (branch == 0xD0FC || branch == 0xD1FC)) {
    kind = branch == 0xD0FC ? Kind::kPollWhileEqual : Kind::kPollWhileNotEqual;
  } else {
    return false;
  }
  return true;
}

// ldr rA, [rB, #n] (rB not rA); cmp rA, #k; bne or beq back beyond the load.
bool BusyWaitLoops::MatchDispatchPoll(const std::uint16_t code[3]) {
  const std::uint16_t load = code[0], test = code[1], branch = code[2];
  const unsigned ra = load & 7;
  if ((load & 0xF800) != 0x6800 || Field(load, 5, 3) == ra) return false;
  if ((test & 0xF800) != 0x2800 || Field(test, 10, 8) != ra) return false;
  const unsigned condition = Field(branch, 11, 8);
  if ((branch & 0xF000) != 0xD000 || (condition != 0x0 && condition != 0x1)) return false;
  return static_cast<std::int8_t>(branch & 0xFF) < -4;  // before the load
}

// One pass from the head with the core's registers, the polled register reading `value`: true
// when it comes back to the head having changed no low register and no flag, and doing
// nothing but loads of `address` and of literals, moves, ands, compares and branches.
bool BusyWaitLoops::WalkPass(core::Arm7tdmi &core, std::uint32_t head, std::uint32_t address,
                             std::uint32_t value, Pass &pass) {
  std::uint32_t r[8];
  for (unsigned i = 0; i < 8; ++i) r[i] = core.reg(i);
  const std::uint32_t nzcv_at_head = core.cpsr() >> 28;
  std::uint32_t nzcv = nzcv_at_head;
  const unsigned read_wait = core.AccessCostAt(address).Of(4);
  std::uint32_t pc = head;
  pass = {};
  for (unsigned n = 0; n < kMostPassInstructions; ++n) {
    std::uint32_t half = 0;
    if (pc >= core::Arm7tdmi::kMappedLimit || !core.Peek(pc, 2, half)) return false;
    const auto op = static_cast<std::uint16_t>(half);
    const unsigned rd = Field(op, 10, 8);
    const unsigned imm8 = op & 0xFFu;
    std::uint32_t next = pc + 2;
    unsigned cycles = core.ThumbCycles(pc, op);
    if ((op & 0xF800) == 0x6800) {  // ldr rd, [rn, #imm]: the polled register only
      if (r[Field(op, 5, 3)] + 4 * Field(op, 10, 6) != address) return false;
      r[op & 7] = value;
      cycles += read_wait;
      ++pass.reads;
    } else if ((op & 0xF800) == 0x4800) {  // ldr rd, [pc, #imm]
      const std::uint32_t literal = ((pc + 4) & ~3u) + 4 * imm8;
      if (literal >= core::Arm7tdmi::kMappedLimit || !core.Peek(literal, 4, r[rd])) return false;
      cycles += core.AccessCostAt(literal).Of(4);
    } else if ((op & 0xF800) == 0x2000) {  // movs rd, #imm
      r[rd] = imm8;
      nzcv = WithNZ(nzcv, imm8);
    } else if ((op & 0xF800) == 0x2800) {  // cmp rn, #imm
      const std::uint32_t a = r[rd], result = a - imm8;
      nzcv = WithNZ(0, result) | (a >= imm8 ? kC : 0) | (((a & ~result) >> 31) != 0 ? kV : 0);
    } else if ((op & 0xFFC0) == 0x4000) {  // ands rd, rm
      r[op & 7] &= r[Field(op, 5, 3)];
      nzcv = WithNZ(nzcv, r[op & 7]);
    } else if ((op & 0xF000) == 0xD000 && Field(op, 11, 8) < 0xE) {  // bcond
      if (core::ConditionPasses(static_cast<std::uint8_t>(Field(op, 11, 8)), nzcv << 28)) {
        next = pc + 4 + static_cast<std::uint32_t>(2 * static_cast<std::int8_t>(imm8));
      } else {
        cycles = core::Cost::kNotExecuted + core.AccessCostAt(pc).Of(2);
      }
    } else if ((op & 0xF800) == 0xE000) {  // b
      const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(op) << 21) >> 20;
      next = pc + 4 + static_cast<std::uint32_t>(offset);
    } else {
      return false;
    }
    pass.cycles += cycles;
    ++pass.instructions;
    pc = next;
    if (pc == head) break;
  }
  if (pc != head || nzcv != nzcv_at_head) return false;
  for (unsigned i = 0; i < 8; ++i) {
    if (r[i] != core.reg(i)) return false;
  }
  return true;
}

bool BusyWaitLoops::IsLoopHead(const core::Arm7tdmi &core, std::uint32_t address,
                               const std::uint16_t *code, unsigned count, unsigned &tag) {
  if (count < 3) return false;
  Loop loop{};
  if (MatchDelayLoop(code, loop.delay)) {
    loop.kind = Kind::kDelay;
  } else if (MatchDispatchPoll(code)) {
    loop.kind = Kind::kDispatchPoll;
  } else if (!MatchPoll(code, loop.kind)) {
    return false;
  }
  loop.head = address;
  loop.load = code[0];
  loop.test = code[1];
  for (unsigned i = 0; i < 3; ++i) loop.pass_cycles += core.ThumbCycles(address + 2 * i, code[i]);
  // A head decoded again (its code changed, or came back) keeps its tag.
  const auto [place, added] = tags_.try_emplace(address, static_cast<unsigned>(loops_.size()));
  if (added) loops_.push_back(loop);
  loops_[place->second] = loop;
  tag = place->second;
  return true;
}

void BusyWaitLoops::AtLoopHead(core::Arm7tdmi &core, unsigned tag) {
  const Loop &loop = loops_[tag];
  if (loop.kind == Kind::kDelay) {
    SkipDelay(core, loop);
  } else if (loop.kind == Kind::kDispatchPoll) {
    SkipDispatchPoll(core, loop);
  } else {
    SkipPoll(core, loop);
  }
}

// At the adds: the passes that would branch back, as long as they end before the limit.
void BusyWaitLoops::SkipDelay(core::Arm7tdmi &core, const Loop &loop) {
  const DelayLoop &delay = loop.delay;
  const auto counter = static_cast<std::int32_t>(core.reg(delay.counter_register));
  const auto limit = static_cast<std::int32_t>(core.reg(delay.limit_register));
  const std::int64_t remaining = std::int64_t{limit} - counter;
  if (remaining <= static_cast<std::int64_t>(delay.step)) return;  // this pass is the last
  const auto passes = static_cast<std::uint64_t>((remaining + delay.step - 1) / delay.step);
  const std::uint64_t skip = std::min(core.SkippablePasses(loop.pass_cycles), passes - 1);
  if (skip == 0) return;
  core.set_reg(delay.counter_register,
               static_cast<std::uint32_t>(counter + static_cast<std::int64_t>(skip * delay.step)));
  core.CountSkipped(skip, loop.pass_cycles, 3);
}

bool BusyWaitLoops::GoesRound(const core::Arm7tdmi &core, const Loop &loop, std::uint32_t value) {
  const std::uint16_t test = loop.test;
  switch (loop.kind) {
    case Kind::kPollWhileAnd:
      return (value & core.reg(Field(test, 5, 3))) != 0;
    case Kind::kPollWhileBit:
      return ((value << Field(test, 10, 6)) >> 31) != 0;
    case Kind::kPollWhileEqual:
      return value == (test & 0xFFu);
    default:
      return value != (test & 0xFFu);
  }
}

// At the load: the passes from this one on whose reads all come before the register changes.
void BusyWaitLoops::SkipPoll(core::Arm7tdmi &core, const Loop &loop) {
  const std::uint32_t address = core.reg(Field(loop.load, 5, 3)) + 4 * Field(loop.load, 10, 6);
  if ((address & 3) != 0) return;
  std::uint32_t value = 0;
  const std::uint64_t stable_until = status_.ReadStableUntil(address, value);
  if (stable_until <= core.cycles() || !GoesRound(core, loop, value)) return;
  const unsigned pass_cycles = loop.pass_cycles + core.AccessCostAt(address).Of(4);
  std::uint64_t skip = (stable_until - core.cycles() - 1) / pass_cycles + 1;
  skip = std::min(skip, core.SkippablePasses(pass_cycles));
  if (skip == 0) return;
  core.CountSkipped(skip, pass_cycles, 3);
  status_.CountSkippedReads(address, skip);
}

// At the load: the passes from this one on that end before the register changes, when a
// pass leaves the core as it found it. The first pass in from elsewhere runs: it is the one
// that sets the registers the others leave alone.
void BusyWaitLoops::SkipDispatchPoll(core::Arm7tdmi &core, const Loop &loop) {
  const std::uint32_t address = core.reg(Field(loop.load, 5, 3)) + 4 * Field(loop.load, 10, 6);
  if ((address & 3) != 0) return;
  std::uint32_t value = 0;
  const std::uint64_t stable_until = status_.ReadStableUntil(address, value);
  if (stable_until <= core.cycles()) return;
  Pass pass;
  if (!WalkPass(core, loop.head, address, value, pass)) return;
  std::uint64_t skip = (stable_until - core.cycles()) / pass.cycles;
  skip = std::min(skip, core.SkippablePasses(pass.cycles));
  if (skip == 0) return;
  core.CountSkipped(skip, pass.cycles, pass.instructions);
  status_.CountSkippedReads(address, skip * pass.reads);
}

}  // namespace corvane::emu
