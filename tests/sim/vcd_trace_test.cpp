// The value-change trace: pins as they move, the AD9833 link drawn from its bytes, the
// recorded window, and a trace continued by a later process.
#include "sim/files/vcd_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "sim/board.h"
#include "tests/sim/vcd_sigrok.h"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kGp0Dat = hw::GP0DAT_ADDR, kGp0Set = hw::GP0SET_ADDR,
                        kGp0Clr = hw::GP0CLR_ADDR;
constexpr std::uint32_t kClk = 0x00100000, kCs = 0x00200000;

// A trace read back: the value changes of each signal, by name, as (time, level).
using Changes = std::map<std::string, std::vector<std::pair<std::uint64_t, int>>>;

Changes Parse(const std::string &vcd) {
  std::map<std::string, std::string> names;  // id -> name
  Changes changes;
  std::istringstream in(vcd);
  std::string line;
  std::optional<std::uint64_t> now;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "$var") {
      std::string type, width, id, name;
      words >> type >> width >> id >> name;
      names[id] = name;
    } else if (!first.empty() && first[0] == '#') {
      const std::uint64_t t = std::stoull(first.substr(1));
      if (now) {
        EXPECT_GT(t, *now) << "timestamps must move forward";
      }
      now = t;
    } else if (!first.empty() && (first[0] == '0' || first[0] == '1')) {
      changes[names.at(first.substr(1))].push_back({now.value_or(0), first[0] - '0'});
    }
  }
  return changes;
}

std::uint64_t Ns(Ticks t) { return static_cast<std::uint64_t>(std::llround(t * 1e9 / kMasterHz)); }

class VcdTraceTest : public ::testing::Test {
 protected:
  // The display link's clock and chip select as outputs, high, from t = 0.
  void DriveDisplayPins() { board.Write(kGp0Dat, 0x30300000, 4); }
  void At(Ticks t) { board.clock().AdvanceTo(t); }

  Board board;
  std::ostringstream out;
};

TEST_F(VcdTraceTest, RecordsEachPinChangeOnceAtItsTime) {
  VcdTrace trace(out, board.clock());
  trace.Attach(board);
  DriveDisplayPins();
  At(1000);
  board.Write(kGp0Clr, kClk, 4);
  At(2000);
  board.Write(kGp0Clr, kClk, 4);  // already low: nothing to record
  board.Write(kGp0Set, kClk | kCs, 4);
  trace.Finish();

  const Changes c = Parse(out.str());
  // Pulled up as inputs at power-up, so the first dump already has them high.
  EXPECT_EQ(c.at("lcd_clk"),
            (std::vector<std::pair<std::uint64_t, int>>{{0, 1}, {Ns(1000), 0}, {Ns(2000), 1}}));
  EXPECT_EQ(c.at("lcd_cs"), (std::vector<std::pair<std::uint64_t, int>>{{0, 1}}));
  EXPECT_EQ(c.at("dds_sclk").front(), (std::pair<std::uint64_t, int>{0, 1}));
  EXPECT_EQ(c.at("dds_fsync").front(), (std::pair<std::uint64_t, int>{0, 1}));
  EXPECT_NE(out.str().find("$timescale 1ns $end"), std::string::npos);
}

TEST_F(VcdTraceTest, WindowAndSwitchLimitWhatIsRecorded) {
  VcdTrace::Options options;
  options.from_ns = Ns(1000);
  options.to_ns = Ns(5000);
  VcdTrace trace(out, board.clock(), options);
  trace.Attach(board);
  DriveDisplayPins();
  At(500);
  board.Write(kGp0Clr, kClk, 4);  // before the window: only the level at its start shows
  At(1000);
  trace.Poll();
  At(2000);
  board.Write(kGp0Set, kClk, 4);
  At(2500);
  trace.set_enabled(false);
  At(3000);
  board.Write(kGp0Clr, kClk, 4);  // while off
  At(3500);
  trace.set_enabled(true);  // the level it missed is written when it comes back
  At(4000);
  board.Write(kGp0Set, kClk, 4);
  At(6000);
  board.Write(kGp0Clr, kClk, 4);  // after the window
  trace.Finish();

  const Changes c = Parse(out.str());
  EXPECT_EQ(c.at("lcd_clk"), (std::vector<std::pair<std::uint64_t, int>>{
                                 {Ns(1000), 0}, {Ns(2000), 1}, {Ns(3500), 0}, {Ns(4000), 1}}));
  // The trace ends where the window closes.
  EXPECT_NE(out.str().find("#" + std::to_string(Ns(5000)) + "\n"), std::string::npos);
  EXPECT_EQ(out.str().find("#" + std::to_string(Ns(6000))), std::string::npos);
}

TEST_F(VcdTraceTest, ContinuesAnEarlierFileAtItsOffset) {
  VcdTrace::Options options;
  options.offset_ns = 7000000;
  options.append = true;
  VcdTrace trace(out, board.clock(), options);
  trace.Attach(board);
  At(1000);
  board.Write(kGp0Dat, 0x10000000, 4);  // P0.4 an output, low
  trace.Finish();

  EXPECT_EQ(out.str().find("$enddefinitions"), std::string::npos);
  EXPECT_EQ(out.str().find("$dumpvars"), std::string::npos);
  EXPECT_EQ(out.str().rfind("#7000000\n", 0), 0u);
  EXPECT_NE(out.str().find("#" + std::to_string(7000000 + Ns(1000)) + "\n0!"), std::string::npos);
}

TEST_F(VcdTraceTest, DrawsTheAd9833WordsSoThatSigrokDecodesThem) {
  if (!corvane::testing::SigrokAvailable()) GTEST_SKIP() << "sigrok-cli is not on PATH";
  const std::vector<std::uint16_t> words = {0x2100, 0x50C7, 0x4000, 0xC000, 0x2000};
  VcdTrace trace(out, board.clock());
  trace.Attach(board);
  const Ticks bit = 56;  // about 746 kHz
  Ticks t = 1000;
  // The link's own timing: a gap between the bytes of a word as the firmware polls.
  for (std::uint16_t w : words) {
    for (int half = 0; half < 2; ++half) {
      const auto value = static_cast<std::uint8_t>(half == 0 ? w >> 8 : w);
      const SpiByte byte{t, t + 8 * bit, value, half == 0, true};
      At(t);
      trace.OnSpiByte(byte);
      t += 8 * bit + 30;
    }
    t += 500;
  }
  // A byte that never reached the pins leaves no trace.
  At(t);
  trace.OnSpiByte(SpiByte{t, t + 8 * bit, 0xFF, true, false});
  At(t + 10000);
  trace.Finish();

  const std::string path = ::testing::TempDir() + "corvane_dds_link.vcd";
  {
    std::ofstream file(path);
    file << out.str();
  }
  const std::vector<unsigned> decoded = corvane::testing::SigrokSpiWords(
      path, "dds_sclk", "dds_mosi", "dds_fsync", "wordsize=16:cpol=1:cpha=0");
  EXPECT_EQ(decoded, std::vector<unsigned>(words.begin(), words.end()));
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane::sim
