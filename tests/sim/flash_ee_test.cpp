// Flash/EE through its controller registers, written the way the firmware writes a cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/board.h"

namespace corvane::sim {
namespace {

BoardOptions ErasedFlash() {
  BoardOptions options;
  options.flash = FlashStart::kErased;
  return options;
}

constexpr std::uint32_t kFeesta = hw::FEESTA_ADDR, kFeemod = hw::FEEMOD_ADDR,
                        kFeecon = hw::FEECON_ADDR, kFeedat = hw::FEEDAT_ADDR,
                        kFeeadr = hw::FEEADR_ADDR;
constexpr std::uint32_t kWriteHalfWord = 2, kEraseWrite = 3;
constexpr std::uint32_t kBusy = 4, kFailed = 2, kComplete = 1;

class FlashEeTest : public ::testing::Test {
 protected:
  void Issue(std::uint32_t address, std::uint16_t data, std::uint32_t command) {
    board.Write(kFeedat, data, 4);
    board.Write(kFeeadr, address, 4);
    board.Write(kFeecon, command, 4);
  }
  void Wait(Ticks ticks) { board.clock().AdvanceTo(board.clock().now() + ticks); }
  FlashEe &flash() { return board.flash(); }

  Board board;
};

TEST_F(FlashEeTest, StartsWithTheFactoryCells) {
  EXPECT_EQ(board.Read(0x8F000, 2), 0u);
  EXPECT_EQ(board.Read(0x8F200, 4), 234562u);  // multiplier, one aligned 32-bit load
  EXPECT_EQ(board.Read(0x8F400, 2), 23u);
  EXPECT_EQ(board.Read(0x8F600, 2), 0x08B7u);
  EXPECT_EQ(board.Read(0x8F602, 2), 0x0130u);
  EXPECT_EQ(board.Read(0x8F604, 2), 0x9F6Bu);
  // Each page's check after its cells: the number of 0 bits in them.
  EXPECT_EQ(board.Read(0x8F002, 2), 16u);
  EXPECT_EQ(board.Read(0x8F204, 2), 25u);
  EXPECT_EQ(board.Read(0x8F402, 2), 12u);
  EXPECT_EQ(board.Read(0x8F606, 2), 27u);
  EXPECT_EQ(board.Read(0x8F608, 1), 0xFFu);
  EXPECT_EQ(board.Read(0x80000, 4), 0xFFFFFFFFu);
  EXPECT_TRUE(board.faults().empty());

  Board erased(ErasedFlash());
  EXPECT_EQ(erased.Read(0x8F200, 4), 0xFFFFFFFFu);
}

TEST_F(FlashEeTest, EraseWriteErasesThePageThenPrograms) {
  board.Write(kFeemod, 0x08, 4);
  Issue(0x8F600, 0x1234, kEraseWrite);
  EXPECT_EQ(board.Read(kFeesta, 4) & kBusy, kBusy);
  Wait(FlashEe::kPageEraseTicks + FlashEe::kProgramTicks - 1);
  EXPECT_EQ(flash().half(0x8F600), 0x08B7);  // not done yet
  Wait(1);
  EXPECT_EQ(board.Read(kFeesta, 4), kComplete);
  EXPECT_EQ(board.Read(kFeesta, 4), 0u);  // reading cleared it
  EXPECT_EQ(flash().half(0x8F600), 0x1234);
  EXPECT_EQ(flash().half(0x8F602), 0xFFFF);  // the rest of the page erased
  EXPECT_EQ(flash().half(0x8F604), 0xFFFF);
  EXPECT_EQ(flash().half(0x8F400), 23);  // the page below untouched
}

TEST_F(FlashEeTest, WriteHalfWordOnlyClearsBits) {
  board.Write(kFeemod, 0x08, 4);
  Issue(0x8F602, 0x0F0F, kWriteHalfWord);  // over the factory 0x0130
  Wait(FlashEe::kProgramTicks);
  EXPECT_EQ(flash().half(0x8F602), 0x0130 & 0x0F0F);
  Issue(0x8F608, 0x0F0F, kWriteHalfWord);  // over erased cells
  Wait(FlashEe::kProgramTicks);
  EXPECT_EQ(flash().half(0x8F608), 0x0F0F);
}

TEST_F(FlashEeTest, CommandWithoutTheEnableIsRefused) {
  Issue(0x8F000, 0x0001, kEraseWrite);
  Wait(FlashEe::kPageEraseTicks * 2);
  EXPECT_EQ(flash().half(0x8F000), 0);
  EXPECT_EQ(board.Read(kFeesta, 4), kFailed);
  ASSERT_EQ(flash().commands().size(), 1u);
  const FlashCommand &c = flash().commands()[0];
  EXPECT_EQ(c.address, 0x8F000u);
  EXPECT_EQ(c.data, 1u);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(c.refusal, FlashRefusal::kNotEnabled);
}

TEST_F(FlashEeTest, CommandWhileBusyIsRefusedAndTheFirstCompletes) {
  board.Write(kFeemod, 0x08, 4);
  Issue(0x8F400, 40, kEraseWrite);
  Wait(FlashEe::kProgramTicks);
  Issue(0x8F402, 0x0000, kWriteHalfWord);
  Wait(FlashEe::kPageEraseTicks);
  EXPECT_EQ(flash().half(0x8F400), 40);
  EXPECT_EQ(flash().half(0x8F402), 0xFFFF);
  ASSERT_EQ(flash().commands().size(), 2u);
  EXPECT_EQ(flash().commands()[1].refusal, FlashRefusal::kBusy);
  EXPECT_EQ(board.Read(kFeesta, 4), kComplete | kFailed);
}

TEST_F(FlashEeTest, ArrayIsReadOnlyAndReadsMustBeAligned) {
  board.Write(0x8F000, 5, 2);
  std::uint32_t ignored = board.Read(0x8F201, 2);
  ignored += board.Read(0x8F202, 4);
  EXPECT_EQ(ignored, 0u);
  EXPECT_EQ(board.faults().size(), 3u);
  EXPECT_EQ(flash().half(0x8F000), 0);
}

TEST_F(FlashEeTest, PowerLossMidEraseLeavesThePagePartlyErased) {
  board.Write(kFeemod, 0x08, 4);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> zeros;
  for (std::uint32_t a = 0x8F600; a < 0x8F800; a += 2) flash().set_half(a, 0x0000);
  Issue(0x8F600, 0x00AA, kEraseWrite);
  flash().InjectPowerLossAt(board.clock().now() + FlashEe::kPageEraseTicks / 2);
  Wait(FlashEe::kPageEraseTicks);
  EXPECT_FALSE(board.powered());
  int ones = 0;
  for (std::uint8_t byte : std::vector<std::uint8_t>(flash().array().begin() + 0xF600,
                                                     flash().array().begin() + 0xF800)) {
    ones += __builtin_popcount(byte);
  }
  // About half the page's bits have come up; the program step never ran.
  EXPECT_GT(ones, 4096 * 4 / 10);
  EXPECT_LT(ones, 4096 * 6 / 10);
  EXPECT_EQ(flash().half(0x8F400), 23);
  // Unpowered: the bus answers nothing and records no fault.
  bool ok = true;
  EXPECT_EQ(board.Read(0x8F400, 2, &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(board.faults().empty());
}

// A program cut short leaves some of the bits it was clearing still 1, and never touches
// the bits that were to stay 1.
TEST_F(FlashEeTest, PowerLossMidProgramClearsSomeOfItsBits) {
  board.Write(kFeemod, 0x08, 4);
  Issue(0x8F608, 0x5A00, kWriteHalfWord);
  flash().InjectPowerLossAt(board.clock().now() + FlashEe::kProgramTicks / 2);
  Wait(FlashEe::kProgramTicks);
  const std::uint16_t left = flash().half(0x8F608);
  EXPECT_NE(left, 0xFFFF);
  EXPECT_NE(left, 0x5A00);
  EXPECT_EQ(left & 0x5A00, 0x5A00);
}

// What a cut at a given moment would leave, asked without cutting: the same as the cut
// itself, and the command then goes on to complete.
TEST_F(FlashEeTest, ArrayIfCutAtForeseesTheCutAndChangesNothing) {
  board.Write(kFeemod, 0x08, 4);
  Issue(0x8F600, 0x1234, kEraseWrite);
  const Ticks at = board.clock().now() + FlashEe::kPageEraseTicks / 3;
  const std::vector<std::uint8_t> foreseen = flash().ArrayIfCutAt(at);
  EXPECT_EQ(flash().half(0x8F600), 0x08B7);

  Board cut;
  cut.Write(kFeemod, 0x08, 4);
  cut.Write(kFeedat, 0x1234, 4);
  cut.Write(kFeeadr, 0x8F600, 4);
  cut.Write(kFeecon, kEraseWrite, 4);
  cut.flash().InjectPowerLossAt(at);
  cut.clock().AdvanceTo(at + FlashEe::kPageEraseTicks);
  EXPECT_EQ(cut.flash().array(), foreseen);
  EXPECT_NE(foreseen, flash().array());

  Wait(FlashEe::kPageEraseTicks + FlashEe::kProgramTicks);
  EXPECT_EQ(flash().half(0x8F600), 0x1234);
  EXPECT_EQ(flash().half(0x8F602), 0xFFFF);
}

// The seed picks which bits an interrupted erase has turned: the same seed the same bits,
// another seed others, about as many.
TEST_F(FlashEeTest, TheCutSeedChoosesTheBitsRepeatably) {
  auto cut_with = [](std::uint32_t seed) {
    Board b;
    b.flash().set_cut_seed(seed);
    for (std::uint32_t a = 0x8F600; a < 0x8F800; a += 2) b.flash().set_half(a, 0x0000);
    b.Write(kFeemod, 0x08, 4);
    b.Write(kFeeadr, 0x8F600, 4);
    b.Write(kFeecon, 5, 4);  // page erase
    b.flash().InjectPowerLossAt(b.clock().now() + FlashEe::kPageEraseTicks / 2);
    b.clock().AdvanceTo(b.clock().now() + FlashEe::kPageEraseTicks);
    return std::vector<std::uint8_t>(b.flash().array().begin() + 0xF600,
                                     b.flash().array().begin() + 0xF800);
  };
  auto ones = [](const std::vector<std::uint8_t> &page) {
    int n = 0;
    for (std::uint8_t byte : page) n += __builtin_popcount(byte);
    return n;
  };
  const auto first = cut_with(1);
  EXPECT_EQ(cut_with(1), first);
  const auto other = cut_with(2);
  EXPECT_NE(other, first);
  EXPECT_NEAR(ones(other), ones(first), 4096 / 10);
}

TEST_F(FlashEeTest, ImageSavesAndLoadsTheRawArray) {
  const std::string path = ::testing::TempDir() + "flash_ee_test.bin";
  flash().set_half(0x8F000, 41);
  ASSERT_TRUE(flash().Save(path));
  Board other(ErasedFlash());
  ASSERT_TRUE(other.flash().Load(path));
  EXPECT_EQ(other.flash().array(), flash().array());
  EXPECT_EQ(other.Read(0x8F000, 2), 41u);
  std::remove(path.c_str());
  EXPECT_FALSE(other.flash().Load(path));
  EXPECT_FALSE(flash().LoadProgram(std::vector<std::uint8_t>(FlashEe::kArraySize + 1)));
}

}  // namespace
}  // namespace corvane::sim
