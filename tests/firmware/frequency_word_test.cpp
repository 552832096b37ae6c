// The entered digits as the AD9833's FREQ0 word, through the calibrated multiplier cell.
#include "app/frequency_word.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "tests/firmware/dds_link_setup.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

// The link as power-up leaves it, and the chip taking frequencies in two words (B28).
class FrequencyWordTest : public FirmwareTest {
 protected:
  void SetUp() override {
    OpenDdsLink();
    SetAD9833(SINUSF0P0, CONTROL);
  }

  // `shown` as on the screen: the millions first.
  void Enter(const std::string &shown) {
    for (int i = 0; i < 7; ++i) digit[i] = static_cast<unsigned char>(shown[6 - i] - '0');
  }
  void SetMultiplier(std::uint32_t value) {
    board.flash().set_half(MULTIPLIER_LOW_ADDR, static_cast<std::uint16_t>(value));
    board.flash().set_half(MULTIPLIER_HIGH_ADDR, static_cast<std::uint16_t>(value >> 16));
  }
};

struct WordCase {
  const char *name;
  const char *shown;
  std::optional<std::uint32_t> multiplier_cell;  // none: the factory value
  std::uint32_t freq0;                           // the 28 bits the chip holds
};

class FrequencyWordCaseTest : public FrequencyWordTest,
                              public ::testing::WithParamInterface<WordCase> {};

TEST_P(FrequencyWordCaseTest, LoadsFreq0) {
  const WordCase &c = GetParam();
  if (c.multiplier_cell) SetMultiplier(*c.multiplier_cell);
  Enter(c.shown);
  SetFrequency();
  EXPECT_EQ(board.dds().freq(0), c.freq0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, FrequencyWordCaseTest,
    ::testing::Values(WordCase{"ZeroHertz", "0000000", std::nullopt, 0},
                      WordCase{"OneKilohertz", "0001000", std::nullopt, 3579},
                      WordCase{"LargestEntry", "9999999", std::nullopt, 35791317},
                      WordCase{"EveryPlaceWeighed", "1234567", std::nullopt, 4418678},
                      WordCase{"TrimmedMultiplier", "0001000", 0x00040000, 4000},
                      // The product needs all 64 bits; the chip keeps bits 16 to 43 of it.
                      WordCase{"FullScaleMultiplier", "9999999", 0xFFFFFFFF, 108986215},
                      WordCase{"ErasedMultiplierUsedAsItReads", "0000001", 0xFFFFFFFF, 65535}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FrequencyWordTest, ReadsTheMultiplierCellAfreshOnEveryCall) {
  Enter("0001000");
  SetFrequency();
  EXPECT_EQ(board.dds().freq(0), 3579u);
  SetMultiplier(0x00040000);
  SetFrequency();
  EXPECT_EQ(board.dds().freq(0), 4000u);
}

// The product's bits 16 to 47 from 16-bit partial products, against the 64-bit product:
// the carries out of the low terms and the bits lost above 47 at their extremes, then
// seeded random operands of every width.
TEST(FrequencyWordProduct, IsBits16To47OfThe64BitProduct) {
  const auto exact = [](std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) * b) >> 16);
  };
  const std::uint32_t edges[] = {0,          1,          0xFFFF,     0x10000,    0x1FFFF,
                                 234562,     9999999,    0x7FFFFFFF, 0x80000000, 0xFFFF0000,
                                 0x0000FFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  for (std::uint32_t a : edges) {
    for (std::uint32_t b : edges) ASSERT_EQ(FrequencyWord(a, b), exact(a, b)) << a << " x " << b;
  }
  std::mt19937 rng(17);
  for (int i = 0; i < 100000; ++i) {
    const std::uint32_t a = rng() >> (rng() % 32);
    const std::uint32_t b = rng() >> (rng() % 32);
    ASSERT_EQ(FrequencyWord(a, b), exact(a, b)) << a << " x " << b;
  }
}

// The frequency trim's word for an offset multiplier, against the product of the 64-bit sum:
// offsets on both sides of the one that takes the sum below zero, and the int extremes.
TEST(OffsetFrequencyWord, IsBits16To47OfTheSignExtendedSumTimesTheFrequency) {
  const auto exact = [](std::uint32_t m, int offset, std::uint32_t hz) {
    const std::uint64_t sum = static_cast<std::uint64_t>(m) +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
    return static_cast<std::uint32_t>((sum * hz) >> 16);
  };
  const int offsets[] = {0,       1,       -1,       4691,      -4691,     -234561,
                         -234562, -234563, -1000000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (const std::uint32_t hz : {100000u, 1u, 0xFFFFFFFFu}) {
    for (const int offset : offsets) {
      EXPECT_EQ(OffsetFrequencyWord(234562, offset, hz), exact(234562, offset, hz))
          << offset << " at " << hz << " Hz";
    }
  }
  EXPECT_EQ(OffsetFrequencyWord(234562, 0, 100000), 357913u);  // the factory 100 kHz word
}

}  // namespace
}  // namespace corvane::testing
