// GPIO ports and the buttons through their registers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim/board.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kGp0Dat = hw::GP0DAT_ADDR, kGp0Set = hw::GP0SET_ADDR,
                        kGp0Clr = hw::GP0CLR_ADDR;
constexpr std::uint32_t kGp4Dat = hw::GP4DAT_ADDR;

TEST(Gpio, SetAndClearChangeOnlyTheirPins) {
  Board board;
  board.Write(kGp0Dat, 0x30000000, 4);  // P0.4, P0.5 outputs, latches low
  board.Write(kGp0Set, 0x00300000, 4);
  EXPECT_TRUE(board.gpio().pin(0, 4));
  EXPECT_TRUE(board.gpio().pin(0, 5));
  board.Write(kGp0Clr, 0x00100000, 4);
  EXPECT_FALSE(board.gpio().pin(0, 4));
  EXPECT_TRUE(board.gpio().pin(0, 5));
  // Undriven inputs read high, so the level byte is 0xCF for the six inputs plus 0x20 for P0.5,
  // giving 0x302000EF in all.
  EXPECT_EQ(board.Read(kGp0Dat, 4), 0x30200000u | (0xFFu & ~0x30u) | 0x20u);
  EXPECT_TRUE(board.faults().empty());
}

TEST(Gpio, HeldButtonsReadLowOnPort4) {
  Board board;
  EXPECT_EQ(board.Read(kGp4Dat, 4), 0xFFu);
  board.buttons().Hold({Button::kSet});
  EXPECT_EQ(board.Read(kGp4Dat, 4), 0xFEu);
  board.buttons().Hold({Button::kCal});
  // Hold replaces the earlier set of buttons: with kSet still held this would read 0x7E.
  EXPECT_EQ(board.Read(kGp4Dat, 4), 0x7Fu);
  board.buttons().Hold({Button::kUp, Button::kDown});
  EXPECT_EQ(board.Read(kGp4Dat, 4), 0xE7u);
  board.buttons().ReleaseAll();
  EXPECT_EQ(board.Read(kGp4Dat, 4), 0xFFu);
}

TEST(Gpio, ListenersSeeEveryLevelChange) {
  Board board;
  std::vector<std::uint8_t> seen;
  board.gpio().AddListener([&](int port, std::uint8_t levels) {
    if (port == 0) seen.push_back(levels & 0x30);
  });
  board.Write(kGp0Dat, 0x30000000, 4);
  board.Write(kGp0Set, 0x00200000, 4);
  // The first entry comes from the direction write alone, which turns two high inputs into low
  // outputs.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x00, 0x20}));
}

// The display link's receiver watches its two ports this way: told of the edges it asked
// for, with every pin that rose or fell, and of nothing else (port 1 here, the others free).
TEST(Gpio, AWatcherHearsOnlyTheEdgesItWatchesOnItsPort) {
  struct Seen {
    int port;
    std::uint8_t levels, rose, fell;
    bool operator==(const Seen &o) const {
      return port == o.port && levels == o.levels && rose == o.rose && fell == o.fell;
    }
  };
  struct Recorder final : Gpio::PinWatcher {
    std::vector<Seen> seen;
    void PinsChanged(int port, std::uint8_t levels, std::uint8_t rose, std::uint8_t fell) override {
      seen.push_back({port, levels, rose, fell});
    }
  } recorder;
  Board board;
  board.gpio().WatchPort(1, recorder, {0x04, 0x01});  // P1.2 rising, P1.0 falling
  constexpr std::uint32_t kGp1Dat = hw::GP1DAT_ADDR, kGp1Set = hw::GP1SET_ADDR,
                          kGp1Clr = hw::GP1CLR_ADDR;
  board.Write(kGp1Dat, 0x0F000000, 4);  // P1.0-3 outputs, low: P1.0 falls
  board.Write(kGp1Set, 0x00040000, 4);  // P1.2 rises
  board.Write(kGp1Set, 0x00040000, 4);  // no change
  board.Write(kGp1Set, 0x00020000, 4);  // P1.1 rises: not watched
  board.Write(kGp0Set, 0x00100000, 4);  // another port
  board.Write(kGp4Dat, 0x00FF0000, 4);
  board.Write(kGp1Clr, 0x00040000, 4);  // P1.2 falls: not watched
  board.Write(kGp1Set, 0x00050000, 4);  // P1.0 and P1.2 rise
  board.gpio().set_external(1, 0x7F);   // P1.7, an input, pulled low from outside: not watched
  board.Write(kGp1Dat, 0x0E000000, 4);  // P1.0 an input, high from outside; P1.1, P1.2 fall
  board.gpio().set_external(1, 0x7E);   // P1.0 pulled low from outside
  EXPECT_EQ(recorder.seen, (std::vector<Seen>{{1, 0xF0, 0x00, 0x0F},
                                              {1, 0xF4, 0x04, 0x00},
                                              {1, 0xF7, 0x05, 0x00},
                                              {1, 0x70, 0x00, 0x01}}));
}

TEST(Board, AnAccessNoModelOwnsIsAFault) {
  Board board;
  bool ok = true;
  EXPECT_EQ(board.Read(0xFFFF1234, 4, &ok), 0u);
  EXPECT_FALSE(ok);
  board.Write(0x00200000, 7, 4, &ok);
  EXPECT_FALSE(ok);
  // Must be an ASSERT, since the next lines index the second fault, the write.
  ASSERT_EQ(board.faults().size(), 2u);
  EXPECT_TRUE(board.faults()[1].write);
  EXPECT_EQ(board.faults()[1].address, 0x00200000u);
}

}  // namespace
}  // namespace corvane::sim
