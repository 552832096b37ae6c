// The AD9833 as the firmware's byte sequences reach it over the SPI link.
#include <gtest/gtest.h>

#include <cmath>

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
