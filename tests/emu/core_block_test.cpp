// The core's straight-line Thumb blocks against its instruction-by-instruction loop: the
// same random sequences run both ways (the debugger's loop, which never enters a block,
// is the reference; it is the one the differential runs hold against the oracle) must leave
// the same registers, flags, memory, bus accesses at the same cycles, boundaries at the
// same cycles and pcs, cycles and instruction counts, under board events at every spacing
// and with bus writes that ask for a boundary at once.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "emu/core/arm7tdmi.h"
#include "tests/emu/core_fixture.h"
#include "tests/emu/oracle/core_diff.h"

namespace corvane::testing {
namespace {

using emu::core::Arm7tdmi;
using emu::core::Mode;

constexpr std::uint64_t kNever = ~std::uint64_t{0};

// Where a peripheral window sits on the part: above the pages that the core maps.
constexpr std::uint32_t kHighBusBase = 0xFFFF0000;

// A bus that logs every access and every boundary with the core's cycle, asks for a
// boundary on writes to every other word of the window (as the interrupt controller's
// registers do), and puts an event every `period` cycles. The window is there twice: among
// the mapped pages (the random cases' one) and above them (as the part has it).
class RecordingBus : public emu::core::CoreBus {
 public:
  static bool InWindow(std::uint32_t address) {
    return address - kDiffBusBase < kDiffBusSize || address - kHighBusBase < kDiffBusSize;
  }
  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override {
    TakeStores();
    if (!InWindow(address)) return false;
    value = DiffBusValue(address, width);
    Log('r', address, value);
    return true;
  }
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override {
    TakeStores();
    if (!InWindow(address)) return false;
    Log('w', address, value & (width == 4 ? ~0u : (1u << (8 * width)) - 1));
    if (address & 4) core->RequestBoundary();
    return true;
  }
  bool Boundary() override {
    TakeStores();
    if (trapped || core->cycles() >= end_cycle) return false;
    Log('b', core->pc(), 0);
    const std::uint64_t next = period == 0 ? kNever : core->cycles() + period;
    core->set_limit(std::min(next, end_cycle));
    return true;
  }
  void TrapTaken(const emu::core::TrapRecord &) override {
    TakeStores();
    trapped = true;
  }

  // A shortcut past Read and Write into the window above the mapped pages, as the engine's
  // into the board: its loads serve the words with address bit 3 clear as Read would and
  // leave the others to it; the stores to every fourth word (those that ask for no
  // boundary) wait in the core until the bus takes them, so that a run has every kind.
  static constexpr std::uint32_t kBufferedWords = 0x11111111;
  static bool ShortcutLoad(void *bus, std::uint32_t address, std::uint64_t cycle,
                           std::uint32_t &value) {
    auto &self = *static_cast<RecordingBus *>(bus);
    EXPECT_EQ(cycle, self.core->cycles());
    if (address & 8) return false;
    return self.Read(address, 4, value);
  }
  static void ShortcutTake(void *bus) { static_cast<RecordingBus *>(bus)->TakeStores(); }
  void TakeStores() {
    for (unsigned i = 0; i < core->buffered_count_; ++i) {
      const Arm7tdmi::BufferedStore &store = core->buffered_stores_[i];
      Log('w', store.address, store.value, store.cycle);
    }
    core->buffered_count_ = 0;
  }

  void Log(char kind, std::uint32_t address, std::uint32_t value) {
    Log(kind, address, value, core->cycles());
  }
  void Log(char kind, std::uint32_t address, std::uint32_t value, std::uint64_t cycle) {
    std::ostringstream line;
    line << kind << " " << std::hex << address << " " << value << " @" << std::dec << cycle << "\n";
    log += line.str();
  }

