// The board's side-effect-free peek: for each register whose read changes something, a peek
// gives what the read would and leaves the state to the read that follows.
#include <gtest/gtest.h>

#include <functional>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kAdccon = hw::ADCCON_ADDR, kAdcsta = hw::ADCSTA_ADDR,
                        kAdcdat = hw::ADCDAT_ADDR;
constexpr std::uint32_t kFeesta = hw::FEESTA_ADDR, kFeecon = hw::FEECON_ADDR,
                        kFeeadr = hw::FEEADR_ADDR;
constexpr std::uint32_t kGp4dat = hw::GP4DAT_ADDR;

struct PeekCase {
  const char *name;
  std::uint32_t address;
  std::function<void(Board &)> prepare;
  // What the read changed, seen from outside: read afterwards.
  std::function<std::uint64_t(Board &)> state;
};

TEST(BoardPeek, LeavesWhatAReadWouldChange) {
  const PeekCase cases[] = {
      {"ADCDAT consumes the result and clears ADCSTA", kAdcdat,
       [](Board &b) {
         b.analog().set_probe(5.0);
         b.Write(kAdccon, 0x4A4, 4);
         b.clock().AdvanceCycles(100);
       },
       [](Board &b) { return std::uint64_t{b.Peek(kAdcsta, 4)}; }},
      {"FEESTA clears its complete flag", kFeesta,
       [](Board &b) {
         b.Write(kFeeadr, 0xF000, 4);
         b.Write(kFeecon, 1, 4);  // a single read: complete at once
       },
       [](Board &b) { return std::uint64_t{b.Peek(kFeesta, 4)}; }},
      {"GP4DAT counts the firmware's reads", kGp4dat, [](Board &) {},
       [](Board &b) { return b.gpio().dat_reads(4); }},
  };
  for (const PeekCase &c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    c.prepare(board);
    const std::uint64_t before = c.state(board);
    bool ok = false;
    const std::uint32_t peeked = board.Peek(c.address, 4, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(board.Peek(c.address, 4), peeked);
    EXPECT_EQ(c.state(board), before);
    // The read that follows sees exactly what the peeks saw, and only it changes the state.
    EXPECT_EQ(board.Read(c.address, 4), peeked);
    EXPECT_NE(c.state(board), before);
  }
}

TEST(BoardPeek, ServesEveryModelRecordsNoFaultAndWorksUnpowered) {
  Board board;
  board.Write(hw::DAC0DAT_ADDR, 0x0ABC0000, 4);  // DAC0DAT
  EXPECT_EQ(board.Peek(hw::DAC0DAT_ADDR, 4), board.Read(hw::DAC0DAT_ADDR, 4));
  EXPECT_EQ(board.Peek(0x8F200, 2), 0x9442u);  // the multiplier cell's low half

  bool ok = true;
  EXPECT_EQ(board.Peek(0xFFFF0700, 4, &ok), 0u);  // no model there
  EXPECT_FALSE(ok);
  EXPECT_EQ(board.Peek(hw::DAC0DAT_ADDR, 2, &ok), 0u);  // a width the register refuses
  EXPECT_FALSE(ok);
  EXPECT_EQ(board.faults().total(), 0u);

  board.InjectPowerLossAt(board.clock().now());
  EXPECT_EQ(board.Peek(0x8F200, 2, &ok), 0x9442u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(board.unpowered_accesses(), 0u);
}

}  // namespace
}  // namespace corvane::sim
