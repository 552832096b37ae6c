// The start-up code of the real image, run from reset on the emulated core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

using sim::TicksFromMillis;

constexpr std::uint32_t kT2ld = hw::T2LD_ADDR, kT2con = hw::T2CON_ADDR, kFiqen = hw::FIQEN_ADDR;
constexpr std::uint32_t kStackArea = 0x11E80, kSramEnd = 0x12000;

// An MSR to the CPSR's control byte, from a register or as an immediate.
bool IsMsrCpsrControl(std::uint32_t word) {
  return (word & 0xFFFFFFF0u) == 0xE121F000u || (word & 0xFFFFF000u) == 0xE321F000u;
}

class StartupTest : public EmuTest {
 protected:
  // SRAM holds garbage at power-up; the start-up code must write what the firmware relies on.
  void FillSram() { engine->WriteBytes(0x10000, std::vector<std::uint8_t>(0x2000, 0xA5)); }

  // Timer2 running from the core clock and timed out at once, its interrupt latched.
  void LatchTimer2() {
    board.Write(kT2ld, 0, 4);
    board.Write(kT2con, 0x6C0, 4);
    board.clock().AdvanceCycles(4);
  }

  std::uint32_t ImageWord(std::uint32_t address) const {
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i) word = (word << 8) | image.bin.at(address + i);
    return word;
  }
};

TEST_F(StartupTest, ReachesCEntryInUserModeThumbWithOnlyTheFiqUnmasked) {
  Start();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  EXPECT_EQ(engine->first_instruction(), 0u);
  const std::uint32_t cpsr = engine->Cpsr();
  EXPECT_EQ(cpsr & emu::kModeMask, emu::kModeUser);
  EXPECT_NE(cpsr & emu::kThumbBit, 0u);
  EXPECT_NE(cpsr & emu::kIrqMaskBit, 0u);
  EXPECT_EQ(cpsr & emu::kFiqMaskBit, 0u);
  EXPECT_EQ(engine->Register(13), 0x11F80u);
  EXPECT_TRUE(engine->exceptions().empty());
}

TEST_F(StartupTest, ClearsTheStackAreaAndCopiesEveryInitialisedGlobal) {
  Start();
  FillSram();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  const std::vector<std::uint8_t> stacks = engine->ReadBytes(kStackArea, kSramEnd - kStackArea);
  EXPECT_EQ(std::count(stacks.begin(), stacks.end(), 0), 96 * 4);

  const std::uint32_t source = Symbol("Image$$RO$$Limit");
  const std::uint32_t begin = Symbol("Image$$RW$$Base"), end = Symbol("Image$$ZI$$Base");
  ASSERT_GT(end, begin);
  ASSERT_LE(source + (end - begin), image.bin.size());
  const std::vector<std::uint8_t> expected(image.bin.begin() + source,
                                           image.bin.begin() + source + (end - begin));
  EXPECT_EQ(engine->ReadBytes(begin, end - begin), expected);
  // Nothing past the initialised globals is touched: the uncleared region keeps its garbage.
  EXPECT_EQ(engine->ReadWord(end), 0xA5A5A5A5u);
}

TEST_F(StartupTest, AnEmptyInitialisedRegionCopiesNothing) {
  image = LoadImage(TestImage("empty_data"));
  ASSERT_EQ(Symbol("Image$$RW$$Base"), Symbol("Image$$ZI$$Base"));
  Start();
  FillSram();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  const std::vector<std::uint8_t> globals = engine->ReadBytes(0x10000, kStackArea - 0x10000);
  EXPECT_EQ(std::count(globals.begin(), globals.end(), 0xA5), kStackArea - 0x10000);
}

TEST_F(StartupTest, TakesNoFiqBeforeTheSwitchToUserModeUnmasksIt) {
  // The FIQ line is asserted from reset on: the first boundary with F clear is the one
  // after step 4's MSR, the third mode switch of the reset handler.
  LatchTimer2();
  board.Write(kFiqen, 0x10, 4);
  ASSERT_TRUE(board.FiqAsserted());
  Start();
  engine->RunUntil(TicksFromMillis(1));
  std::uint32_t unmasking = Symbol("reset_handler");
  for (int seen = 0; seen < 3; unmasking += 4) {
    if (IsMsrCpsrControl(ImageWord(unmasking))) ++seen;
  }
  ASSERT_FALSE(engine->exceptions().empty());
  EXPECT_EQ(engine->exceptions()[0].exception, emu::Exception::kFiq);
  EXPECT_EQ(engine->exceptions()[0].address, unmasking);
}

TEST_F(StartupTest, TakesNoFiqUntilFiqenEnablesASource) {
  LatchTimer2();
  Start();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  engine->RunUntil(TicksFromMillis(20));
  EXPECT_TRUE(engine->exceptions().empty());

  board.Write(kFiqen, 0x10, 4);
  engine->RunFor(sim::TicksFromMicros(1));
  ASSERT_EQ(engine->exceptions().size(), 1u);
  EXPECT_EQ(engine->exceptions()[0].exception, emu::Exception::kFiq);
}

