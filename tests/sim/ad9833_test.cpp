// The AD9833 as the firmware's byte sequences reach it over the SPI link.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

using testing::SendBytes;
using testing::SendWord;

class Ad9833Test : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::SetUpSpi(board);
    SendWord(board, 0x0100);  // RESET
    SendWord(board, 0x2000);  // B28, sine, FREQ0, PHASE0
  }
  Board board;
};

TEST_F(Ad9833Test, TwentyEightBitWordLoadsLowThenHigh) {
  SendBytes(board, {0x74, 0x56, 0x40, 0x48});  // 0x123456 to FREQ0
  EXPECT_EQ(board.dds().freq(0), 0x123456u);
  EXPECT_EQ(board.dds().freq(1), 0u);
  SendBytes(board, {0xB4, 0x56, 0x80, 0x48});  // the same to FREQ1
  EXPECT_EQ(board.dds().freq(1), 0x123456u);
  const auto &words = board.dds().words();
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[2].word, 0x7456);
  EXPECT_EQ(words[3].word, 0x4048);
  EXPECT_LT(words[2].when, words[3].when);
}

TEST_F(Ad9833Test, FrequencyRegisterChangesOnlyWithItsHighHalf) {
  SendWord(board, 0x7456);
  EXPECT_EQ(board.dds().freq(0), 0u);
  SendWord(board, 0x2000);  // a control word breaks the pair: the low half is dropped
  SendWord(board, 0x4048);  // now taken as a low half
  EXPECT_EQ(board.dds().freq(0), 0u);
  SendWord(board, 0x4001);
  EXPECT_EQ(board.dds().freq(0), (1u << 14) | 0x48u);
  // The split is what the firmware must never do: a link fault at the word that split it.
  ASSERT_EQ(board.dds().link_faults().total(), 1u);
  EXPECT_EQ(board.dds().link_faults()[0].word, 4u);
  EXPECT_EQ(board.dds().link_faults()[0].what,
            "FREQ0's low half (0x7456) followed by 0x2000 before its high half");
  board.dds().ClearLinkFaults();
}

// Words on the chip's serial input straight, FSYNC's falls marked: what it takes, and what
// it would drop.
struct FsyncCase {
  const char *name;
  std::vector<std::pair<std::uint8_t, bool>> bytes;  // value, FSYNC fell before it
  std::uint32_t freq0;
  const char *fault;  // nullptr: none
};

TEST(Ad9833Fsync, WordsAreTakenOnTheSixteenthBitAndCutWordsAreFaults) {
  const FsyncCase cases[] = {
      // Both halves of a frequency while FSYNC stays low: two words, taken.
      {"TwoWordsInOneFrame",
       {{0x74, true}, {0x56, false}, {0x40, false}, {0x48, false}},
       0x123456,
       nullptr},
      // FSYNC rises after one byte: that half word is dropped, the next frame is in step.
      {"ByteCutShort",
       {{0x74, true}, {0x74, true}, {0x56, false}, {0x40, true}, {0x48, false}},
       0x123456,
       "a word cut short: 8 bits when FSYNC rose"},
      // Three bytes, then a new frame: the third byte alone is dropped.
      {"ThreeBytes",
       {{0x74, true}, {0x56, false}, {0x40, false}, {0x40, true}, {0x48, false}},
       0x123456,
       "a word cut short: 8 bits when FSYNC rose"},
  };
  for (const FsyncCase &c : cases) {
    SCOPED_TRACE(c.name);
    Clock clock;
    Ad9833 dds(clock, 0);
    Ticks t = 0;
    const auto word = [&](std::uint8_t hi, std::uint8_t lo) {
      dds.ShiftByte(hi, true, ++t);
      dds.ShiftByte(lo, false, ++t);
    };
    word(0x21, 0x00);  // B28 and RESET, then B28 alone
    word(0x20, 0x00);
    for (const auto &[value, fell] : c.bytes) dds.ShiftByte(value, fell, ++t);
    dds.ShiftByte(0x20, true, ++t);  // FSYNC falls once more: the last frame is over
    dds.ShiftByte(0x00, false, ++t);
    clock.AdvanceTo(t);
    EXPECT_EQ(dds.freq(0), c.freq0);
    if (c.fault == nullptr) {
      EXPECT_EQ(dds.link_faults().total(), 0u);
    } else {
      ASSERT_EQ(dds.link_faults().total(), 1u);
      EXPECT_EQ(dds.link_faults()[0].what, c.fault);
    }
  }
}

