// The POWCON key sequence and the core clock divider it sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/board.h"

namespace corvane::sim {
namespace {

// Stores key and control values in the three power registers and checks when the core clock
// divider changes. Each listed sequence runs on a fresh board; a separate test then measures core
// cycles in ticks after an accepted sequence.
constexpr std::uint32_t kPowkey1 = hw::POWKEY1_ADDR, kPowcon = hw::POWCON_ADDR,
                        kPowkey2 = hw::POWKEY2_ADDR;

struct Store {
  std::uint32_t address, value;
};

struct KeyCase {
  const char *name;
  std::vector<Store> stores;
  unsigned divider;  // the clock divider afterwards
};

class PowerKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PowerKeyTest, PowconTakesEffectOnlyBetweenTheKeys) {
  Board board;
  // The refusal cases expect 3 afterwards, which shows a refusal only if the board starts there.
  ASSERT_EQ(board.clock().clock_divider(), 3u);
  for (const Store &s : GetParam().stores) board.Write(s.address, s.value, 4);
  EXPECT_EQ(board.clock().clock_divider(), GetParam().divider);
  // The low three bits read back the divider in force, not the last store: SecondKeyMissing stores
  // 1 and still reads 3.
  EXPECT_EQ(board.Read(kPowcon, 4) & 7, GetParam().divider);
  EXPECT_TRUE(board.faults().empty());
}

// Each refused case stores something other than 3, so a wrongly accepted store would show. In the
// last, keys with nothing between them must not spoil the full sequence after them.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PowerKeyTest,
    ::testing::Values(
        KeyCase{"InOrder", {{kPowkey1, 0x01}, {kPowcon, 0x00}, {kPowkey2, 0xF4}}, 0},
        KeyCase{"NoKeys", {{kPowcon, 0x00}}, 3},
        KeyCase{"WrongFirstKey", {{kPowkey1, 0x02}, {kPowcon, 0x00}, {kPowkey2, 0xF4}}, 3},
        KeyCase{"WrongSecondKey", {{kPowkey1, 0x01}, {kPowcon, 0x00}, {kPowkey2, 0xF5}}, 3},
        KeyCase{"SecondKeyMissing", {{kPowkey1, 0x01}, {kPowcon, 0x01}}, 3},
        KeyCase{"KeysSwapped", {{kPowkey2, 0xF4}, {kPowcon, 0x00}, {kPowkey1, 0x01}}, 3},
        KeyCase{"RetriedAfterAFailure",
                {{kPowkey1, 0x01},
                 {kPowkey2, 0xF4},
                 {kPowkey1, 0x01},
                 {kPowcon, 0x02},
                 {kPowkey2, 0xF4}},
                2}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return info.param.name; });

TEST(PowerControl, ClockDividerScalesCoreCycles) {
  Board board;
  board.Write(kPowkey1, 0x01, 4);
  board.Write(kPowcon, 0x00, 4);
  board.Write(kPowkey2, 0xF4, 4);
  // Taken after the key writes, so only the 10 cycles count: at divider 0, one tick each.
  const Ticks before = board.clock().now();
  board.clock().AdvanceCycles(10);
  EXPECT_EQ(board.clock().now() - before, 10u);
  EXPECT_EQ(board.power().refused_writes(), 0u);
}

}  // namespace
}  // namespace corvane::sim
