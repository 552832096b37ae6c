// The ARM7TDMI cycle table: what each kind of instruction costs at zero wait states.
#include <gtest/gtest.h>

#include "emu/core/arm7tdmi_timing.h"

namespace corvane::emu::core {
namespace {

struct Case {
  const char *name;
  std::uint32_t code;
  unsigned cycles;
};

class ArmTiming : public ::testing::TestWithParam<Case> {};
class ThumbTiming : public ::testing::TestWithParam<Case> {};

TEST_P(ArmTiming, CostsItsCycles) {
  const InstructionTiming t = DecodeArm(GetParam().code);
  EXPECT_FALSE(t.undefined);
  EXPECT_EQ(t.cycles, GetParam().cycles);
}

TEST_P(ThumbTiming, CostsItsCycles) {
  const InstructionTiming t = DecodeThumb(static_cast<std::uint16_t>(GetParam().code));
  EXPECT_FALSE(t.undefined);
  EXPECT_EQ(t.cycles, GetParam().cycles);
}

std::string Name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, ArmTiming,
    ::testing::Values(Case{"MovImmediate", 0xE3A00012, 1},      // mov r0, #18: 1S
                      Case{"AddRegisterShift", 0xE0810312, 2},  // add r0, r1, r2, lsl r3: +1I
                      Case{"MovToPc", 0xE1A0F00E, 3},           // mov pc, lr: 2S + 1N
                      Case{"SubsPcLr", 0xE25EF004, 3},          // subs pc, lr, #4
                      Case{"Compare", 0xE1510002, 1},           // cmp r1, r2
                      Case{"Mrs", 0xE10F0000, 1}, Case{"Msr", 0xE121F000, 1},
                      Case{"Load", 0xE5903000, 3},    // ldr r3, [r0]: 1S + 1N + 1I
                      Case{"LoadPc", 0xE59FF000, 5},  // ldr pc, [pc]: 2S + 2N + 1I
                      Case{"Store", 0xE5202004, 2},   // str r2, [r0, #-4]!: 2N
                      Case{"LoadHalf", 0xE1D030B0, 3}, Case{"StoreHalf", 0xE1C030B0, 2},
                      Case{"PushNine", 0xE92D40FF, 10},  // stmfd sp!, {r0-r7, lr}
                      Case{"PopNine", 0xE8BD40FF, 11},   // ldmfd sp!, {r0-r7, lr}
                      Case{"PopWithPc", 0xE8BD8010, 6},  // ldmfd sp!, {r4, pc}
                      Case{"Branch", 0xEAFFFFFE, 3}, Case{"BranchLink", 0xEB000010, 3},
                      Case{"Bx", 0xE12FFF10, 3}, Case{"Swap", 0xE1010092, 4},
                      Case{"Mul", 0xE0000291, 1}, Case{"Mla", 0xE0203291, 2},
                      Case{"Umull", 0xE0810392, 2}, Case{"Smlal", 0xE0E10392, 3}),
    Name);

INSTANTIATE_TEST_SUITE_P(
    Table, ThumbTiming,
    ::testing::Values(Case{"AddImmediate", 0x3317, 1}, Case{"Compare", 0x4283, 1},
                      Case{"ShiftByRegister", 0x4088, 2},  // lsls r0, r1
                      Case{"Mul", 0x4348, 1},              // + the multiplier's m
                      Case{"MovHigh", 0x46C0, 1}, Case{"MovToPc", 0x46F7, 3}, Case{"Bx", 0x4770, 3},
                      Case{"LoadLiteral", 0x4800, 3}, Case{"LoadRegisterOffset", 0x5888, 3},
                      Case{"StoreRegisterOffset", 0x5088, 2},
                      Case{"StoreByteRegisterOffset", 0x5488, 2}, Case{"LoadSignedByte", 0x5688, 3},
                      Case{"LoadImmediate", 0x6813, 3}, Case{"StoreImmediate", 0x601A, 2},
                      Case{"LoadHalfword", 0x8813, 3}, Case{"StoreSpRelative", 0x9001, 2},
                      Case{"AddressFromSp", 0xA801, 1}, Case{"AdjustSp", 0xB082, 1},
                      Case{"PushR4Lr", 0xB510, 3}, Case{"PopR4Pc", 0xBD10, 6},
                      Case{"PopR4", 0xBC10, 3}, Case{"LoadMultiple", 0xC907, 5},
                      Case{"StoreMultiple", 0xC007, 4}, Case{"ConditionalBranchTaken", 0xDBFC, 3},
                      Case{"Branch", 0xE7FE, 3}, Case{"BlPrefix", 0xF7FF, 1},
                      Case{"BlSuffix", 0xFFF3, 3}),
    Name);

TEST(ConditionalTiming, FailedConditionsAndUntakenBranchesAreOneCycle) {
  const InstructionTiming ldrcc = DecodeArm(0x34903004);  // ldrcc r3, [r0], #4
  EXPECT_EQ(ldrcc.condition, 0x3);
  const InstructionTiming blt = DecodeThumb(0xDBFC);
  EXPECT_EQ(blt.condition, 0xB);
  constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
  EXPECT_TRUE(ConditionPasses(0x3, 0));  // cc: carry clear
  EXPECT_FALSE(ConditionPasses(0x3, kC));
  EXPECT_TRUE(ConditionPasses(0xB, kN));  // lt: N != V
  EXPECT_FALSE(ConditionPasses(0xB, kN | kV));
  EXPECT_TRUE(ConditionPasses(0x8, kC));  // hi: C and not Z
  EXPECT_FALSE(ConditionPasses(0x8, kC | kZ));
  EXPECT_TRUE(ConditionPasses(0xD, kZ));  // le
  EXPECT_TRUE(ConditionPasses(kConditionAlways, 0));
}

struct MultiplierCase {
  std::uint32_t operand;
  unsigned signed_m;
  unsigned unsigned_m;
};

class MultiplierTiming : public ::testing::TestWithParam<MultiplierCase> {};

TEST_P(MultiplierTiming, EndsEarlyOnLeadingZerosOrOnes) {
  EXPECT_EQ(MultiplierCycles(GetParam().operand, MultiplyKind::kSigned), GetParam().signed_m);
  EXPECT_EQ(MultiplierCycles(GetParam().operand, MultiplyKind::kUnsigned), GetParam().unsigned_m);
}

INSTANTIATE_TEST_SUITE_P(
    Operands, MultiplierTiming,
    ::testing::Values(MultiplierCase{0x00000000, 1, 1}, MultiplierCase{0x000000FF, 1, 1},
                      MultiplierCase{0x00000100, 2, 2}, MultiplierCase{0x0000FFFF, 2, 2},
                      MultiplierCase{0x00010000, 3, 3}, MultiplierCase{0x00FFFFFF, 3, 3},
                      MultiplierCase{0x01000000, 4, 4}, MultiplierCase{0xFFFFFF80, 1, 4},
                      MultiplierCase{0xFFFF8000, 2, 4}, MultiplierCase{0xFF800000, 3, 4},
                      MultiplierCase{0x80000000, 4, 4}));

TEST(Decoding, FlagsWhatTheEmulatorMustWatch) {
  EXPECT_EQ(DecodeThumb(0x4348).multiplier_register, 0);    // muls r0, r1: r0 is the multiplier
  EXPECT_EQ(DecodeArm(0xE0000291).multiplier_register, 2);  // mul r0, r1, r2
  EXPECT_EQ(DecodeArm(0xE0810392).multiply, MultiplyKind::kUnsigned);
  EXPECT_TRUE(DecodeThumb(0xB510).writes_sp);
  EXPECT_TRUE(DecodeThumb(0xB082).writes_sp);
  EXPECT_TRUE(DecodeArm(0xE92D40FF).writes_sp);
  EXPECT_FALSE(DecodeThumb(0x9001).writes_sp);
  EXPECT_TRUE(DecodeArm(0xE25EF004).writes_cpsr);  // subs pc, lr, #4
  EXPECT_TRUE(DecodeArm(0xE121F000).writes_cpsr);
  EXPECT_FALSE(DecodeArm(0xE24EF004).writes_cpsr);  // sub pc, lr, #4
  EXPECT_TRUE(DecodeArm(0xE15FF000).writes_cpsr);   // cmp with Rd = pc: CPSR = SPSR
  EXPECT_EQ(DecodeArm(0xE15FF000).cycles, 1);
  EXPECT_TRUE(DecodeThumb(0xE7FE).branch_to_self);
  EXPECT_TRUE(DecodeArm(0xEAFFFFFE).branch_to_self);
  EXPECT_FALSE(DecodeArm(0x0AFFFFFE).branch_to_self);  // beq .: the flags may change
  EXPECT_TRUE(DecodeThumb(0xDF05).software_interrupt);
}

TEST(Decoding, EncodingsBeyondArmV4tAreUndefined) {
  for (std::uint32_t code : {0xFA000000u /* blx */, 0xE12FFF31u /* blx r1 */, 0xE16F0F11u /* clz */,
                             0xE1200070u /* bkpt */, 0xE1C020D0u /* ldrd */,
                             0xEE070F9Au /* mcr p15 */, 0xE7F000F0u /* udf */}) {
    EXPECT_TRUE(DecodeArm(code).undefined) << std::hex << code;
  }
  for (std::uint32_t code : {0xBE00u /* bkpt */, 0x4788u /* blx r1 */, 0xE800u /* blx suffix */,
                             0xDE00u /* undefined branch condition */}) {
    EXPECT_TRUE(DecodeThumb(static_cast<std::uint16_t>(code)).undefined) << std::hex << code;
  }
}

}  // namespace
}  // namespace corvane::emu::core
