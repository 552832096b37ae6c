// The web panel's trace of the last seconds: a window of it must be what `--vcd` would have
// written for the same span, and what is kept must stay bounded however long the run.
#include "web/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/files/vcd_trace.h"

namespace corvane::web {
namespace {

using sim::Ticks;

constexpr std::uint32_t kGp0Dat = hw::GP0DAT_ADDR, kGp0Set = hw::GP0SET_ADDR,
                        kGp0Clr = hw::GP0CLR_ADDR;
constexpr std::uint32_t kGp1Dat = hw::GP1DAT_ADDR, kGp1Set = hw::GP1SET_ADDR,
                        kGp1Clr = hw::GP1CLR_ADDR;
constexpr std::uint32_t kGp3Dat = hw::GP3DAT_ADDR, kGp3Set = hw::GP3SET_ADDR,
                        kGp3Clr = hw::GP3CLR_ADDR;
constexpr std::uint32_t kClk = 1u << 20, kCs = 1u << 21, kData = 1u << 21, kP12 = 1u << 18;

using Change = std::pair<std::uint64_t, int>;
using Changes = std::map<std::string, std::vector<Change>>;

// The value changes of a dump by signal name, and its last timestamp.
Changes Parse(const std::string &vcd, std::uint64_t *end = nullptr) {
  std::map<std::string, std::string> names;
  Changes changes;
  std::istringstream in(vcd);
  std::string line;
  std::uint64_t now = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "$var") {
      std::string type, width, id, name;
      words >> type >> width >> id >> name;
      names[id] = name;
    } else if (!first.empty() && first[0] == '#') {
      now = std::stoull(first.substr(1));
    } else if (!first.empty() && (first[0] == '0' || first[0] == '1')) {
      changes[names.at(first.substr(1))].push_back({now, first[0] - '0'});
    }
  }
  if (end) *end = now;
  return changes;
}

std::uint64_t Ns(Ticks t) {
  return static_cast<std::uint64_t>(std::llround(t * 1e9 / sim::kMasterHz));
}

sim::SpiByte Byte(Ticks start, std::uint8_t value, bool first) {
  return sim::SpiByte{start, start + 8 * 56, value, first, true};
}

