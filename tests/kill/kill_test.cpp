// SIGKILL at random moments while files are being saved, hundreds of times: each file is
// the old one or the new one, whole, every time. Seeded, so a failure repeats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char **environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFlashBytes = 0xF800;

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-kill-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  static pid_t Spawn(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Kills `args` after a random wait of up to `longest_us`, `rounds` times; the number of
  // rounds after which `whole` held.
  template <typename Check>
  int KillRepeatedly(const std::vector<std::string> &args, int rounds, int longest_us,
                     Check whole) {
    std::mt19937 random(19);
    std::uniform_int_distribution<int> delay_us(0, longest_us);
    int held = 0;
    for (int round = 0; round < rounds; ++round) {
      const pid_t child = Spawn(args);
      if (child < 0) return held;
      usleep(static_cast<useconds_t>(delay_us(random)));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      held += whole() ? 1 : 0;
    }
    return held;
  }

  static int Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  // What is in the test's directory, by name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(root)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::uint8_t> Contents(const fs::path &path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root;
};

// The helper every writer of the bench and the runner goes through (the --flash image, the
// state file, PNGs, traces), saving two images in turn as fast as it can.
TEST_F(KillTest, SavesThroughTheHelperLeaveOneImageOrTheOtherWhole) {
  const fs::path file = root / "flash.bin";
  const std::vector<std::uint8_t> a(kFlashBytes, 0xA5), b(kFlashBytes, 0x5A);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(a.data()), static_cast<std::streamsize>(a.size()));
  const int rounds = 300;
  const int whole = KillRepeatedly({CORVANE_SAVE_LOOP, file.string()}, rounds, 3000, [&] {
    const std::vector<std::uint8_t> got = Contents(file);
    return got == a || got == b;
  });
  EXPECT_EQ(whole, rounds);
  // The files being written had no name; one that was being put in place when the kill came
  // is gone after the next save.
  const pid_t last = Spawn({CORVANE_SAVE_LOOP, file.string(), "1"});
  ASSERT_GT(last, 0);
  EXPECT_EQ(Wait(last), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"flash.bin"});
}

// The scenario worker that saves --flash FILE at the end of its run, killed anywhere from
// its start to past its save: the file is missing (never saved yet) or a whole array, and
// the next run takes it.
TEST_F(KillTest, TheWorkersFlashFileSurvivesKills) {
  const fs::path file = root / "flash.bin";
  const fs::path scenario = root / "short.scn";
  std::ofstream(scenario) << "wait 1ms\n";
  const std::vector<std::string> args = {CORVANE_SCENARIO_WORKER, "--flash", file.string(),
                                         scenario.string()};
  const int rounds = 100;
  const int whole = KillRepeatedly(
      args, rounds, 60000, [&] { return !fs::exists(file) || fs::file_size(file) == kFlashBytes; });
  EXPECT_EQ(whole, rounds);
  const pid_t last = Spawn(args);
  ASSERT_GT(last, 0);
  const int status = Wait(last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fs::file_size(file), kFlashBytes);
  EXPECT_EQ(Names(), (std::vector<std::string>{"flash.bin", "short.scn"}));
}

}  // namespace
}  // namespace corvane
