// The ARM7TDMI core on its own: exception entries and returns, the rules of ARMv4T that
// later cores changed, the cycles of each instruction class, code in RAM, the bus timing and
// the debug hooks.
#include <gtest/gtest.h>

#include <functional>

#include "tests/emu/core_fixture.h"

namespace corvane::testing {
namespace {

using emu::core::Access;
using emu::core::Mode;
using emu::core::StopReason;
using emu::core::Trap;

constexpr std::uint32_t kThumb = emu::core::kCpsrThumb;
constexpr std::uint32_t kF = emu::core::kCpsrFiqMask, kI = emu::core::kCpsrIrqMask;
constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// --- exception entries ---

struct Entry {
  const char *name;
  bool thumb;
  std::uint32_t code;      // at kCode (a Thumb half in the low 16 bits)
  std::uint32_t start_pc;  // where to start (kCode unless an unfetchable address)
  Trap trap;
  Mode mode;
  std::uint32_t vector;
  std::uint32_t lr;  // from kCode (or start_pc)
  unsigned cycles;   // the instruction's own and the entry's
};

class ExceptionEntry : public CoreTest, public ::testing::WithParamInterface<Entry> {};

TEST_P(ExceptionEntry, EntersTheModeWithLrAtTheArm7tdmisOffset) {
  const Entry &e = GetParam();
  if (e.thumb) {
    Thumb(kCode, {static_cast<std::uint16_t>(e.code)});
  } else {
    Arm(kCode, {e.code});
  }
  StartAt(e.start_pc, e.thumb, Mode::kUser);
  core.set_reg(1, 0x200000);  // nothing there: loads from it abort
  const std::uint32_t before = core.cpsr();
  EXPECT_EQ(Step(), e.cycles);
  EXPECT_EQ(core.pc(), e.vector);
  EXPECT_EQ(core.mode(), e.mode);
  EXPECT_EQ(core.reg(14), e.lr);
  EXPECT_EQ(core.spsr(), before);
  EXPECT_EQ(core.cpsr() & (kThumb | kI | kF), kI);  // ARM state, IRQ masked, FIQ as it was
  const emu::core::TrapRecord &t = core.last_trap();
  EXPECT_EQ(t.trap, e.trap);
  EXPECT_EQ(t.address, e.start_pc);
  EXPECT_EQ(t.lr, e.lr);
  EXPECT_EQ(t.cpsr, before);
  EXPECT_EQ(core.trap_count(e.trap), 1u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExceptionEntry,
    ::testing::Values(
        Entry{"ArmUndefined", false, 0xE7F000F0, 0x100, Trap::kUndefined, Mode::kUndefined, 0x04, 0x104, 4},
        Entry{"ThumbUndefined", true, 0xDE00, 0x100, Trap::kUndefined, Mode::kUndefined, 0x04, 0x102, 4},
        Entry{"ArmCoprocessor", false, 0xEE070F9A, 0x100, Trap::kUndefined, Mode::kUndefined, 0x04, 0x104, 4},
        Entry{"ArmSwi", false, 0xEF000012, 0x100, Trap::kSoftwareInterrupt, Mode::kSupervisor, 0x08, 0x104, 3},
        Entry{"ThumbSwi", true, 0xDF12, 0x100, Trap::kSoftwareInterrupt, Mode::kSupervisor, 0x08, 0x102, 3},
        Entry{"ArmDataAbort", false, 0xE5910000, 0x100, Trap::kDataAbort, Mode::kAbort, 0x10, 0x108, 3 + 3},
        Entry{"ThumbDataAbort", true, 0x6808, 0x100, Trap::kDataAbort, Mode::kAbort, 0x10, 0x108, 3 + 3},
        Entry{"ThumbStoreAbort", true, 0x6008, 0x100, Trap::kDataAbort, Mode::kAbort, 0x10, 0x108, 2 + 3},
        Entry{"PrefetchAbort", false, 0, 0x200000, Trap::kPrefetchAbort, Mode::kAbort, 0x0C, 0x200004, 3}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CoreTest, DataAbortRecordsTheAccessAndKeepsTheBaseWriteBack) {
  Arm(kCode, {0xE4910004});  // ldr r0, [r1], #4
  StartAt(kCode, false);
  core.set_reg(0, 0x55);
  core.set_reg(1, 0x200000);
  Step();
  EXPECT_EQ(core.last_trap().fault_address, 0x200000u);
  EXPECT_EQ(core.reg(0), 0x55u);      // the load did not land
  EXPECT_EQ(core.reg(1), 0x200004u);  // the base-updated abort model
}

// --- the FIQ ---

TEST_F(CoreTest, FiqEntersWithBankedRegistersAndReturnsToThumb) {
  Arm(0x1C, {0xE25EF004});  // subs pc, lr, #4
  Thumb(kCode, {0x46C0, 0x46C0});
  StartAt(kCode, false, Mode::kFiq);
  core.set_reg(8, 0xF8);
  core.set_reg(13, 0x11F00);
  StartAt(kCode, true, Mode::kUser);
  core.set_reg(8, 0x88);
  core.set_reg(13, 0x11E00);
  Step();  // one nop: the FIQ comes before the next

  const std::uint32_t before = core.cpsr();
  ASSERT_TRUE(core.TakeFiq());
  EXPECT_EQ(core.mode(), Mode::kFiq);
  EXPECT_EQ(core.pc(), 0x1Cu);
  EXPECT_EQ(core.reg(14), kCode + 2 + 4);  // the next instruction + 4
  EXPECT_EQ(core.reg(8), 0xF8u);
  EXPECT_EQ(core.reg(13), 0x11F00u);
  EXPECT_EQ(core.spsr(), before);
  EXPECT_EQ(core.cpsr() & (kThumb | kI | kF), kI | kF);
  EXPECT_FALSE(core.TakeFiq());  // masked now

  EXPECT_EQ(Step(), 3u);  // subs pc, lr, #4: 2S + 1N
  EXPECT_EQ(core.cpsr(), before);
  EXPECT_EQ(core.pc(), kCode + 2);
  EXPECT_EQ(core.reg(8), 0x88u);
  EXPECT_EQ(core.reg(13), 0x11E00u);
}

TEST_F(CoreTest, FiqEntryCostsThreeCycles) {
  Thumb(kCode, {0x46C0});
  StartAt(kCode, true, Mode::kUser);
  const std::uint64_t before = core.cycles();
  ASSERT_TRUE(core.TakeFiq());
  EXPECT_EQ(core.cycles() - before, 3u);
}

// --- ARMv4T rules ---

TEST_F(CoreTest, OnlyBxChangesState) {
  Arm(kCode, {0xE12FFF11});  // bx r1
  Thumb(0x200, {0x4708});    // bx r1
  StartAt(kCode, false);
  core.set_reg(1, 0x201);
  Step();
  EXPECT_EQ(core.pc(), 0x200u);
  EXPECT_NE(core.cpsr() & kThumb, 0u);
  core.set_reg(1, kCode);
  Step();
  EXPECT_EQ(core.pc(), kCode);
  EXPECT_EQ(core.cpsr() & kThumb, 0u);
}

TEST_F(CoreTest, LoadsIntoPcKeepTheState) {
  // ARM: ldr pc, [r1]; ldmia r1, {pc}. Thumb: pop {pc}. Bit 0 of the value never selects Thumb.
  Arm(kCode, {0xE591F000});
  Arm(0x140, {0xE8918000});
  Thumb(0x180, {0xBD00});
  SetRamWord(kRam, 0x141);
  SetRamWord(kRam + 4, 0x181);
  SetRamWord(kRam + 8, 0x1C0);  // bit 0 clear: still Thumb
  StartAt(kCode, false);
  core.set_reg(1, kRam);
  EXPECT_EQ(Step(), 5u);
  EXPECT_EQ(core.pc(), 0x140u);
  EXPECT_EQ(core.cpsr() & kThumb, 0u);
  core.set_reg(1, kRam + 4);
  Step();
  EXPECT_EQ(core.pc(), 0x180u);
  EXPECT_EQ(core.cpsr() & kThumb, 0u);
  StartAt(0x180, true);
  core.set_reg(13, kRam + 8);
  Step();
  EXPECT_EQ(core.pc(), 0x1C0u);
  EXPECT_NE(core.cpsr() & kThumb, 0u);
}

TEST_F(CoreTest, UnalignedLoadsFollowTheArmv4Rules) {
  Arm(kCode, {0xE5910001, 0xE1D100F1});  // ldr r0, [r1, #1]; ldrsh r0, [r1, #1]
  Thumb(0x200, {0x5888});                // ldr r0, [r1, r2]
  SetRamWord(kRam, 0x44332211);
  StartAt(kCode, false);
  core.set_reg(1, kRam);
  Step();
  EXPECT_EQ(core.reg(0), 0x11443322u);
  Step();
  EXPECT_EQ(core.reg(0), 0x22u);  // LDRSH at an odd address: the signed byte there
  SetRamWord(kRam, 0x44338211);
  StartAt(kCode + 4, false);
  Step();
  EXPECT_EQ(core.reg(0), 0xFFFFFF82u);
  SetRamWord(kRam, 0x44332211);
  StartAt(0x200, true);
  core.set_reg(2, 3);
  Step();
  EXPECT_EQ(core.reg(0), 0x33221144u);
}

struct MulCase {
  const char *name;
  std::uint32_t code;  // muls / umulls / smulls with operands r2 and r3
  std::uint32_t a, b;
  std::uint32_t flags_before, flags_after;
};

class MultiplyFlags : public CoreTest, public ::testing::WithParamInterface<MulCase> {};

TEST_P(MultiplyFlags, SetNAndZAndLeaveCAndV) {
  const MulCase &m = GetParam();
  Arm(kCode, {m.code});
  StartAt(kCode, false);
  core.set_cpsr(core.cpsr() | m.flags_before);
  core.set_reg(2, m.a);
  core.set_reg(3, m.b);
  Step();
  EXPECT_EQ(core.cpsr() & 0xF0000000u, m.flags_after);
}

// muls r0, r2, r3 = 0xE0100392; umulls r0, r1, r2, r3 = 0xE0910392; smulls = 0xE0D10392
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiplyFlags,
    ::testing::Values(MulCase{"MulZero", 0xE0100392, 0, 5, kC | kV, kZ | kC | kV},
                      MulCase{"MulNegative", 0xE0100392, 0xFFFFFFFF, 1, 0, kN},
                      MulCase{"MulPositiveClearsNz", 0xE0100392, 3, 5, kN | kZ | kC, kC},
                      MulCase{"UmullCarriesIntoTheHighWord", 0xE0910392, 0x80000000, 2, kV, kV},
                      MulCase{"UmullNegative", 0xE0910392, 0xFFFFFFFF, 0xFFFFFFFF, 0, kN},
                      MulCase{"UmullZeroIsWholeResult", 0xE0910392, 0x10000, 0x10000, kZ, 0},
                      MulCase{"SmullNegative", 0xE0D10392, 0xFFFFFFFF, 1, kC, kN | kC}),
    [](const auto &info) { return std::string(info.param.name); });

// TST, TEQ, CMP and CMN with S and Rd = pc: the SPSR is copied into the CPSR (the mode with
// its banked registers, the masks, the flags) and the next instruction follows, no branch.
// Each on both run loops: the one with debug checks (single steps) and the one without.
struct PcCompare {
  const char *name;
  std::uint32_t code;  // with r0 as the operand, whose value (0) sets Z in a plain compare
  bool fast_loop;
};

class CompareWithPcAsRd : public CoreTest, public ::testing::WithParamInterface<PcCompare> {};

TEST_P(CompareWithPcAsRd, CopiesTheSpsrWithoutBranching) {
  const PcCompare &p = GetParam();
  Arm(kCode, {p.code, 0xE1A00000});
  StartAt(kCode, false, Mode::kSystem);
  core.set_reg(8, 0x88);
  StartAt(kCode, false, Mode::kFiq);
  core.set_reg(8, 0xF8);
  core.set_reg(0, 0);
  const std::uint32_t system = static_cast<std::uint32_t>(Mode::kSystem) | kN | kC | kF;
  core.set_spsr(system);
  const std::uint64_t cycles = p.fast_loop ? (RunUntilCycle(core.cycles() + 1), 1u) : Step();
  EXPECT_EQ(cycles, 1u);  // 1S: the pipeline is not refilled
  EXPECT_EQ(core.pc(), kCode + 4);
  EXPECT_EQ(core.mode(), Mode::kSystem);
  EXPECT_EQ(core.cpsr(), system);
  EXPECT_EQ(core.reg(8), 0x88u);  // the System bank's r8
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, CompareWithPcAsRd,
    ::testing::Values(PcCompare{"TstDebugLoop", 0xE11FF000, false},  // tst pc, r0 with Rd = pc
                      PcCompare{"TeqFastLoop", 0xE13FF000, true},
                      PcCompare{"CmpDebugLoop", 0xE15FF000, false},
                      PcCompare{"CmpFastLoop", 0xE15FF000, true},
                      PcCompare{"CmnFastLoop", 0xE17FF000, true}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CoreTest, CompareWithPcAsRdInSystemModeOnlySetsTheFlags) {
  Arm(kCode, {0xE15FF000});  // no SPSR to copy: a plain cmp pc, r0
  StartAt(kCode, false, Mode::kSystem);
  core.set_reg(0, 0);
  Step();
  EXPECT_EQ(core.pc(), kCode + 4);
  EXPECT_EQ(core.mode(), Mode::kSystem);
  EXPECT_EQ(core.cpsr() & (kN | kZ | kC | kV), kC);  // pc + 8 - 0: no borrow, not zero
}

// --- cycles of each class, on the running core ---

struct CycleCase {
  const char *name;
  bool thumb;
  std::vector<std::uint32_t> code;
  unsigned steps;
  unsigned cycles;
};

class InstructionCycles : public CoreTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(InstructionCycles, TakeTheTrmsCount) {
  const CycleCase &c = GetParam();
  std::uint32_t at = kCode;
  for (std::uint32_t op : c.code) {
    if (c.thumb) {
      Thumb(at, {static_cast<std::uint16_t>(op)});
      at += 2;
    } else {
      Arm(at, {op});
      at += 4;
    }
  }
  StartAt(kCode, c.thumb);
  // r1 points into RAM, whose words hold an address to branch to; r2..r5 are multiplier
  // operands of 1, 2, 3 and 4 significant bytes; lr and sp lead into RAM code too.
  for (std::uint32_t a = 0; a < 0x40; a += 4) SetRamWord(kRam + 0x100 + a, kCode + 0x40);
  core.set_reg(1, kRam + 0x100);
  core.set_reg(2, 0x12);
  core.set_reg(3, 0x1234);
  core.set_reg(4, 0xFF123456);
  core.set_reg(5, 0x12345678);
  core.set_reg(6, 0xFFFFFFFF);
  core.set_reg(13, kRam + 0x100);
  core.set_reg(14, kCode + 0x40);
  EXPECT_EQ(Step(c.steps), c.cycles);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, InstructionCycles,
    ::testing::Values(
        CycleCase{"ArmConditionFails", false, {0x0A000010}, 1, 1},           // beq (Z clear)
        CycleCase{"ArmDataProcessing", false, {0xE3A00001}, 1, 1},           // mov r0, #1
        CycleCase{"ArmRegisterShift", false, {0xE0800312}, 1, 2},            // add r0, r0, r2, lsl r3
        CycleCase{"ArmWritePc", false, {0xE1A0F00E}, 1, 3},                  // mov pc, lr
        CycleCase{"ArmLoad", false, {0xE5910000}, 1, 3},                     // ldr r0, [r1]
        CycleCase{"ArmLoadPc", false, {0xE591F000}, 1, 5},                   // ldr pc, [r1]
        CycleCase{"ArmStore", false, {0xE5810000}, 1, 2},                    // str r0, [r1]
        CycleCase{"ArmLoadHalf", false, {0xE1D100B0}, 1, 3},                 // ldrh r0, [r1]
        CycleCase{"ArmLoadFour", false, {0xE8910F00}, 1, 6},                 // ldm r1, {r8-r11}
        CycleCase{"ArmLoadWithPc", false, {0xE8918100}, 1, 6},               // ldm r1, {r8, pc}
        CycleCase{"ArmStoreFour", false, {0xE8810F00}, 1, 5},                // stm r1, {r8-r11}
        CycleCase{"ArmSwap", false, {0xE1010092}, 1, 4},                     // swp r0, r2, [r1]
        CycleCase{"ArmBranch", false, {0xEA000010}, 1, 3},
        CycleCase{"ArmBx", false, {0xE12FFF1E}, 1, 3},
        CycleCase{"ArmMulOneByte", false, {0xE0000290}, 1, 2},               // mul r0, r0, r2
        CycleCase{"ArmMulTwoBytes", false, {0xE0000390}, 1, 3},              // mul r0, r0, r3
        CycleCase{"ArmMulLeadingOnes", false, {0xE0000490}, 1, 4},           // mul r0, r0, r4: 3 bytes
        CycleCase{"ArmMlaFourBytes", false, {0xE0200590}, 1, 6},             // mla r0, r0, r5, r0
        CycleCase{"ArmSmullAllOnes", false, {0xE0C87690}, 1, 3},             // smull r7, r8, r0, r6
        CycleCase{"ArmUmullAllOnes", false, {0xE0887690}, 1, 6},             // umull: ones do not end it
        CycleCase{"ArmUmlal", false, {0xE0A87290}, 1, 4},                    // umlal r7, r8, r0, r2
        CycleCase{"ArmMrs", false, {0xE10F0000}, 1, 1},
        CycleCase{"ArmMsr", false, {0xE328F000}, 1, 1},
        CycleCase{"ThumbAlu", true, {0x1C40}, 1, 1},                         // adds r0, r0, #1
        CycleCase{"ThumbShiftByRegister", true, {0x4098}, 1, 2},             // lsls r0, r3
        CycleCase{"ThumbMul", true, {0x4350}, 1, 2},                         // muls r0, r2 (r0 = 0)
        CycleCase{"ThumbLoadLiteral", true, {0x4800}, 1, 3},
        CycleCase{"ThumbStore", true, {0x6008}, 1, 2},
        CycleCase{"ThumbPush", true, {0xB503}, 1, 4},                        // push {r0, r1, lr}
        CycleCase{"ThumbPopPc", true, {0xBD03}, 1, 7},                       // pop {r0, r1, pc}
        CycleCase{"ThumbBranchTaken", true, {0xD110}, 1, 3},                 // bne (Z clear)
        CycleCase{"ThumbBranchNotTaken", true, {0xD010}, 1, 1},              // beq
        CycleCase{"ThumbBl", true, {0xF000, 0xF810}, 2, 4},
        CycleCase{"ThumbBx", true, {0x4770}, 1, 3},
        CycleCase{"ThumbMovPc", true, {0x46F7}, 1, 3}),                      // mov pc, lr
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// --- wait states ---

// The same instructions on a core whose code memory costs a wait state on a halfword access
// and two on a word (a fetch or data), whose bus costs one on a narrow access and three on a
// word, and whose RAM costs nothing: each access pays its own region's, each fetch the code's.
class WaitStateCycles : public CoreTest, public ::testing::WithParamInterface<CycleCase> {
 protected:
  WaitStateCycles() {
    core.SetAccessCost(0, static_cast<std::uint32_t>(rom.size()), {1, 2});
    core.set_upper_access_cost({1, 3});
  }
};

TEST_P(WaitStateCycles, AddTheWaitStatesOfEachAccess) {
  const CycleCase &c = GetParam();
  std::uint32_t at = kCode;
  for (std::uint32_t op : c.code) {
    if (c.thumb) {
      Thumb(at, {static_cast<std::uint16_t>(op)});
      at += 2;
    } else {
      Arm(at, {op});
      at += 4;
    }
  }
  StartAt(kCode, c.thumb);
  core.set_reg(1, kRam + 0x100);  // RAM
  core.set_reg(6, kBus);
  core.set_reg(7, 0x1000);  // code memory
  core.set_reg(13, kRam + 0x100);
  EXPECT_EQ(Step(c.steps), c.cycles);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, WaitStateCycles,
    ::testing::Values(
        CycleCase{"ThumbAlu", true, {0x1C40}, 1, 1 + 1},                      // adds r0, r0, #1
        CycleCase{"ThumbLoadFromCode", true, {0x6838}, 1, 3 + 1 + 2},         // ldr r0, [r7]
        CycleCase{"ThumbLoadHalfFromCode", true, {0x8838}, 1, 3 + 1 + 1},     // ldrh r0, [r7]
        CycleCase{"ThumbLoadLiteral", true, {0x4800}, 1, 3 + 1 + 2},          // ldr r0, [pc]
        CycleCase{"ThumbLoadFromRam", true, {0x6808}, 1, 3 + 1},              // ldr r0, [r1]
        CycleCase{"ThumbStoreToBus", true, {0x6030}, 1, 2 + 1 + 3},           // str r0, [r6]
        CycleCase{"ThumbPushToRam", true, {0xB503}, 1, 4 + 1},                // push {r0, r1, lr}
        CycleCase{"ThumbBranchTaken", true, {0xD110}, 1, 3 + 3},              // bne: three fetches
        CycleCase{"ThumbBranchNotTaken", true, {0xD010}, 1, 1 + 1},           // beq
        CycleCase{"ThumbBl", true, {0xF000, 0xF810}, 2, 4 + 4},
        CycleCase{"ThumbSwi", true, {0xDF12}, 1, 3 + 3 * 2},                  // fetches from the vector
        CycleCase{"ThumbUndefined", true, {0xDE00}, 1, 4 + 3 * 2},
        CycleCase{"ArmDataProcessing", false, {0xE3A00001}, 1, 1 + 2},        // mov r0, #1
        CycleCase{"ArmConditionFails", false, {0x0A000010}, 1, 1 + 2},        // beq (Z clear)
        CycleCase{"ArmLoadFromCode", false, {0xE5970000}, 1, 3 + 2 + 2},      // ldr r0, [r7]
        CycleCase{"ArmLoadFourFromBus", false, {0xE8960F00}, 1, 6 + 2 + 4 * 3}),  // ldm r6, {r8-r11}
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CoreTest, FiqEntryPaysTheVectorsWaitStates) {
  core.SetAccessCost(0, static_cast<std::uint32_t>(rom.size()), {1, 2});
  Thumb(kCode, {0x46C0});
  StartAt(kCode, true, Mode::kUser);
  const std::uint64_t before = core.cycles();
  ASSERT_TRUE(core.TakeFiq());
  EXPECT_EQ(core.cycles() - before, 3u + 3 * 2);  // three ARM fetches from 0x1C on
  EXPECT_EQ(core.ExceptionEntryCycles(0x1C), 3u + 3 * 2);
}

// --- memory and the bus ---

TEST_F(CoreTest, CodeInRamRunsAndAStoreIntoItIsSeen) {
  SetRamWord(kRam, 0xE3A00001);  // mov r0, #1
  Arm(kCode, {0xE5812000});      // str r2, [r1]
  StartAt(kRam, false);
  Step();
  EXPECT_EQ(core.reg(0), 1u);
  StartAt(kCode, false);
  core.set_reg(1, kRam);
  core.set_reg(2, 0xE3A00007);  // mov r0, #7
  Step();
  StartAt(kRam, false);
  Step();
  EXPECT_EQ(core.reg(0), 7u);
}

TEST_F(CoreTest, BusSeesEachAccessAtTheCycleItsInstructionBegins) {
  Arm(kCode, {0xE3A00001, 0xE8910003, 0xE5810000});  // mov; ldm r1, {r0, r1}; str r0, [r1]
  StartAt(kCode, false);
  core.set_reg(1, kBus + 0x40);
  bus_value = kBus + 0x80;
  const std::uint64_t start = core.cycles();
  Step(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].address, kBus + 0x40);
  EXPECT_EQ(log[0].cycle, start + 1);
  EXPECT_EQ(log[1].address, kBus + 0x44);
  EXPECT_EQ(log[1].cycle, start + 1);
  EXPECT_TRUE(log[2].write);
  EXPECT_EQ(log[2].address, kBus + 0x80);
  EXPECT_EQ(log[2].cycle, start + 1 + 4);
}

TEST_F(CoreTest, StackLowWaterMarkPerMode) {
  Thumb(kCode, {0xB500, 0xB082});  // push {lr}; sub sp, #8
  StartAt(kCode, true, Mode::kUser);
  core.set_reg(13, kRam + 0x1000);
  Step(2);
  EXPECT_EQ(core.lowest_sp(Mode::kUser), kRam + 0x1000 - 12);
  EXPECT_EQ(core.lowest_sp(Mode::kFiq), 0u);
}

// --- debugging ---

TEST_F(CoreTest, BreakpointStopsBeforeTheInstructionAndResumesPastIt) {
  Arm(kCode, {0xE3A00001, 0xE3A00002, 0xE3A00003, 0xEAFFFFFE});
  StartAt(kCode, false);
  core.AddBreakpoint(kCode + 4);
  emu::core::Stop stop = RunUntilCycle(core.cycles() + 100);
  EXPECT_EQ(stop.reason, StopReason::kBreakpoint);
  EXPECT_EQ(stop.address, kCode + 4);
  EXPECT_EQ(core.reg(0), 1u);
  core.RemoveBreakpoint(kCode + 4);
  core.AddBreakpoint(kCode + 8);
  stop = RunUntilCycle(core.cycles() + 100);
  EXPECT_EQ(stop.reason, StopReason::kBreakpoint);
  EXPECT_EQ(core.reg(0), 2u);
  core.ClearDebug();
  stop = RunUntilCycle(core.cycles() + 100);
  EXPECT_EQ(stop.reason, StopReason::kLimit);
  EXPECT_EQ(core.reg(0), 3u);
}

TEST_F(CoreTest, WatchpointStopsAfterTheAccessWithItsAddress) {
  Arm(kCode, {0xE5910000, 0xE5810008, 0xE3A00009});  // ldr r0, [r1]; str r0, [r1, #8]; mov
  StartAt(kCode, false);
  core.set_reg(1, kRam + 0x20);
  core.AddWatchpoint(kRam + 0x28, 4, Access::kWrite);
  core.AddWatchpoint(kRam + 0x40, 4, Access::kReadWrite);  // never touched
  SetRamWord(kRam + 0x20, 0xABCD);
  const emu::core::Stop stop = RunUntilCycle(core.cycles() + 100);
  EXPECT_EQ(stop.reason, StopReason::kWatchpoint);
  EXPECT_EQ(stop.address, kRam + 0x28);
  EXPECT_EQ(stop.access, Access::kWrite);
  EXPECT_EQ(RamWord(kRam + 0x28), 0xABCDu);  // the store completed
  EXPECT_EQ(core.pc(), kCode + 8);
}

TEST_F(CoreTest, StopsOnATakenException) {
  Arm(kCode, {0xE3A00001, 0xE7F000F0});
  StartAt(kCode, false);
  core.set_stop_on_exception(true);
  const emu::core::Stop stop = RunUntilCycle(core.cycles() + 100);
  EXPECT_EQ(stop.reason, StopReason::kException);
  EXPECT_EQ(stop.trap, Trap::kUndefined);
  EXPECT_EQ(core.pc(), 0x04u);
  EXPECT_EQ(core.last_trap().address, kCode + 4);
}

}  // namespace
}  // namespace corvane::testing