TEST(SignalRecorderTest, WindowIsWhatATraceOfTheSameSpanRecords) {
  sim::Board board;
  const Ticks from = sim::TicksFromMillis(1500);
  sim::VcdTrace::Options options;
  options.from_ns = Ns(from);
  std::ostringstream direct;
  sim::VcdTrace trace(direct, board.clock(), options);
  trace.Attach(board);
  SignalRecorder recorder;
  recorder.Attach(board);

  // The display link and the path select as outputs, moving before and inside the window;
  // AD9833 words before it and inside it.
  board.Write(kGp0Dat, 0x30300000, 4);
  board.Write(kGp1Dat, 0x04040000, 4);
  board.Write(kGp3Dat, 0x30300000, 4);
  const auto spi = [&](const sim::SpiByte &byte) {
    trace.OnSpiByte(byte);
    recorder.OnSpiByte(byte);
  };
  for (int ms = 10; ms <= 3000; ms += 37) {
    board.clock().AdvanceTo(sim::TicksFromMillis(ms));
    board.Write(ms % 2 ? kGp0Clr : kGp0Set, kClk, 4);
    if (ms % 3 == 0) board.Write(ms % 2 ? kGp0Set : kGp0Clr, kCs, 4);
    if (ms % 5 == 0) board.Write(ms % 2 ? kGp3Clr : kGp3Set, kData, 4);
    if (ms % 7 == 0) board.Write(ms % 2 ? kGp1Clr : kGp1Set, kP12, 4);
    if (ms % 11 == 0 && (ms < 1400 || ms > 1600)) {
      spi(Byte(board.clock().now(), 0x21, true));
      spi(Byte(board.clock().now() + 600, 0x00, false));
    }
  }
  board.clock().AdvanceTo(sim::TicksFromMillis(3000));
  trace.Finish();

  std::ostringstream windowed;
  const SignalRecorder::Window window = recorder.Extract(1.5, board.clock().now());
  EXPECT_EQ(window.from, from);
  SignalRecorder::WriteVcd(window, windowed);

  std::uint64_t direct_end = 0, windowed_end = 0;
  Changes expected = Parse(direct.str(), &direct_end);
  Changes got = Parse(windowed.str(), &windowed_end);
  // The window opens a nanosecond after `from`, with the levels that held there.
  for (auto &[name, changes] : got) {
    if (!changes.empty() && changes.front().first == Ns(from) + 1) changes.front().first = Ns(from);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(windowed_end, direct_end);
  EXPECT_GT(expected.at("lcd_clk").size(), 30u);
  EXPECT_GT(expected.at("dds_mosi").size(), 4u);
}

TEST(SignalRecorderTest, KeepsABoundedRecentSpanOfALongRun) {
  struct Case {
    const char *what;
    std::size_t max_bytes;
    int seconds;
  };
  // Bounded by bytes: changes a millisecond apart take 4 bytes each (the levels and three
  // of time), so 4 kB keep about a second; bounded by time: ten seconds and a chunk.
  for (const Case &c : {Case{"bytes", 4096, 12}, Case{"time", 1 << 20, 30}}) {
    SCOPED_TRACE(c.what);
    SignalRecorder recorder(256, c.max_bytes);
    const Ticks step = sim::TicksFromMicros(1000);
    Ticks now = 0;
    for (int i = 0; i < c.seconds * 1000; ++i) {
      now += step;
      recorder.OnGpio(0, i % 2 ? 0x10 : 0x00, now);
    }
    EXPECT_LE(recorder.bytes_kept(), c.max_bytes + 256);
    const double kept = sim::SecondsFromTicks(now - recorder.kept_from());
    if (c.max_bytes == 4096) {
      EXPECT_GT(kept, 0.8);
      EXPECT_LT(kept, 1.1);
    } else {
      EXPECT_GE(kept, SignalRecorder::kKeptSeconds);
      EXPECT_LT(kept, SignalRecorder::kKeptSeconds + 0.5);
    }
    // A window asked for beyond what is kept starts where the keeping does, and holds every
    // change from there on.
    const SignalRecorder::Window window = recorder.Extract(100, now);
    EXPECT_EQ(window.from, recorder.kept_from());
    std::ostringstream vcd;
    SignalRecorder::WriteVcd(window, vcd);
    const std::vector<Change> clock = Parse(vcd.str()).at("lcd_clk");
    const auto expected_changes = static_cast<std::size_t>((now - window.from) / step);
    EXPECT_NEAR(static_cast<double>(clock.size()), static_cast<double>(expected_changes) + 1, 1);
    for (std::size_t i = 1; i < clock.size(); ++i) {
      ASSERT_NE(clock[i].second, clock[i - 1].second) << "at change " << i;
    }
  }
}

// A window shares the chunks and blocks that are full (the instrument's thread copies only
// the last of each), and what it holds stays whole while the recorder runs on and drops them.
TEST(SignalRecorderTest, AWindowSharesWhatIsFullAndOutlivesTheRecorderKeepingIt) {
  SignalRecorder recorder(256, 4096);
  const Ticks step = sim::TicksFromMicros(1000);
  Ticks now = 0;
  const auto run_for = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      now += step;
      recorder.OnGpio(0, i % 2 ? 0x10 : 0x00, now);
      recorder.OnSpiByte(Byte(now, static_cast<std::uint8_t>(i), i % 2 == 0));
    }
  };
  run_for(900);
  const SignalRecorder::Window window = recorder.Extract(100, now);
  ASSERT_GT(window.chunks.size(), 2u);
  for (std::size_t i = 0; i + 1 < window.chunks.size(); ++i) {
    EXPECT_GE(window.chunks[i].use_count(), 2) << "chunk " << i << " was copied";
  }
  EXPECT_EQ(window.chunks.back().use_count(), 1);  // the growing one: a copy
  EXPECT_EQ(window.spi.back().use_count(), 1);
  std::ostringstream before;
  SignalRecorder::WriteVcd(window, before);

  run_for(20000);  // twenty seconds on: everything the window holds is dropped
  EXPECT_GT(recorder.kept_from(), window.to);
  for (const auto &chunk : window.chunks) EXPECT_EQ(chunk.use_count(), 1);
  std::ostringstream after;
  SignalRecorder::WriteVcd(window, after);
  EXPECT_EQ(after.str(), before.str());
  const Changes changes = Parse(after.str());
  // The levels at the start, then every change (the first write changed nothing).
  EXPECT_EQ(changes.at("lcd_clk").size(), 900u);
}

TEST(SignalRecorderTest, AStillRunGivesTheLevelsOverTheWholeSpan) {
  sim::Board board;
  SignalRecorder recorder;
  recorder.Attach(board);
  board.clock().AdvanceTo(sim::TicksFromMillis(500));
  std::ostringstream vcd;
  SignalRecorder::WriteVcd(recorder.Extract(0.25, board.clock().now()), vcd);
  std::uint64_t end = 0;
  const Changes c = Parse(vcd.str(), &end);
  // Inputs pulled up: every pin high, from the window's start to now.
  EXPECT_EQ(c.at("lcd_clk"), (std::vector<Change>{{Ns(sim::TicksFromMillis(250)) + 1, 1}}));
  EXPECT_EQ(c.at("p1_2"), (std::vector<Change>{{Ns(sim::TicksFromMillis(250)) + 1, 1}}));
  EXPECT_EQ(end, Ns(sim::TicksFromMillis(500)));
}

// When the default trace (the AD9833 link and P1.2) last moved, for the page to say that a
// window after it has no edges; the display link's pins do not count.
TEST(SignalRecorderTest, TellsWhenTheAd9833LinkOrThePathSelectLastMoved) {
  SignalRecorder recorder;
  EXPECT_FALSE(recorder.last_output_change());
  recorder.OnGpio(0, 0x10, 100);  // the display link's clock
  EXPECT_FALSE(recorder.last_output_change());
  recorder.OnSpiByte(Byte(200, 0x21, true));
  EXPECT_EQ(recorder.last_output_change(), Ticks{200});
  recorder.OnGpio(1, 0x04, 300);  // P1.2 up
  EXPECT_EQ(recorder.last_output_change(), Ticks{300});
  recorder.OnGpio(1, 0x04, 400);  // no change
  recorder.OnGpio(0, 0x00, 500);
  EXPECT_EQ(recorder.last_output_change(), Ticks{300});
}

}  // namespace
}  // namespace corvane::web