  Arm7tdmi *core = nullptr;
  std::uint64_t period = 0;
  std::uint64_t end_cycle = kNever;
  bool trapped = false;
  std::string log;
};

// Everything a run leaves, as text, so that a difference shows where it is.
std::string Outcome(Arm7tdmi &core, const std::vector<std::uint8_t> &ram, const RecordingBus &bus) {
  std::ostringstream out;
  out << std::hex << "pc " << core.pc() << " cpsr " << core.cpsr() << "\n";
  for (int b = 0; b < 6; ++b) {
    out << "bank " << b << ":";
    for (unsigned r = 0; r < 15; ++r) out << " " << core.banked_reg(kBankModes[b], r);
    out << "\n";
  }
  out << std::dec << "cycles " << core.cycles() << " instructions " << core.instructions()
      << " lowest sp " << core.lowest_sp(Mode::kUser) << " " << core.lowest_sp(Mode::kSupervisor)
      << " data aborts " << core.trap_count(emu::core::Trap::kDataAbort) << "\n";
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < ram.size(); ++i) sum = sum * 31 + ram[i];
  out << "ram " << sum << "\n" << bus.log;
  return out.str();
}

// Wait states of every kind and size: on the code's halfword and word accesses, on RAM's
// words, on the bus among the mapped pages and above them.
void SetWaitStates(Arm7tdmi &core) {
  core.SetAccessCost(kDiffCodeBase, kDiffCodeSize, {1, 2});
  core.SetAccessCost(kDiffRamBase, kDiffRamSize, {0, 1});
  core.SetAccessCost(kDiffBusBase, kDiffBusSize, {2, 9});
  core.set_upper_access_cost({1, 1});
}

// Runs a case from its start state. With `stepwise` the core takes its debugger's loop (a
// breakpoint nothing reaches) and stops at the case's end, which gives the cycle at which
// the other way must stop; without, it takes its ordinary loop with blocks, up to that cycle.
// With `shortcut`, the bus's shortcut is installed (which only blocks take).
std::string RunCase(const DiffCase &c, std::uint64_t period, bool stepwise,
                    std::uint64_t &end_cycle, bool wait_states = false, bool shortcut = false) {
  RecordingBus bus;
  Arm7tdmi core(bus);
  bus.core = &core;
  if (shortcut) {
    core.set_bus_shortcut({kHighBusBase, kDiffBusSize, &RecordingBus::ShortcutLoad, kHighBusBase,
                           RecordingBus::kBufferedWords, &RecordingBus::ShortcutTake, &bus});
  }
  std::vector<std::uint8_t> code, ram;
  LoadCase(core, c, code, ram);
  if (wait_states) SetWaitStates(core);
  bus.period = period;
  if (stepwise) {
    core.AddBreakpoint(kDiffCodeSize - 2);
    core.set_stop_address(c.end);
  } else {
    bus.end_cycle = end_cycle;
  }
  core.RequestBoundary();
  core.Run();
  bus.TakeStores();
  if (stepwise) end_cycle = core.cycles();
  return Outcome(core, ram, bus);
}

struct Spacing {
  const char *name;
  std::uint64_t period;  // cycles between board events; 0: none
};

class BlocksAgainstSteps : public ::testing::TestWithParam<Spacing> {};

TEST_P(BlocksAgainstSteps, LeaveTheSameStateAccessesAndBoundaries) {
  const std::uint64_t period = GetParam().period;
  for (std::uint32_t seed = 1; seed <= 250; ++seed) {
    const DiffCase c = RandomThumbCase(seed, 48);
    std::uint64_t end_cycle = 0;
    const std::string steps = RunCase(c, period, true, end_cycle);
    const std::string blocks = RunCase(c, period, false, end_cycle);
    ASSERT_EQ(blocks, steps) << "seed " << seed << "\n" << Disassembly(c);
  }
}

INSTANTIATE_TEST_SUITE_P(EventSpacings, BlocksAgainstSteps,
                         ::testing::Values(Spacing{"NoEvents", 0}, Spacing{"EveryCycle", 1},
                                           Spacing{"Every2", 2}, Spacing{"Every3", 3},
                                           Spacing{"Every5", 5}, Spacing{"Every8", 8},
                                           Spacing{"Every13", 13}),
                         [](const auto &info) { return std::string(info.param.name); });

// With wait states a block's accesses cost more than its instructions' figures: its worst
// case must still end before the limit, and every access come at its cycle.
class BlocksAgainstStepsWithWaitStates : public ::testing::TestWithParam<Spacing> {};

TEST_P(BlocksAgainstStepsWithWaitStates, LeaveTheSameStateAccessesAndBoundaries) {
  const std::uint64_t period = GetParam().period;
  for (std::uint32_t seed = 1; seed <= 250; ++seed) {
    const DiffCase c = RandomThumbCase(seed, 48);
    std::uint64_t end_cycle = 0;
    const std::string steps = RunCase(c, period, true, end_cycle, true);
    const std::string blocks = RunCase(c, period, false, end_cycle, true);
    ASSERT_EQ(blocks, steps) << "seed " << seed << "\n" << Disassembly(c);
  }
}

INSTANTIATE_TEST_SUITE_P(EventSpacings, BlocksAgainstStepsWithWaitStates,
                         ::testing::Values(Spacing{"NoEvents", 0}, Spacing{"Every3", 3},
                                           Spacing{"Every8", 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// Short programs whose pairs of instructions run as one op in a block (a literal load and a
// load through the register it loaded; a compare and a branch), both ways, with an event at
// every spacing, so that some fall between the two instructions.
struct Program {
  const char *name;
  std::vector<std::uint32_t> halves;
};

// Every condition after compares that come out equal, lower and higher, signed and not:
// cmp r1, r1; cmp r1, #0x80; cmp r0, r1 (r0 0, r1 0x100), each then b<cond> over a nop.
std::vector<std::uint32_t> EveryConditionAfterACompare() {
  std::vector<std::uint32_t> halves;
  for (std::uint32_t compare : {0x4289u, 0x2980u, 0x4288u, 0x2900u}) {
    for (std::uint32_t condition = 0; condition < 14; ++condition) {
      halves.insert(halves.end(), {compare, 0xD000 | (condition << 8), 0x46C0});
    }
  }
  return halves;
}

// A program run both ways with an event every 0 (none) to `most` cycles, without wait
// states and with them; the blocks with and without the bus's shortcut (which only blocks
// without wait states take).
void ExpectBlocksAsSteps(const Program &program, std::uint64_t most) {
  const DiffCase c = FixedCase(true, program.halves, 0x1F);
  for (bool wait_states : {false, true}) {
    for (std::uint64_t period = 0; period <= most; ++period) {
      std::uint64_t end_cycle = 0;
      const std::string steps = RunCase(c, period, true, end_cycle, wait_states);
      const std::string blocks = RunCase(c, period, false, end_cycle, wait_states);
      ASSERT_EQ(blocks, steps) << "event every " << period << " cycles"
                               << (wait_states ? ", wait states" : "");
      const std::string shortcut = RunCase(c, period, false, end_cycle, wait_states, true);
      ASSERT_EQ(shortcut, steps) << "event every " << period << " cycles"
                                 << (wait_states ? ", wait states" : "")
                                 << ", through the shortcut";
    }
  }
}

class FusedPairs : public ::testing::TestWithParam<Program> {};

TEST_P(FusedPairs, RunAsTheirTwoInstructions) { ExpectBlocksAsSteps(GetParam(), 7); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Programs, FusedPairs,
    ::testing::Values(
        // ldr r0, =0x14000; ldr r1, [r0, #4]   (a word of RAM)
        // ldr r2, =0x40102; ldrh r3, [r2, #2]  (a halfword of the bus)
        // ldr r4, =0x14001; ldrb r4, [r4]      (the same register, an odd byte)
        // b over the pool; ldr r5, =0x14002; ldr r0, [r5] (unaligned: not one op); b over
        Program{"LiteralThenLoad",
                {0x4803, 0x6841, 0x4A03, 0x8853, 0x4C03, 0x7824, 0xE006, 0x0000,
                 0x4000, 0x0001, 0x0102, 0x0004, 0x4001, 0x0001,
                 0x4D01, 0x6828, 0xE002, 0x0000, 0x4002, 0x0001}},
        // ldr r0, =0x200000; ldr r1, [r0]: nothing there, the second load aborts
        Program{"LiteralThenAbortingLoad", {0x4800, 0x6801, 0x0000, 0x0020}},
        // cmp r1, #0x80 ... bhi/bls/blt/bge over a nop, each pair taken or not
        Program{"EveryConditionAfterACompare", EveryConditionAfterACompare()},
        Program{"CompareThenBranch",
                {0x2980, 0xD800, 0x46C0, 0x4291, 0xD900, 0x46C0, 0x2901, 0xDB00, 0x46C0,
                 0x4288, 0xDA00, 0x46C0, 0x2800, 0xD000, 0x46C0}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Programs whose blocks run into one another (over taken branches, calls and returns to more
// than one place) and reach the bus above the mapped pages, both ways, with an event at every
// spacing: a block entered from another's exit must end before the limit as one entered from
// the run loop does, and a bus access there must come at its cycle.
class ChainedBlocks : public ::testing::TestWithParam<Program> {};

TEST_P(ChainedBlocks, RunAsTheirInstructionsOneByOne) { ExpectBlocksAsSteps(GetParam(), 13); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Programs, ChainedBlocks,
    ::testing::Values(
        // ldr r0, =0xFFFF0000; stores of each width (those at +4 and +5 ask for a boundary),
        // loads of each width with an odd address among them; ldr r0, =0xFFFF0010 and a load
        // through it; ldr r1, =0xFFFE0000 (outside the window) and a store there that aborts.
        Program{"BusAboveTheMappedPages",
                {0x4806, 0x6001, 0x6041, 0x8041, 0x7141, 0x6882, 0x2301, 0x58C4,
                 0x5AC5, 0x5EC5, 0x56C7, 0x7987, 0x88C2, 0xE001, 0x0000, 0xFFFF,
                 0x4801, 0x6841, 0x8882, 0xE001, 0x0010, 0xFFFF,
                 0x4901, 0x600A, 0xE002, 0x46C0, 0x0000, 0xFFFE}},
        // ldr r0, =0xFFFF0000; six passes of two bus stores (one asks for a boundary), subs,
        // bne back; eight passes of a RAM counter stored to the bus, cmp, bgt back; then
        // subs, bpl back over one instruction; b over the literal.
        Program{"LoopsOverTakenBranches",
                {0x4808, 0x2106, 0x6001, 0x6041, 0x3901, 0xD1FB, 0x2208, 0x6834,
                 0x3401, 0x6034, 0x6004, 0x3A01, 0x2A00, 0xDCF8, 0x2305, 0x3B01,
                 0xD5FD, 0xE001, 0x0000, 0xFFFF}},
        // ldr r0, =0xFFFF0000; a hundred passes of str r1, [r0]; subs r1, #1; bne back: more
        // stores kept back for the bus than the core has room for; b over the literal.
        Program{"StoresOverflowingTheirRoom",
                {0x4803, 0x2164, 0x6001, 0x3901, 0xD1FC, 0xE003, 0x0000, 0x0000, 0x0000,
                 0xFFFF}},
        // Three passes of bl f; bl g; bl f; bl g: f (push {r4, lr}; adds; pop {r4}; pop {pc})
        // and g (adds; bx lr) each return to two places in turn.
        Program{"CallsReturningToTwoPlaces",
                {0x2003, 0xF000, 0xF80B, 0xF000, 0xF80D, 0xF000, 0xF807, 0xF000,
                 0xF809, 0x3801, 0xD1F5, 0xE007, 0x46C0, 0x46C0, 0xB510, 0x3101,
                 0xBC10, 0xBD00, 0x3202, 0x4770}}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// A loop whose bus loads cost more wait states than the rest of a pass, with events at every
// spacing up to past two passes: blocks entered anywhere in it, run on into the next and left at
// a load's boundary.
TEST(BlocksWithWaitStates, RunAsTheirInstructionsAtEverySpacing) {
  // r0 = 0x40000 (the bus); movs r4, #5; five passes of two bus loads, five adds, subs, bne.
  ExpectBlocksAsSteps({"AccessesBeforeArithmetic",
                       {0x2001, 0x0480, 0x2405, 0x6801, 0x6842, 0x3301, 0x3301, 0x3301, 0x3301,
                        0x3301, 0x3C01, 0xD1F6, 0x46C0}},
                      60);
}

// Blocks are built where code is entered, and their ops have a room of their own: entered
// at ever new places, the room fills, every block is built anew, and code runs on as before.
TEST_F(CoreTest, BlocksRunOnOnceTheirRoomHasFilled) {
  constexpr std::uint32_t kEnd = 0x1F00;
  for (std::uint32_t a = kCode; a < kEnd; a += 2) Thumb(a, {0x3001});  // adds r0, #1
  Thumb(kEnd, {0xE7FE});                                               // b .
  for (std::uint32_t start = kCode; start < kCode + 6000; start += 2) {
    StartAt(start, true);
    core.set_reg(0, 0);
    const std::uint64_t instructions = core.instructions();
    RunUntilCycle(core.cycles() + 100);
    ASSERT_EQ(core.reg(0), 100u) << "from " << std::hex << start;
    ASSERT_EQ(core.pc(), start + 200) << "from " << std::hex << start;
    ASSERT_EQ(core.instructions() - instructions, 100u);
  }
}

// Code and its literals are folded into blocks when first run; a change of the memory
// behind them, once announced, must run as changed.
TEST_F(CoreTest, ChangedCodeAndLiteralsRunAsChangedOnceAnnounced) {
  // ldr r0, [pc, #4]; adds r0, #1; b .; (pad); .word 100
  Thumb(kCode, {0x4801, 0x3001, 0xE7FE, 0x0000});
  Arm(kCode + 8, {100});
  StartAt(kCode, true);
  RunUntilCycle(50);
  EXPECT_EQ(core.reg(0), 101u);

  Thumb(kCode + 2, {0x3002});  // adds r0, #2
  Arm(kCode + 8, {500});
  core.HostMemoryChanged(rom.data() + kCode, 12);
  StartAt(kCode, true);
  RunUntilCycle(100);
  EXPECT_EQ(core.reg(0), 502u);
}

// A BL's halves in one block: the call goes to its target with lr the return address, and
// a return there links back.
TEST_F(CoreTest, CallAndReturnInsideBlocks) {
  // bl +8 (to kCode + 12); adds r1, #1; b .; (pad); target: adds r0, #5; bx lr
  Thumb(kCode, {0xF000, 0xF804, 0x3101, 0xE7FE, 0x0000, 0x0000, 0x3005, 0x4770});
  StartAt(kCode, true);
  core.set_reg(0, 0);
  core.set_reg(1, 0);
  RunUntilCycle(60);
  EXPECT_EQ(core.reg(0), 5u);
  EXPECT_EQ(core.reg(1), 1u);
  EXPECT_EQ(core.reg(14), (kCode + 4) | 1);
  EXPECT_EQ(core.pc(), kCode + 6);
}

}  // namespace
}  // namespace corvane::testing
