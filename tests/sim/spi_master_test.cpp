// The SPI master's timing and the board's two-byte framing towards the AD9833.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "tests/sim/spi_link.h"

namespace corvane::sim {
namespace {

using testing::kSpidiv;
using testing::kSpista;
using testing::kSpitx;

// Gives each test its own board with the SPI pins routed and the master enabled, so a test can
// write SPITX straight away.
class SpiMasterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::SetUpSpi(board); }
  Board board;
};

TEST_F(SpiMasterTest, ByteIsBusyForEightBitsAtTheDividedClock) {
  // 41.7792 MHz / (2 x (1 + 0x1B)) = 746 kHz: 56 ticks a bit, whatever the core clock.
  for (unsigned cd : {0u, 3u}) {
    board.clock().set_clock_divider(cd);
    const Ticks start = board.clock().now();
    board.Write(kSpitx, 0xA5, 4);
    // A byte takes 8 x 56 = 448 ticks: still busy at 447, done at 448. AdvanceTo takes absolute
    // ticks, so the core divider doesn't stretch the wait.
    board.clock().AdvanceTo(start + 8 * 56 - 1);
    EXPECT_EQ(board.Read(kSpista, 4) & 1, 1u) << "CD " << cd;
    board.clock().AdvanceTo(start + 8 * 56);
    EXPECT_EQ(board.Read(kSpista, 4) & 1, 0u) << "CD " << cd;
  }
}

TEST_F(SpiMasterTest, DividerSetsTheBitRate) {
  board.Write(kSpidiv, 3, 4);
  board.Write(kSpitx, 0x01, 4);
  ASSERT_EQ(board.spi().bytes().size(), 1u);
  // With SPIDIV 3 a bit lasts 2 x (1 + 3) = 8 ticks, a byte 64. The clock is not advanced here:
  // the log entry holds its end time as soon as SPITX is written.
  EXPECT_EQ(board.spi().bytes()[0].end - board.spi().bytes()[0].start, 8u * 2 * 4);
}

TEST_F(SpiMasterTest, LogsBytesAndFramesThemInPairs) {
  std::vector<SpiByte> heard;
  board.spi().AddByteListener([&](const SpiByte &b) { heard.push_back(b); });
  testing::SendBytes(board, {0x20, 0x00, 0x20, 0x02});
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(board.spi().bytes().size(), 4u);
  const bool expected_frames[] = {true, false, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(heard[i].frame_start, expected_frames[i]) << i;
    EXPECT_TRUE(heard[i].on_pins);
  }
  EXPECT_EQ(heard[3].value, 0x02);
  // SendBytes polls SPISTA before the next byte, so transfers never overlap.
  EXPECT_GE(heard[1].start, heard[0].end);
}

// Uses a bare board instead of the fixture, whose SetUp would already have enabled the master and
// routed its pins.
TEST(SpiMasterSetup, NothingLeavesWhileDisabledOrUnrouted) {
  Board board;
  board.Write(kSpitx, 0x20, 4);  // SPICON still 0
  EXPECT_TRUE(board.spi().bytes().empty());
  EXPECT_EQ(board.spi().dropped_writes(), 1u);
  EXPECT_EQ(board.Read(kSpista, 4), 0u);

  board.Write(testing::kSpicon, 0x10CB, 4);  // enabled, but P1.4-P1.7 still GPIO
  testing::SendWord(board, 0x2000);
  ASSERT_EQ(board.spi().bytes().size(), 2u);
  // The master still shifts and logs both bytes, but they are marked as off the pins and the
  // AD9833 receives no word.
  EXPECT_FALSE(board.spi().bytes()[0].on_pins);
  EXPECT_TRUE(board.dds().words().empty());
  EXPECT_TRUE(board.faults().empty());
}

}  // namespace
}  // namespace corvane::sim