TEST_F(Ad9833Test, HlbSelectsTheHalfWithoutB28) {
  SendWord(board, 0x0000);  // B28 off, HLB 0: low half
  SendWord(board, 0x4000 | 0x1234);
  SendWord(board, 0x1000);  // HLB 1: high half
  SendWord(board, 0x4000 | 0x0ABC);
  EXPECT_EQ(board.dds().freq(0), (0x0ABCu << 14) | 0x1234u);
}

TEST_F(Ad9833Test, PhaseRegistersKeepTwelveBits) {
  SendBytes(board, {0xCA, 0xBC});  // 0xABC to PHASE0
  SendWord(board, 0xE000 | 0x1FFF);
  EXPECT_EQ(board.dds().phase(0), 0xABC);
  EXPECT_EQ(board.dds().phase(1), 0xFFF);
}

struct ControlCase {
  std::uint16_t word;
  DdsWave wave;
  double hz_factor;  // of the selected register's frequency
};

class Ad9833ControlTest : public Ad9833Test, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Ad9833ControlTest, ControlWordSetsWaveAndRegister) {
  SendBytes(board, {0x74, 0x56, 0x40, 0x48});  // FREQ0 = 0x123456
  SendBytes(board, {0x80, 0x10, 0x80, 0x00});  // FREQ1 = 0x10
  SendWord(board, GetParam().word);
  const double f0 = 0x123456 * board.dds().mclk_hz() / 268435456.0;
  const double f1 = 0x10 * board.dds().mclk_hz() / 268435456.0;
  const double selected = (GetParam().word & 0x0800) ? f1 : f0;
  EXPECT_EQ(board.dds().control(), GetParam().word);
  EXPECT_EQ(board.dds().wave(), GetParam().wave);
  EXPECT_DOUBLE_EQ(board.dds().frequency_hz(), selected * GetParam().hz_factor);
}

INSTANTIATE_TEST_SUITE_P(Words, Ad9833ControlTest,
                         ::testing::Values(ControlCase{0x2000, DdsWave::kSine, 1},
                                           ControlCase{0x2002, DdsWave::kTriangle, 1},
                                           ControlCase{0x2802, DdsWave::kTriangle, 1},
                                           ControlCase{0x2800, DdsWave::kSine, 1},
                                           ControlCase{0x2028, DdsWave::kMsb, 1},
                                           ControlCase{0x2020, DdsWave::kMsb, 0.5},
                                           ControlCase{0x2100, DdsWave::kOff, 1},
                                           ControlCase{0x20C0, DdsWave::kOff, 1}));

TEST_F(Ad9833Test, FactoryMultiplierGivesExactHertz) {
  // SetFrequency's word for 1000 Hz: (1000 x 234562) >> 16.
  const std::uint32_t word = static_cast<std::uint32_t>((1000ull * 234562) >> 16);
  SendWord(board, static_cast<std::uint16_t>(0x4000 | (word & 0x3FFF)));
  SendWord(board, static_cast<std::uint16_t>(0x4000 | ((word >> 14) & 0x3FFF)));
  // MCLK = 2^44 / 234562 undoes the multiplier exactly: only the word's truncation remains.
  EXPECT_NEAR(board.dds().frequency_hz(), word * 65536.0 / 234562, 1e-9);
  EXPECT_NEAR(board.dds().frequency_hz(), 1000.0, 0.28);
  board.dds().set_mclk_hz(25e6);
  EXPECT_NEAR(board.dds().frequency_hz(), word * 25e6 / 268435456.0, 1e-9);
}

TEST_F(Ad9833Test, InterleavedPairsArriveBroken) {
  // A control word whose two bytes are split by a whole three-word transfer (as when the
  // sweep FIQ lands between them): every frame now straddles two transfers.
  SendBytes(board, {0x20});
  SendBytes(board, {0x80, 0x10, 0x80, 0x00, 0x28, 0x00});
  SendBytes(board, {0x02});
  std::vector<std::uint16_t> got;
  for (const DdsWord &w : board.dds().words()) got.push_back(w.word);
  const std::vector<std::uint16_t> expected = {0x0100, 0x2000, 0x2080, 0x1080, 0x0028, 0x0002};
  EXPECT_EQ(got, expected);
  EXPECT_NE(board.dds().control(), 0x2002);
}

TEST_F(Ad9833Test, WordTakesEffectWhenItsLastBitArrives) {
  board.Write(testing::kSpitx, 0x20, 4);
  board.clock().AdvanceCycles(1000);
  board.Write(testing::kSpitx, 0x02, 4);
  EXPECT_EQ(board.dds().control(), 0x2000);  // still shifting
  board.clock().AdvanceTo(board.spi().bytes().back().end);
  EXPECT_EQ(board.dds().control(), 0x2002);
}

}  // namespace
}  // namespace corvane::sim
