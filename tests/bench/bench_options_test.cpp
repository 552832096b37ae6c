// The command line of `./corvane run`.
#include "bench/bench_options.h"

#include <gtest/gtest.h>

namespace corvane::bench {
namespace {

// An empty command line must parse. The ASSERT ends the test on failure, before the empty optional
// is read.
TEST(BenchOptions, DefaultsAreTheEmulatedEpsonBuildFromSavedState) {
  std::string error;
  const auto options = ParseBenchOptions({}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->engine, EngineKind::kEmulator);
  EXPECT_EQ(options->display, sim::DisplayKind::kEpson);
  EXPECT_FALSE(options->fresh);
  EXPECT_EQ(options->speed, 1);
}

// Parses a command line, turns the result back into arguments with OptionArguments and parses
// those again. A field lost on the way would come back as its default, so the engine, display,
// fresh and speed values here differ from the defaults checked above. Both spellings,
// "--display=philips" and "--engine host", are used.
TEST(BenchOptions, EveryOptionSurvivesTheHandOverToTheHostBuild) {
  std::string error;
  const auto options =
      ParseBenchOptions({"--engine", "host", "--display=philips", "--fresh", "--png", "a.png",
                         "--vcd", "t.vcd", "--speed", "2.5", "--image", "x.bin", "--vcd-signals",
                         "lcd,p1_2", "--record", "s.scn", "--panel-size", "100x30"},
                        &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->display, sim::DisplayKind::kPhilips);
  EXPECT_EQ(DisplayModuleName(options->display), std::string("ormidan"));
  const auto again = ParseBenchOptions(OptionArguments(*options), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->engine, EngineKind::kHost);
  EXPECT_EQ(again->display, sim::DisplayKind::kPhilips);
  EXPECT_TRUE(again->fresh);
  EXPECT_EQ(again->png, "a.png");
  EXPECT_EQ(again->vcd, "t.vcd");
  EXPECT_EQ(again->image, "x.bin");
  // The speed passes through text on the way, so the comparison allows a few units of rounding in
  // the last place.
  EXPECT_DOUBLE_EQ(again->speed, 2.5);
  EXPECT_EQ(again->vcd_signals, "lcd,p1_2");
  EXPECT_EQ(again->record, "s.scn");
  // "100x30" is columns first, then rows; unequal numbers show up a swap.
  EXPECT_EQ(again->panel_columns, 100);
  EXPECT_EQ(again->panel_rows, 30);
}

// One refused command line and a piece of text that its error message must contain.
struct BadCase {
  std::vector<std::string> arguments;
  const char *complaint;
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(ParseBenchOptions(GetParam().arguments, &error));
  // Searching for a part of the message leaves the rest of its wording free to change.
  EXPECT_NE(error.find(GetParam().complaint), std::string::npos) << error;
}

// The cases sit at the edges of each rule. 65536 is one past the highest TCP port, "12ab" and
// "80x24x" start well but have text left over, and "--png" with nothing after it gets a different
// complaint from "--vcd=" with an empty value. Others are valid options in a refused combination,
// such as a snapshot with the host engine.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{{"--engine", "qemu"}, "unknown engine"},
        BadCase{{"--display", "lcd"}, "unknown display"}, BadCase{{"--speed", "0"}, "--speed"},
        BadCase{{"--speed", "fast"}, "--speed"}, BadCase{{"--png"}, "needs a value"},
        BadCase{{"--vcd="}, "needs a path"}, BadCase{{"--frobnicate"}, "unknown option"},
        BadCase{{"--gdb", "65536"}, "TCP port"}, BadCase{{"--gdb", "-1"}, "TCP port"},
        BadCase{{"--gdb", "12ab"}, "TCP port"}, BadCase{{"--gdb-wait"}, "needs --gdb"},
        BadCase{{"--gdb", "3333", "--engine", "host"}, "the host build runs under gdb"},
        BadCase{{"--snapshot", "a.snap", "--engine", "host"}, "the host build takes none"},
        BadCase{{"--snapshot="}, "needs a path"},
        BadCase{{"--vcd-signals", "lcd,x"}, "'x' is not a trace"},
        BadCase{{"--record="}, "needs a path"}, BadCase{{"--panel-size", "80"}, "COLUMNSxROWS"},
        BadCase{{"--panel-size", "80x24x"}, "COLUMNSxROWS"}));

// Port 0 is the telling value: it must survive as a given port, which code testing the number for
// truth would lose. Since "--gdb-wait" is refused without "--gdb", the second parse also fails if
// the port is dropped.
TEST(BenchOptions, TheGdbServerOptionsSurviveTheHandOver) {
  std::string error;
  const auto options =
      ParseBenchOptions({"--gdb=0", "--gdb-wait", "--snapshot", "booted.snap"}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->gdb_port, 0);
  const auto again = ParseBenchOptions(OptionArguments(*options), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->gdb_port, 0);
  EXPECT_TRUE(again->gdb_wait);
  EXPECT_EQ(again->snapshot, "booted.snap");
  // With no option the port is absent, which is distinct from the 0 above.
  EXPECT_FALSE(ParseBenchOptions({}, &error)->gdb_port);
}

}  // namespace
}  // namespace corvane::bench
