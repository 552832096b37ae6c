// The sweep's timer tick, read back from the AD9833's word log: what each tick writes, into
// which register, and how a pass ends and starts again.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/firmware/sweep_support.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

// A fresh board with the AD9833 link set up as the power-up sequence leaves it; the ticks
// are called directly, as the FIQ would, without booting.
class SweepTickTest : public FirmwareTest {
 protected:
  void SetUp() override {
    GP1CON = 0x22220000;  // P1.4 to P1.7: SPI
    SPICON = 0x10CB;
  }

  // Plans the entry and runs `count` ticks; the hertz that each one wrote.
  std::vector<long long> Sweep(unsigned int start_hz, unsigned int stop_hz, unsigned int time_ms,
                               bool linear_type, int count) {
    EnterSweep(start_hz, stop_hz, time_ms, linear_type);
    ParamCalculations();
    std::vector<long long> hz;
    for (const SweepTick &tick : RunTicks(count)) hz.push_back(tick.hz);
    return hz;
  }

  std::vector<SweepTick> RunTicks(int count) {
    board.dds().ClearLog();
    for (int i = 0; i < count; ++i) FiqHandler();
    std::string problem;
    auto ticks = TicksFrom(DecodeWrites(board.dds().words()), multiplier, &problem);
    EXPECT_EQ(problem, "") << "the log holds more than the ticks' writes";
    EXPECT_EQ(ticks.size(), static_cast<std::size_t>(count));
    return ticks;
  }
};

// Indices of the ticks that start a pass again: the start frequency after another value.
std::vector<std::size_t> Restarts(const std::vector<long long> &hz, long long start_hz) {
  std::vector<std::size_t> at;
  for (std::size_t i = 1; i < hz.size(); ++i) {
    if (hz[i] == start_hz && hz[i - 1] != start_hz) at.push_back(i);
  }
  return at;
}

template <typename T>
std::vector<T> Slice(const std::vector<T> &values, std::size_t from, std::size_t n) {
  return {values.begin() + static_cast<long>(from), values.begin() + static_cast<long>(from + n)};
}

using Hz = std::vector<long long>;

TEST_F(SweepTickTest, LogarithmicPassesTake829TicksFrom100HzTo100kHz) {
  const Hz hz = Sweep(100, 100000, 100, false, 1700);
  EXPECT_EQ(Slice(hz, 0, 6), (Hz{100, 100, 100, 100, 101, 102}));
  EXPECT_EQ(Slice(hz, 827, 3), (Hz{99200, 100000, 100}));
  EXPECT_EQ(*std::max_element(hz.begin(), hz.end()), 100000);
  EXPECT_EQ(Slice(Restarts(hz, 100), 0, 2), (std::vector<std::size_t>{829, 1658}));
}

TEST_F(SweepTickTest, LinearUpwardEndsOnStopFirstAndOneStepPastItLater) {
  const Hz hz = Sweep(100, 100000, 100, true, 1700);
  EXPECT_EQ(Slice(hz, 0, 4), (Hz{100, 222, 344, 466}));
  EXPECT_EQ(Slice(hz, 817, 3), (Hz{99877, 100000, 100}));
  EXPECT_EQ(Slice(hz, 1637, 3), (Hz{99999, 100122, 100}));
  EXPECT_EQ(Slice(Restarts(hz, 100), 0, 2), (std::vector<std::size_t>{819, 1639}));
}

TEST_F(SweepTickTest, LinearDownwardWritesStopFirstThenFallsFromStart) {
  const Hz hz = Sweep(100000, 1000, 100, true, 1700);
  EXPECT_EQ(Slice(hz, 0, 4), (Hz{1000, 100000, 99879, 99758}));
  EXPECT_EQ(Slice(hz, 819, 4), (Hz{1001, 880, 100000, 99879}));
  EXPECT_EQ(Slice(hz, 1639, 4), (Hz{1001, 880, 100000, 99879}));
}

// n = 1 and the first reaching entry is 2, so the plan spans one hundredth of an octave.
TEST_F(SweepTickTest, HundredthOfAnOctaveHoldsStartThenReachesStop) {
  const Hz hz = Sweep(1000, 1007, 100, false, 3300);
  EXPECT_EQ(Slice(Restarts(hz, 1000), 0, 2), (std::vector<std::size_t>{1638, 3276}));
  for (long long f : hz) ASSERT_TRUE(f == 1000 || f == 1007) << f;
}

TEST_F(SweepTickTest, LogarithmicEnteredDownwardRunsUpward) {
  const Hz hz = Sweep(100000, 100, 100, false, 900);
  EXPECT_EQ(Slice(hz, 0, 6), (Hz{100, 100, 100, 100, 101, 102}));
  EXPECT_EQ(hz[828], 100000);
}

