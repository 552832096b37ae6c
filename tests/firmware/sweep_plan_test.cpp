// Sweep planning: the working values for the entered start, stop, time and type.
#include <gtest/gtest.h>

#include <string>

#include "app/main.h"
#include "tests/firmware/sweep_support.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

struct Plan {
  unsigned int start, stop, ticks, step;
  unsigned char shift;
  unsigned int plustep;
  unsigned long long doubling, currentfrequency;
};

struct PlanCase {
  const char *name;
  unsigned int start_hz, stop_hz, time_ms;
  bool linear;
  Plan plan;
};

// Planning also makes the first tick's link words, through the multiplier cell: a board.
class PlanningTest : public FirmwareTest, public ::testing::WithParamInterface<PlanCase> {};

// `doubling` is not part of a linear plan and keeps whatever an earlier plan left.
TEST_P(PlanningTest, GivesTheWorkingValues) {
  const PlanCase &c = GetParam();
  EnterSweep(c.start_hz, c.stop_hz, c.time_ms, c.linear);
  doubling = 12345;
  ParamCalculations();
  EXPECT_EQ(start, c.plan.start);
  EXPECT_EQ(stop, c.plan.stop);
  EXPECT_EQ(time, c.time_ms);
  EXPECT_EQ(ticks, c.plan.ticks);
  EXPECT_EQ(step, c.plan.step);
  EXPECT_EQ(shift, c.plan.shift);
  EXPECT_EQ(plustep, c.plan.plustep);
  EXPECT_EQ(doubling, c.linear ? 12345u : c.plan.doubling);
  EXPECT_EQ(currentfrequency, c.plan.currentfrequency);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlanningTest,
    ::testing::Values(
        // start, stop, ticks, step, shift, plustep, doubling, currentfrequency
        PlanCase{"PowerUpLogarithmic",
                 100,
                 100000,
                 100,
                 false,
                 {100, 100000, 0, 4001862, 15, 100, 82, 100}},
        PlanCase{
            "PowerUpLinear", 100, 100000, 100, true, {100, 100000, 818, 4001862, 15, 100, 0, 100}},
        PlanCase{
            "LinearDownward", 100000, 100, 100, true, {100000, 100, 818, 250116, 11, 100, 0, 100}},
        PlanCase{"LinearDownwardTo1000",
                 100000,
                 1000,
                 100,
                 true,
                 {100000, 1000, 818, 247863, 11, 1000, 0, 1000}},
        // Exchanged into the upward plan; step and shift stay those of the downward one.
        PlanCase{"LogarithmicEnteredDownward",
                 100000,
                 100,
                 100,
                 false,
                 {100, 100000, 0, 250116, 11, 100, 82, 100}},
        PlanCase{"HundredthOfAnOctave",
                 1000,
                 1007,
                 100,
                 false,
                 {1000, 1007, 0, 4594249, 29, 1000, 81800, 1000}},
        PlanCase{"TimeZeroLinear", 100, 100000, 0, true, {100, 100000, 0, 0, 15, 100, 0, 100}},
        PlanCase{
            "TimeZeroLogarithmic", 100, 100000, 0, false, {100, 100000, 0, 0, 15, 100, 0, 100}},
        PlanCase{"OneMillisecondLinear",
                 100,
                 100000,
                 1,
                 true,
                 {100, 100000, 8, 409190400, 15, 100, 0, 100}},
        PlanCase{"OneMillisecondLogarithmic",
                 100,
                 100000,
                 1,
                 false,
                 {100, 100000, 0, 409190400, 15, 100, 0, 100}},
        // No number of shifts normalises a zero difference: the plan holds one frequency.
        PlanCase{"EqualLinear", 5000, 5000, 100, true, {5000, 5000, 818, 0, 0, 5000, 0, 5000}},
        PlanCase{"EqualLogarithmic", 5000, 5000, 100, false, {5000, 5000, 0, 0, 0, 5000, 0, 5000}},
        PlanCase{"EqualZero", 0, 0, 100, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        // No doubling takes 0 Hz anywhere: the logarithmic sweep starts at 1 Hz.
        // From 1 Hz, 17 doublings pass 100000; 65536 * 195/128 = 99840, * 196/128 = 100352.
        PlanCase{"LogarithmicFromZero",
                 0,
                 100000,
                 100,
                 false,
                 {1, 100000, 0, 4005867, 15, 1, 81800 / 1661, 1}},
        // Beyond the table's reach (the factor 2 is held as 255/128): the whole octave.
        PlanCase{"LogarithmicExactOctaves",
                 100,
                 102400,
                 100,
                 false,
                 {100, 102400, 0, 4098002, 15, 100, 81800 / 1000, 100}},
        PlanCase{"LogarithmicOneExactOctave",
                 1000,
                 2000,
                 100,
                 false,
                 {1000, 2000, 0, 5127511, 22, 1000, 81800 / 100, 1000}},
        // The longest time the screen takes: 81874991 ticks, so ticks * 100 needs 34 bits.
        PlanCase{"LongestLogarithmic",
                 100,
                 100000,
                 9999999,
                 false,
                 {100, 100000, 0, 39, 15, 100, 8187499100ull / 996, 100}},
        // One hundredth of an octave over it: an octave of more than 2^32 ticks.
        PlanCase{"LongestHundredthOfAnOctave",
                 1000,
                 1007,
                 9999999,
                 false,
                 {1000, 1007, 0, 45, 29, 1000, 8187499100ull, 1000}},
        // Where ticks * 100 first passes 2^32.
        PlanCase{"FirstTimeBeyond32BitProduct",
                 1000,
                 2000,
                 5245762,
                 false,
                 {1000, 2000, 0, 97, 22, 1000, 42949676, 1000}}),
    [](const auto &info) { return std::string(info.param.name); });

// The table that a plan makes holds 128 * 2^(k/100), with the factor 2 as 255 and five
// entries rounded, whatever the RAM held before; a linear plan makes it too.
class LogTable : public FirmwareTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogTable, HoldsTheFactorsInUnitsOf128) {
  for (unsigned char &entry : log2) entry = 0xA5;
  EnterSweep(100, 100000, 100, GetParam());
  ParamCalculations();
  const unsigned char kFull[LOG2_ENTRIES] = {
      128, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
      144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 161,
      162, 163, 164, 165, 166, 167, 168, 170, 171, 172, 173, 174, 176, 177, 178, 179, 181,
      182, 183, 184, 186, 187, 188, 190, 191, 192, 194, 195, 196, 198, 199, 200, 202, 203,
      204, 206, 207, 209, 210, 212, 213, 215, 216, 218, 219, 221, 223, 224, 225, 227, 229,
      230, 232, 233, 235, 237, 239, 240, 242, 243, 245, 247, 248, 250, 252, 254, 255};
  for (unsigned int k = 0; k < LOG2_ENTRIES; ++k) EXPECT_EQ(log2[k], kFull[k]) << k;
  EXPECT_EQ(log2[0], 128);
  EXPECT_EQ(log2[1], 128);
  EXPECT_EQ(log2[33], 161);
  EXPECT_EQ(log2[68], 204);
  EXPECT_EQ(log2[80], 223);
  EXPECT_EQ(log2[90], 239);
  EXPECT_EQ(log2[100], 255);
  for (int k = 2; k < 100; ++k) {
    SCOPED_TRACE(k);
    EXPECT_GT(log2[k], log2[k - 1]);
    EXPECT_LE(log2[k] - log2[k - 1], 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, LogTable, ::testing::Bool());

}  // namespace
}  // namespace corvane::testing
