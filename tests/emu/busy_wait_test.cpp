// The loops in which the firmware waits, recognised by the engine's hook on a bare core: the
// shapes matched, and passes skipped without changing when the loop ends, what it leaves in
// its registers or what the bus sees, at the cycles the core's timing model gives a pass.
#include "emu/busy_wait.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/emu/core_fixture.h"

namespace corvane::testing {
namespace {

// The core with the engine's recogniser, and kStatus's state told to it as the engine tells it
// the board's.
class BusyWaitTest : public CoreTest, public emu::StatusSource {
 protected:
  BusyWaitTest() { core.set_loop_hook(&loops); }
  std::uint64_t ReadStableUntil(std::uint32_t address, std::uint32_t &value) override {
    if (address != kStatus || core.cycles() >= status_until) return 0;
    value = status_busy;
    return status_until;
  }
  void CountSkippedReads(std::uint32_t address, std::uint64_t reads) override {
    if (address == kStatus) skipped_reads += reads;
  }
  std::uint64_t StatusReads() const {
    std::uint64_t reads = skipped_reads;
    for (const Logged &l : log) reads += !l.write && l.address == kStatus ? 1 : 0;
    return reads;
  }
  // The sweep screen's wait (below, DispatchPoll); `third` in place of the ands gives its pass
  // a side effect.
  void WriteDispatchLoop(std::uint16_t third = 0x401A) {
    Thumb(kCode,
          {0x23FF, 0x680A, third, 0x2AFF, 0xD104, 0x4903, 0xE7FF, 0x680B, 0x2BBF, 0xD1F5, 0x46C0,
           0x46C0, static_cast<std::uint16_t>(kStatus), static_cast<std::uint16_t>(kStatus >> 16)});
  }
  emu::BusyWaitLoops loops{*this};
  std::uint64_t skipped_reads = 0;
};

TEST(DelayLoop, MatchesDelaysAddCompareBranchBack) {
  emu::DelayLoop loop{};
  const std::uint16_t delay[3] = {0x3317, 0x4283, 0xDBFC};  // adds r3, #23; cmp r3, r0; blt
  ASSERT_TRUE(emu::MatchDelayLoop(delay, loop));
  EXPECT_EQ(loop.counter_register, 3u);
  EXPECT_EQ(loop.limit_register, 0u);
  EXPECT_EQ(loop.step, 23u);
  const std::uint16_t other_counter[3] = {0x3317, 0x4284, 0xDBFC};  // cmp r4, r0
  EXPECT_FALSE(emu::MatchDelayLoop(other_counter, loop));
  const std::uint16_t unsigned_test[3] = {0x3317, 0x4283, 0xD3FC};  // bcc
  EXPECT_FALSE(emu::MatchDelayLoop(unsigned_test, loop));
  const std::uint16_t elsewhere[3] = {0x3317, 0x4283, 0xDBFB};
  EXPECT_FALSE(emu::MatchDelayLoop(elsewhere, loop));
  // The compare the other way round, with the branch that keeps the loop's sense.
  const std::uint16_t swapped[3] = {0x3317, 0x4298, 0xDCFC};  // cmp r0, r3; bgt
  ASSERT_TRUE(emu::MatchDelayLoop(swapped, loop));
  EXPECT_EQ(loop.counter_register, 3u);
  EXPECT_EQ(loop.limit_register, 0u);
  const std::uint16_t swapped_blt[3] = {0x3317, 0x4298, 0xDBFC};  // loops while r0 < r3
  EXPECT_FALSE(emu::MatchDelayLoop(swapped_blt, loop));
  const std::uint16_t unswapped_bgt[3] = {0x3317, 0x4283, 0xDCFC};  // loops while r3 > r0
  EXPECT_FALSE(emu::MatchDelayLoop(unswapped_bgt, loop));
}

// Delay's loop from 0 to r0 in steps of 23, run to its exit: the cycle it leaves at.
class DelayPasses : public BusyWaitTest {
 protected:
  std::uint64_t RunDelay(bool fast_forward) {
    Thumb(kCode, {0x3317, 0x4283, 0xDBFC, 0x46C0});  // adds r3, #23; cmp r3, r0; blt; nop
    core.Reset();
    StartAt(kCode, true);
    core.set_reg(0, 23 * 1000);
    core.set_reg(3, 0);
    core.set_fast_forward(fast_forward);
    core.set_stop_address(kCode + 6);
    const std::uint64_t start = core.cycles();
    RunUntilCycle(start + 100000);
    EXPECT_EQ(core.pc(), kCode + 6);
    EXPECT_EQ(core.reg(3), 23u * 1000);
    return core.cycles() - start;
  }
};

TEST_F(DelayPasses, SkipsPassesAndLeavesAtTheSameCycle) {
  const std::uint64_t slow = RunDelay(false);
  EXPECT_EQ(slow, 1000u * 5 - 2);  // adds 1, cmp 1, blt 3 a pass; the last one not taken
  EXPECT_EQ(core.fast_forwarded_passes(), 0u);
  EXPECT_EQ(RunDelay(true), slow);
  EXPECT_GT(core.fast_forwarded_passes(), 900u);
}

TEST_F(DelayPasses, PassesCostTheWaitStatesOfTheirFetches) {
  // One wait state on a halfword fetch: five fetches a pass (the taken branch refills).
  core.SetAccessCost(0, static_cast<std::uint32_t>(rom.size()), {1, 2});
  const std::uint64_t slow = RunDelay(false);
  EXPECT_EQ(slow, 1000u * (5 + 5) - 2 - 2);
  EXPECT_EQ(RunDelay(true), slow);
  EXPECT_GT(core.fast_forwarded_passes(), 900u);
}

struct Poll {
  const char *name;
  std::uint16_t load, test, branch;  // the loop, at kCode
  std::uint32_t busy, ready;         // what the status register reads
};

class StatusPoll : public BusyWaitTest, public ::testing::WithParamInterface<Poll> {
 protected:
  // Runs the poll to its exit with the fast-forward on or off: the cycle it leaves at.
  std::uint64_t RunPoll(bool fast_forward) {
    const Poll &p = GetParam();
    Thumb(kCode, {p.load, p.test, p.branch, 0x46C0});
    StartAt(kCode, true);
    core.set_reg(1, 1);  // the mask of tst
    core.set_reg(2, kStatus);
    status_busy = p.busy;
    status_ready = p.ready;
    status_until = core.cycles() + 1000;
    core.set_fast_forward(fast_forward);
    core.set_stop_address(kCode + 6);
    RunUntilCycle(core.cycles() + 5000);
    EXPECT_EQ(core.pc(), kCode + 6);
    return core.cycles();
  }
};

TEST_P(StatusPoll, SkipsPassesAndLeavesAtTheSameCycle) {
  const std::uint64_t slow = RunPoll(false);
  const std::size_t slow_reads = log.size();
  ASSERT_EQ(StatusReads(), slow_reads);
  const std::uint32_t slow_flags = core.cpsr() & 0xF0000000u;
  log.clear();
  core.Reset();
  const std::uint64_t start = core.cycles();
  const std::uint64_t fast = RunPoll(true) - start;
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(core.cpsr() & 0xF0000000u, slow_flags);
  EXPECT_GT(slow_reads, 100u);
  EXPECT_LE(log.size(), 2u);  // the pass that skips and the one that finds it ready
  EXPECT_EQ(StatusReads(), slow_reads);
  EXPECT_GT(core.fast_forwarded_passes(), 100u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Loops, StatusPoll,
    ::testing::Values(
        Poll{"TstBne", 0x6814, 0x420C, 0xD1FC, 1, 0},    // ldr r4, [r2]; tst r4, r1; bne
        Poll{"LslsBmi", 0x6811, 0x07C9, 0xD4FC, 1, 0},   // ldr r1, [r2]; lsls r1, r1, #31; bmi
        Poll{"CmpBeq", 0x6813, 0x2B00, 0xD0FC, 0, 1}),   // ldr r3, [r2]; cmp r3, #0; beq
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// The sweep screen's wait, in the shape GCC gives it: the head reads the port and leaves on
// one value, the rest of the pass reads it again, masks it and goes through a switch's
// compares (a branch not taken among them) to a case that reloads the port's base from a
// literal and branches back to the head.
//
//   +00 movs r3, #255     +0a ldr r1, [pc, #12]    head:
//   +02 ldr r2, [r1]      +0c b head               +0e ldr r3, [r1]
//   +04 ands r2, r3                                +10 cmp r3, #191
//   +06 cmp r2, #255                               +12 bne +00
//   +08 bne out                                    +14 out: nop
//                                                  +18 the literal: kStatus
constexpr std::uint32_t kDispatchOut = 0x14;

struct Dispatch {
  const char *name;
  std::uint32_t ready;    // what the port reads from status_until on
  std::uint64_t changes;  // status_until, after the start
  emu::core::AccessCost code_cost;
};

class DispatchPoll : public BusyWaitTest, public ::testing::WithParamInterface<Dispatch> {
 protected:
  struct Outcome {
    std::uint64_t cycles, instructions, reads;
    std::uint32_t flags;
    std::array<std::uint32_t, 8> registers;
  };
  Outcome RunDispatch(bool fast_forward) {
    const Dispatch &d = GetParam();
    WriteDispatchLoop();
    core.SetAccessCost(0, static_cast<std::uint32_t>(rom.size()), d.code_cost);
    core.Reset();
    log.clear();
    skipped_reads = 0;
    StartAt(kCode, true);
    core.set_reg(1, kStatus);
    status_busy = 0xFF;
    status_ready = d.ready;
    const std::uint64_t start = core.cycles(), start_instructions = core.instructions();
    status_until = start + d.changes;
    core.set_fast_forward(fast_forward);
    core.set_stop_address(kCode + kDispatchOut);
    RunUntilCycle(start + 100000);
    EXPECT_EQ(core.pc(), kCode + kDispatchOut);
    Outcome out{core.cycles() - start,
                core.instructions() - start_instructions,
                StatusReads(),
                core.cpsr() & 0xF0000000u,
                {}};
    for (unsigned i = 0; i < 8; ++i) out.registers[i] = core.reg(i);
    return out;
  }
};

TEST_P(DispatchPoll, SkipsPassesAndSeesTheChangeInTheSamePass) {
  const Outcome slow = RunDispatch(false);
  ASSERT_EQ(core.fast_forwarded_passes(), 0u);
  ASSERT_GT(slow.reads, 100u);
  const Outcome fast = RunDispatch(true);
  EXPECT_GT(core.fast_forwarded_passes(), 40u);
  EXPECT_EQ(fast.cycles, slow.cycles);
  EXPECT_EQ(fast.instructions, slow.instructions);
  EXPECT_EQ(fast.reads, slow.reads);
  EXPECT_EQ(fast.flags, slow.flags);
  EXPECT_EQ(fast.registers, slow.registers);
}

// The change at every cycle of a pass (about 40), so that one of them falls between its reads.
std::vector<Dispatch> DispatchCases() {
  std::vector<Dispatch> cases;
  for (std::uint64_t offset = 0; offset < 48; offset += 3) {
    cases.push_back({"LeavesAtHead", 0xBF, 2000 + offset, {}});
    cases.push_back({"LeavesInSwitch", 0xFE, 2000 + offset, {}});
    cases.push_back({"LeavesInSwitchWaitStates", 0xFE, 2000 + offset, {1, 2}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Loops, DispatchPoll, ::testing::ValuesIn(DispatchCases()),
                         [](const auto &info) {
                           return std::string(info.param.name) + "At" +
                                  std::to_string(info.param.changes);
                         });

// A pass that stores, or that leaves a register otherwise than it found it, is not skipped.
TEST_F(BusyWaitTest, DispatchPollWithAStoreOrACountIsNotSkipped) {
  for (std::uint16_t other : {std::uint16_t{0x600A}, std::uint16_t{0x3001}}) {  // str; adds r0
    WriteDispatchLoop(other);
    core.Reset();
    StartAt(kCode, true);
    core.set_reg(1, kStatus);
    core.set_reg(2, 0);
    status_busy = 0xFF;
    status_until = core.cycles() + 2000;
    core.set_fast_forward(true);
    RunUntilCycle(core.cycles() + 1000);
    EXPECT_EQ(core.fast_forwarded_passes(), 0u) << other;
  }
}

}  // namespace
}  // namespace corvane::testing