struct SteadyCase {
  const char *name;
  unsigned int start_hz, stop_hz, time_ms;
  bool linear;
  Hz first;        // the first ticks
  long long then;  // every later tick
};

class SteadySweepTest : public SweepTickTest, public ::testing::WithParamInterface<SteadyCase> {};

// Entries that leave nothing to step through give a steady output.
TEST_P(SteadySweepTest, HoldsOneFrequency) {
  const SteadyCase &c = GetParam();
  const Hz hz = Sweep(c.start_hz, c.stop_hz, c.time_ms, c.linear, 40);
  EXPECT_EQ(Slice(hz, 0, c.first.size()), c.first);
  for (std::size_t i = c.first.size(); i < hz.size(); ++i) ASSERT_EQ(hz[i], c.then) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Degenerate, SteadySweepTest,
    ::testing::Values(
        // start + (start >> 15): the accumulator keeps its planned value start.
        SteadyCase{"TimeZeroLinearUpward", 100, 100000, 0, true, {100}, 100},
        SteadyCase{"TimeZeroLinearUpwardLargeStart", 5000000, 9999999, 0, true, {5000000}, 5009765},
        SteadyCase{"TimeZeroLinearDownward", 100000, 100, 0, true, {100}, 100000},
        SteadyCase{"TimeZeroLogarithmic", 100, 100000, 0, false, {}, 100},
        SteadyCase{"FewerTicksThanOctaveSpan", 100, 100000, 1, false, {}, 100},
        SteadyCase{"EqualLinear", 5000, 5000, 100, true, {}, 5000},
        SteadyCase{"EqualLogarithmic", 5000, 5000, 100, false, {}, 5000},
        SteadyCase{"EqualZeroLogarithmic", 0, 0, 100, false, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A stop below one tick's fall would wrap the next value under 0 Hz to a huge frequency;
// the pass ends on the stop frequency instead, and starts again.
TEST_F(SweepTickTest, LinearDownwardBelowOneTicksFallEndsOnStop) {
  const Hz hz = Sweep(100000, 10, 1, true, 20);
  EXPECT_EQ(Slice(hz, 0, 11),
            (Hz{10, 100000, 87502, 75003, 62504, 50005, 37507, 25008, 12509, 10, 100000}));
  for (long long f : hz) ASSERT_TRUE(f >= 10 && f <= 100000) << f;
}

// diff << shift is 2^32 - 512 here, so the first pass's accumulator (which starts at
// `start`) carries out of 32 bits on its last step; the pass still ends on its stop.
TEST_F(SweepTickTest, LinearUpwardAccumulatorCarryEndsThePass) {
  const Hz hz = Sweep(1000, 8389607, 1, true, 20);
  EXPECT_EQ(Slice(hz, 7, 3), (Hz{7341033, 8389607, 1000}));
  EXPECT_EQ(Slice(Restarts(hz, 1000), 0, 2), (std::vector<std::size_t>{9, 18}));
}

// The lower frequency 0 cannot be doubled: the logarithmic sweep runs from 1 Hz.
TEST_F(SweepTickTest, LogarithmicFromZeroStartsAtOneHertz) {
  const Hz hz = Sweep(0, 1000, 100, false, 2000);
  EXPECT_EQ(hz[0], 1);
  EXPECT_EQ(*std::min_element(hz.begin(), hz.end()), 1);
  EXPECT_EQ(*std::max_element(hz.begin(), hz.end()), 1000);
  EXPECT_GE(Restarts(hz, 1).size(), 2u);
}

// Exactly 2^10 times the lower frequency lies beyond the last entry's 255/128: the last
// octave runs through the whole table and the pass ends on the doubled base, the stop.
TEST_F(SweepTickTest, LogarithmicExactOctavesEndOnTheDoubledBase) {
  const Hz hz = Sweep(100, 102400, 100, false, 2000);
  const auto restarts = Restarts(hz, 100);
  ASSERT_GE(restarts.size(), 2u);
  EXPECT_EQ(hz[restarts[0] - 1], 102400);
  EXPECT_EQ(*std::max_element(hz.begin(), hz.end()), 102400);
  EXPECT_EQ(restarts[1] - restarts[0], restarts[0]);
}

struct RegisterCase {
  const char *name;
  unsigned char waveform;
};

class RegisterAlternationTest : public SweepTickTest,
                                public ::testing::WithParamInterface<RegisterCase> {};

// Each tick rewrites the register that does not drive the output and then selects it;
// square mode sweeps with the sine words, whatever SetMode chose for the path.
TEST_P(RegisterAlternationTest, TicksWriteFreq0AndFreq1InTurnAndSelectEach) {
  mode = GetParam().waveform;
  EnterSweep(100, 100000, 100, true);
  ParamCalculations();
  const int first = freg0freg1 & 1;  // never reset: a sweep may begin on either register
  const auto ticks = RunTicks(5);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ticks[i].reg, static_cast<int>((first + i) % 2));
    EXPECT_EQ(ticks[i].control, SweepControlWord(ticks[i].reg, GetParam().waveform));
  }
  // The last two ticks' values, 466 Hz and 588 Hz, each in the register it selected.
  const int last = ticks.back().reg;
  EXPECT_EQ(board.dds().control(), SweepControlWord(last, GetParam().waveform));
  EXPECT_EQ(board.dds().freq(last), (multiplier * 588ull) >> 16);
  EXPECT_EQ(board.dds().freq(1 - last), (multiplier * 466ull) >> 16);
}

INSTANTIATE_TEST_SUITE_P(Modes, RegisterAlternationTest,
                         ::testing::Values(RegisterCase{"Sine", MODE_SINE},
                                           RegisterCase{"Square", MODE_SQUARE},
                                           RegisterCase{"Triangle", MODE_TRIANGLE}),
                         [](const auto &info) { return std::string(info.param.name); });

// The logarithmic tick's table index against the exact quotient (ticks * 100) / doubling,
// on every tick of the first octave: octaves shorter than the table (several entries a
// tick), of exactly 100 ticks and around it, and longer ones. The link stays off, as below.
struct IndexCase {
  const char *name;
  unsigned int start_hz, stop_hz, time_ms;
  unsigned long long doubling;
};

class TableIndexTest : public FirmwareTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(TableIndexTest, EqualsTheExactQuotientOnEveryTickOfAnOctave) {
  const IndexCase &c = GetParam();
  EnterSweep(c.start_hz, c.stop_hz, c.time_ms, false);
  ParamCalculations();
  ASSERT_EQ(doubling, c.doubling);
  const unsigned int base = plustep;
  for (unsigned long long t = 0; t < doubling && currentfrequency < stop; ++t) {
    ASSERT_EQ(ticks, t);
    FiqHandler();
    ASSERT_EQ(currentfrequency, (log2[t * 100 / doubling] * base) >> 7) << "tick " << t;
    if (ticks < doubling) {
      ASSERT_EQ(tableindex, ticks * 100 / doubling) << "tick " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Octaves, TableIndexTest,
                         ::testing::Values(IndexCase{"OneTick", 2, 9999999, 3, 1},
                                           IndexCase{"TwoTicks", 1, 9999999, 6, 2},
                                           IndexCase{"SevenTicks", 1, 9999999, 20, 7},
                                           IndexCase{"ThirtyFiveTicks", 1, 9999999, 100, 35},
                                           IndexCase{"PowerUpValues", 100, 100000, 100, 82},
                                           IndexCase{"NinetyNineTicks", 1, 5000, 149, 99},
                                           IndexCase{"HundredTicks", 1, 5000, 151, 100},
                                           IndexCase{"HundredAndOneTicks", 1, 5000, 152, 101},
                                           IndexCase{"OneOctaveIn100ms", 1000, 2000, 100, 818},
                                           IndexCase{"HundredthOfAnOctave", 1000, 1007, 3, 2400},
                                           IndexCase{"LongOctave", 1000, 2000, 20000, 163750}),
                         [](const auto &info) { return std::string(info.param.name); });

// Long logarithmic sweeps, where ticks * 100 no longer fits in 32 bits. The tick's state
// at a late tick of the octave is what the ticks before it leave: ticks and, for the index,
// (ticks * 100) / doubling with its remainder. From there the ticks go on as the exact
// quotient says, over the entries that the 32-bit product used to miss.
struct LongCase {
  const char *name;
  unsigned int start_hz, stop_hz, time_ms;
  unsigned int from_tick;
  bool reaches_stop;  // the window ends the pass
};

class LongSweepTest : public FirmwareTest, public ::testing::WithParamInterface<LongCase> {};

TEST_P(LongSweepTest, StepsAsTheExactQuotientLateInAnOctave) {
  const LongCase &c = GetParam();
  EnterSweep(c.start_hz, c.stop_hz, c.time_ms, false);
  ParamCalculations();
  const unsigned int base = plustep;
  ticks = c.from_tick;
  tableindex = static_cast<unsigned char>(ticks * 100ull / doubling);
  indexremainder = ticks * 100ull % doubling;
  const unsigned char first_index = tableindex;
  for (int i = 0; i < 4000 && ticks < doubling && currentfrequency < stop; ++i) {
    const unsigned long long t = ticks;
    FiqHandler();
    ASSERT_EQ(currentfrequency, (log2[t * 100 / doubling] * base) >> 7) << "tick " << t;
    ASSERT_EQ(tableindex, ticks * 100ull / doubling) << "tick " << t;
  }
  EXPECT_EQ(tableindex, first_index + 1) << "the window crosses one entry";
  if (c.reaches_stop) {
    EXPECT_EQ(currentfrequency, stop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LongSweepTest,
    ::testing::Values(
        // 9 999 999 ms over one octave: 81874991 ticks an octave; entry 53 begins at tick
        // 43393746, past the 42949673 ticks from which ticks * 100 wraps.
        LongCase{"LongestOctave", 1000, 2000, 9999999, 43393746 - 2000, false},
        // 100 Hz to 150 Hz over it: 141163777 ticks an octave, entry 31 at tick 43760771.
        LongCase{"LongestNarrowSweep", 100, 150, 9999999, 43760771 - 2000, false},
        // A hundredth of an octave over it: 8187499100 ticks an octave, beyond 32 bits;
        // entry 2 reaches the stop at tick 163749982.
        LongCase{"LongestHundredthOfAnOctave", 1000, 1007, 9999999, 163749982 - 2000, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Random entries, seeded: planning returns, and every frequency the ticks write lies in
// the entered range, widened only by the step with which a pass reaches or passes its
// end; passes end, so the sweep starts again. The link is left switched off so that the
// ticks run fast: what a tick writes is the `currentfrequency` it finds.
class SweepPropertyTest : public FirmwareTest {};

unsigned int Draw(std::mt19937 &rng, unsigned int other) {
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
      return 0;
    case 1:
      return other;
    case 2:  // a power-of-two multiple or fraction of the other value
      return std::min(9999999u, other << std::uniform_int_distribution<int>(0, 12)(rng));
    default: {
      // Log-uniform over 1 Hz to 9.99 MHz.
      const double exponent = std::uniform_real_distribution<double>(0.0, 6.99)(rng);
      return static_cast<unsigned int>(std::pow(10.0, exponent));
    }
  }
}

TEST_F(SweepPropertyTest, TicksStayInTheEnteredRangeAndPassesEnd) {
  std::mt19937 rng(20240611);
  for (int entry = 0; entry < 150; ++entry) {
    const unsigned int a = Draw(rng, 1000);
    const unsigned int b = Draw(rng, a);
    const unsigned int time_ms = std::uniform_int_distribution<unsigned int>(0, 150)(rng);
    const bool linear_type = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    SCOPED_TRACE(::testing::Message() << "start " << a << " stop " << b << " time " << time_ms
                                      << (linear_type ? " linear" : " log"));
    EnterSweep(a, b, time_ms, linear_type);
    ParamCalculations();

    const long long lower = std::min(a, b);
    const long long higher = std::max(a, b);
    // One step: of the accumulator in hertz (plus its rounding), or of as many table
    // entries as one tick skips (adjacent entries differ by 2/128 at most).
    long long one_step;
    std::size_t longest_pass;
    bool passes_end;
    if (linear_type) {
      one_step = (step >> shift) + 1;
      longest_pass = ((time_ms * 262u) >> 5) + 2;
      passes_end = step != 0 && a != b;
    } else {
      const long long entries = doubling == 0 ? 1 : (100 + doubling - 1) / doubling;
      one_step = (2 * entries * higher) / 128 + 1;
      int octaves = 0;
      for (long long f = std::max(lower, 1ll); f < higher; f <<= 1) ++octaves;
      longest_pass = static_cast<std::size_t>(octaves) * (doubling + 1) + 2;
      passes_end = doubling != 0;
    }
    const long long first = linear_type ? a : std::max(lower, std::min(1ll, higher));

    std::size_t since_restart = 0;
    bool restarted = false;
    long long previous = -1;
    const std::size_t count = passes_end ? 2 * longest_pass + 2 : 50;
    for (std::size_t i = 0; i < count; ++i) {
      const long long hz = static_cast<long long>(currentfrequency);
      ASSERT_GE(hz, lower - (linear_type ? one_step : 0)) << "tick " << i;
      ASSERT_LE(hz, higher + one_step) << "tick " << i;
      if (hz == first && previous != first && i > 1) {
        restarted = true;
        since_restart = 0;
      }
      if (passes_end) {
        ASSERT_LE(++since_restart, longest_pass + 1) << "tick " << i << ": the pass did not end";
      }
      previous = hz;
      FiqHandler();
    }
    if (passes_end) {
      EXPECT_TRUE(restarted);
    }
  }
}

}  // namespace
}  // namespace corvane::testing