TEST_F(StartupTest, RunsCodeFromSramAndSeesItChange) {
  Start();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  const std::uint32_t code = (Symbol("corvane_globals_end") + 0x43) & ~3u;
  engine->WriteBytes(code, {42, 0x20, 0x70, 0x47});  // movs r0, #42; bx lr
  EXPECT_EQ(engine->Call(code | 1, {}, board.clock().now() + TicksFromMillis(1)), 42u);
  engine->WriteBytes(code, {7, 0x20});  // movs r0, #7
  EXPECT_EQ(engine->Call(code | 1, {}, board.clock().now() + TicksFromMillis(1)), 7u);
  EXPECT_TRUE(engine->exceptions().empty());
}

// A fault poked into a copy of the image where C_Entry begins, and what the trap shows.
struct TrapCase {
  const char *name;
  std::vector<std::uint16_t> code;  // Thumb halves at C_Entry (word aligned)
  emu::Exception exception;
  std::uint32_t fault_offset;  // of the faulting instruction from C_Entry; ~0: see below
  std::uint32_t fetched;       // for a prefetch abort: the address that could not be fetched
  std::uint32_t mode;
  std::uint32_t marker;     // the trap's sp
  std::uint32_t trap_loop;  // offset of the trap's `b .` from its label
  const char *trap;
};

class TrapTest : public StartupTest, public ::testing::WithParamInterface<TrapCase> {};

TEST_P(TrapTest, LeavesItsMarkerAndTheFaultingAddress) {
  const TrapCase &c = GetParam();
  const std::uint32_t entry = Symbol("C_Entry");
  ASSERT_EQ(entry % 4, 0u);
  for (std::size_t i = 0; i < c.code.size(); ++i) {
    image.bin.at(entry + 2 * i) = static_cast<std::uint8_t>(c.code[i]);
    image.bin.at(entry + 2 * i + 1) = static_cast<std::uint8_t>(c.code[i] >> 8);
  }
  Start();
  engine->RunUntil(TicksFromMillis(2));
  const std::uint32_t faulting = c.fetched != 0 ? c.fetched : entry + c.fault_offset;
  ASSERT_EQ(engine->exceptions().size(), 1u);
  EXPECT_EQ(engine->exceptions()[0].exception, c.exception);
  EXPECT_EQ(engine->exceptions()[0].address, faulting);
  // Halted in the trap's loop in the exception's own mode, as a debugger would find it.
  EXPECT_EQ(engine->Register(15), Symbol(c.trap) + c.trap_loop);
  EXPECT_EQ(engine->Cpsr() & emu::kModeMask, c.mode);
  EXPECT_EQ(engine->Register(13), c.marker);
  EXPECT_EQ(engine->Register(14), faulting);
  // The fault report names the trapping instruction.
  const std::optional<std::string> report = engine->FaultReport();
  ASSERT_TRUE(report.has_value());
  char pc[24];
  std::snprintf(pc, sizeof pc, "pc 0x%08X", faulting);
  EXPECT_NE(report->find(pc), std::string::npos) << *report;
}

constexpr std::uint16_t kBxPc = 0x4778, kNop = 0x46C0, kLdrR0Literal = 0x4800;
constexpr std::uint16_t kLdrR0R0 = 0x6800, kStrR0R0 = 0x6000, kBxR0 = 0x4700;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, TrapTest,
    ::testing::Values(
        // An ARM undefined instruction (the permanently undefined encoding) after a BX pc.
        TrapCase{"Undefined", {kBxPc, kNop, 0x00F0, 0xE7F0}, emu::Exception::kUndefined,
                 4, 0, emu::kModeUndefined, 3, 20, "undefined_trap"},
        TrapCase{"LoadFromNowhere", {kLdrR0Literal, kLdrR0R0, 0x0000, 0x0020},
                 emu::Exception::kDataAbort, 2, 0, emu::kModeAbort, 1, 8, "data_abort_trap"},
        TrapCase{"LoadFromAPeripheralHole", {kLdrR0Literal, kLdrR0R0, 0x0800, 0xFFFF},
                 emu::Exception::kDataAbort, 2, 0, emu::kModeAbort, 1, 8, "data_abort_trap"},
        TrapCase{"StoreIntoFlash", {kLdrR0Literal, kStrR0R0, 0x0000, 0x0008},
                 emu::Exception::kDataAbort, 2, 0, emu::kModeAbort, 1, 8, "data_abort_trap"},
        TrapCase{"StoreIntoTheCellPages", {kLdrR0Literal, kStrR0R0, 0xF000, 0x0008},
                 emu::Exception::kDataAbort, 2, 0, emu::kModeAbort, 1, 8, "data_abort_trap"},
        TrapCase{"BranchToNowhere", {kLdrR0Literal, kBxR0, 0x0001, 0x0020},
                 emu::Exception::kPrefetchAbort, 0, 0x200000, emu::kModeAbort, 2, 8,
                 "prefetch_abort_trap"},
        // Code may run from SRAM, but not from past its end.
        TrapCase{"BranchPastSram", {kLdrR0Literal, kBxR0, 0x2001, 0x0001},
                 emu::Exception::kPrefetchAbort, 0, 0x12000, emu::kModeAbort, 2, 8,
                 "prefetch_abort_trap"}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace corvane::testing
