// Where the ARM7TDMI and the oracle's ARM926 part ways: each case runs on both from the same
// state, the core must do what the ARM7TDMI does, and the oracle must differ (were it to
// agree, the case would belong in the random sequences instead).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "emu/core/arm7tdmi.h"
#include "tests/emu/oracle/core_diff.h"

namespace corvane::testing {
namespace {

constexpr std::uint32_t kUsr = 0x10, kSvc = 0x13;
constexpr std::uint32_t kRamWord = 0x14000;  // r9 (ARM) and r6 (Thumb) point here

std::uint32_t RamWord(const DiffResult &r, std::uint32_t address) {
  std::uint32_t v = 0;
  std::memcpy(&v, r.ram.data() + (address - kDiffRamBase), 4);
  return v;
}

void PutRamWord(DiffCase &c, std::uint32_t address, std::uint32_t value) {
  std::memcpy(c.ram.data() + (address - kDiffRamBase), &value, 4);
}

struct Deviation {
  const char *name;
  bool thumb;
  std::vector<std::uint32_t> code;
  std::uint32_t cpsr;
  std::function<void(DiffCase &)> prepare;
  std::function<void(const DiffCase &, const DiffResult &)> expect;  // on the core
};

class CoreDeviation : public ::testing::TestWithParam<Deviation> {};

TEST_P(CoreDeviation, CoreDoesWhatTheArm7tdmiDoesAndTheOracleDiffers) {
  const Deviation &d = GetParam();
  DiffCase c = FixedCase(d.thumb, d.code, d.cpsr);
  if (d.prepare) d.prepare(c);
  const DiffResult core = RunOnCore(c);
  d.expect(c, core);
  EXPECT_NE(CompareResults(core, RunOnUnicorn(c)), "") << "the oracle agrees";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CoreDeviation,
    ::testing::Values(
        // ldr pc, [r9] with bit 0 set: ARMv4T stays in ARM state (ARMv5 goes to Thumb).
        Deviation{"LoadIntoPcStaysArm", false, {0xE599F000, 0xE1A00000, 0xE1A00000}, kSvc,
                  [](DiffCase &c) { c.end = 8; PutRamWord(c, kRamWord, 8 | 1); },
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.error, "");
                    EXPECT_EQ(r.pc, 8u);
                    EXPECT_EQ(r.cpsr & emu::core::kCpsrThumb, 0u);
                  }},
        // ldmia r9, {pc} with bit 0 set: the same.
        Deviation{"PopIntoPcStaysArm", false, {0xE8998000, 0xE1A00000, 0xE1A00000}, kSvc,
                  [](DiffCase &c) { c.end = 8; PutRamWord(c, kRamWord, 8 | 1); },
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.pc, 8u);
                    EXPECT_EQ(r.cpsr & emu::core::kCpsrThumb, 0u);
                  }},
        // Thumb pop {pc} with bit 0 clear stays in Thumb state.
        Deviation{"ThumbPopIntoPcStaysThumb", true, {0xBD00, 0x46C0, 0x46C0, 0x46C0}, kSvc,
                  [](DiffCase &c) { c.end = 6; PutRamWord(c, 0x18000, 6); },
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.pc, 6u);
                    EXPECT_NE(r.cpsr & emu::core::kCpsrThumb, 0u);
                    EXPECT_EQ(r.regs[3][13], 0x18004u);
                  }},
        // str pc, [r9]: the ARM7TDMI stores the instruction's address + 12.
        Deviation{"StoredPcIsPlusTwelve", false, {0xE589F000}, kSvc, nullptr,
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(RamWord(r, kRamWord), 12u);
                  }},
        // stmia r9!, {r0, r9}: a base that is not the first register is stored written back.
        Deviation{"StoreMultipleBaseNotFirstStoresNewBase", false, {0xE8A90201}, kSvc, nullptr,
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(RamWord(r, kRamWord), 0u);
                    EXPECT_EQ(RamWord(r, kRamWord + 4), kRamWord + 8);
                    EXPECT_EQ(r.regs[0][9], kRamWord + 8);
                  }},
        // stmia r9!, {}: an empty list stores pc and steps the base by 64.
        Deviation{"EmptyListStoresPc", false, {0xE8A90000}, kSvc, nullptr,
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(RamWord(r, kRamWord), 12u);
                    EXPECT_EQ(r.regs[0][9], kRamWord + 0x40);
                  }},
        // ldrh r0, [r9, #1]: the aligned halfword rotated right by 8.
        Deviation{"UnalignedHalfwordRotates", false, {0xE1D900B1}, kSvc,
                  [](DiffCase &c) { PutRamWord(c, kRamWord, 0x2211); },
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.regs[0][0], 0x11000022u);
                  }},
        // swp r0, r1, [r9] at an unaligned address: the loaded word rotated, the store aligned.
        Deviation{"UnalignedSwapRotates", false, {0xE2899001, 0xE1090091}, kSvc,
                  [](DiffCase &c) { PutRamWord(c, kRamWord, 0x44332211); },
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.regs[0][0], 0x11443322u);
                    EXPECT_EQ(RamWord(r, kRamWord), 0x100u);
                  }},
        // cmp r0, r1 with a non-zero Rd field: the ARM7TDMI ignores the field.
        Deviation{"CompareIgnoresRd", false, {0xE1505001}, kUsr, nullptr,
                  [](const DiffCase &, const DiffResult &r) {
                    EXPECT_EQ(r.error, "");
                    EXPECT_EQ(r.cpsr >> 28, 0x8u);  // 0 - 0x100: N
                  }}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

// Encodings of later architectures that the ARM926 runs and the ARM7TDMI traps.
struct LaterEncoding {
  const char *name;
  bool thumb;
  std::uint32_t code;
};

class NotArmv4t : public ::testing::TestWithParam<LaterEncoding> {};

TEST_P(NotArmv4t, TakesTheUndefinedTrapWhereTheOracleRunsIt) {
  const LaterEncoding &e = GetParam();
  DiffCase c = FixedCase(e.thumb, {e.code, e.thumb ? 0x46C0u : 0xE1A00000u}, kSvc);
  const DiffResult core = RunOnCore(c);
  EXPECT_EQ(core.trap, static_cast<int>(emu::core::Trap::kUndefined));
  EXPECT_EQ(core.pc, 0x04u);
  EXPECT_EQ(core.regs[5][14], e.thumb ? 2u : 4u);  // lr_und: the next instruction
  const DiffResult oracle = RunOnUnicorn(c);
  EXPECT_EQ(oracle.error, "") << "the oracle does not run it either";
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, NotArmv4t,
    ::testing::Values(LaterEncoding{"Clz", false, 0xE16F0F11},     // clz r0, r1
                      LaterEncoding{"Qadd", false, 0xE1010052},    // qadd r0, r2, r1
                      LaterEncoding{"Smulbb", false, 0xE1600281},  // smulbb r0, r1, r2
                      LaterEncoding{"Ldrd", false, 0xE1C900D0},    // ldrd r0, [r9]
                      LaterEncoding{"Pld", false, 0xF5D9F000},     // pld [r9]
                      LaterEncoding{"Mcr", false, 0xEE070F9A}),    // mcr p15 ...
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::testing
