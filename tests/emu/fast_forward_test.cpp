// The busy-wait fast-forward is exact: a sweep's FIQs during the sweep screen's waits, the
// display traffic and the DDS words come at the same virtual times either way, and the core's
// counts and the reads of the buttons' port are the same.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "runner/scenario.h"
#include "runner/scenario_runner.h"
#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

// Power-up, the sweep screen, and Set four times: the last one starts the sweep.
constexpr const char *kToTheSweep = R"(
wait 7s
press sweep
wait 600ms
press set 50ms
wait 350ms
press set 50ms
wait 350ms
press set 50ms
wait 350ms
press set 50ms
)";

// The sweep runs while the screen's loop waits; then Set stops it.
constexpr const char *kSweeping = R"(
wait 150ms
press set 50ms
wait 100ms
)";

struct Bench {
  sim::Board board;
  emu::EmuEngine engine;
  std::ostringstream report;
  runner::ScenarioRunner runner{engine, "bench", report};

  explicit Bench(const emu::FirmwareImage &image) : engine(board, image) {}
  void Run(const char *text) {
    const runner::Scenario scenario = runner::ParseScenario(text);
    ASSERT_TRUE(scenario.errors.empty());
    runner.Run(scenario.commands);
    EXPECT_EQ(runner.failures(), 0) << report.str();
  }
};

// Two logs of timed entries, equal entry by entry in time and value.
template <typename Entry, typename Value>
void ExpectSameLog(const sim::BoundedLog<Entry> &a, const sim::BoundedLog<Entry> &b,
                   const char *what, Value value) {
  ASSERT_EQ(a.total(), b.total()) << what << "s";
  ASSERT_EQ(a.size(), b.size()) << what << "s";
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].when, b[i].when) << what << " " << i;
    ASSERT_EQ(value(a[i]), value(b[i])) << what << " " << i;
  }
}

TEST(FastForward, ChangesNothingTheBoardSees) {
  const emu::FirmwareImage image = LoadImage(ArmImage(sim::DisplayKind::kEpson));
  Bench fast(image), slow(image);
  fast.Run(kToTheSweep);
  slow.Run(kToTheSweep);
  slow.engine.set_fast_forward(false);
  const std::uint64_t fast_skipped = fast.engine.stats().fast_forwarded_passes;
  const std::uint64_t slow_skipped = slow.engine.stats().fast_forwarded_passes;
  fast.Run(kSweeping);
  slow.Run(kSweeping);

  EXPECT_GT(fast.engine.stats().fast_forwarded_passes, fast_skipped);
  EXPECT_EQ(slow.engine.stats().fast_forwarded_passes, slow_skipped);
  EXPECT_GT(fast.engine.stats().fiq_count, 1000u);
  EXPECT_EQ(fast.engine.stats().fiq_count, slow.engine.stats().fiq_count);
  EXPECT_EQ(fast.engine.stats().cycles, slow.engine.stats().cycles);
  EXPECT_EQ(fast.engine.stats().instructions, slow.engine.stats().instructions);
  EXPECT_EQ(fast.board.clock().now(), slow.board.clock().now());
  // The screen's reads of the buttons, skipped or made, count alike.
  EXPECT_EQ(fast.board.gpio().dat_reads(4), slow.board.gpio().dat_reads(4));

  ExpectSameLog(fast.board.dds().words(), slow.board.dds().words(), "DDS word",
                [](const sim::DdsWord &w) { return w.word; });
  ExpectSameLog(fast.board.display().frames(), slow.board.display().frames(), "display frame",
                [](const sim::LcdFrame &f) { return f.value | (f.data ? 0x100 : 0); });
  for (int row = 1; row <= 8; ++row) {
    EXPECT_EQ(fast.board.display().Row(row), slow.board.display().Row(row));
  }
  EXPECT_EQ(fast.board.flash().array(), slow.board.flash().array());
}

}  // namespace
}  // namespace corvane::testing
