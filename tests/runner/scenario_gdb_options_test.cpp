// The scenario runner's GDB server options, through the front and into its workers.
#include <gtest/gtest.h>

#include "runner/scenario_options.h"

namespace corvane::runner {
namespace {

// Feeds in-process argument lists to ParseScenarioOptions, as the front and, with what
// WorkerArguments returns, as a worker. The program name goes in at index 0, as in a real argv,
// and args is a copy whose strings outlive the call.
bool Parse(std::vector<std::string> args, bool worker, ScenarioOptions &options,
           std::string &error) {
  args.insert(args.begin(), "corvane-scenario");
  std::vector<char *> argv;
  // Pointers are taken only after the insert, which may move the strings.
  for (std::string &a : args) argv.push_back(a.data());
  return ParseScenarioOptions(static_cast<int>(argv.size()), argv.data(), worker, options, error);
}

TEST(ScenarioGdbOptions, ReachEveryWorker) {
  ScenarioOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--gdb", "0", "--gdb-wait", "a.scn"}, false, options, error)) << error;
  EXPECT_EQ(options.gdb_port, 0);
  EXPECT_TRUE(options.gdb_wait);
  // Port 0 was given explicitly, so it must survive the trip and not be dropped as if unset.
  std::vector<std::string> args = WorkerArguments(options, "a.scn");
  ScenarioOptions worker;
  ASSERT_TRUE(Parse(args, true, worker, error)) << error;
  EXPECT_EQ(worker.gdb_port, 0);
  EXPECT_TRUE(worker.gdb_wait);
  // Assigning {} clears what the first parse stored, so the check below sees this command line
  // alone.
  ASSERT_TRUE(Parse({"a.scn"}, false, options = {}, error));
  EXPECT_FALSE(options.gdb_port);
}

TEST(ScenarioGdbOptions, BadOnesAreRefused) {
  const std::pair<std::vector<std::string>, const char *> cases[] = {
      {{"--gdb", "65536", "a.scn"}, "TCP port"},
      {{"--gdb", "x", "a.scn"}, "TCP port"},
      {{"--gdb-wait", "a.scn"}, "needs --gdb"},
      {{"--gdb", "3333", "--engine", "host", "a.scn"}, "emulated image"},
  };
  for (const auto &[args, complaint] : cases) {
    ScenarioOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, false, options, error));
    EXPECT_NE(error.find(complaint), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace corvane::runner
