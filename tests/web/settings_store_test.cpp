// The web panel keeps the settings as the terminal panel does, one holder at a time: while
// another bench holds the file, the page's unit runs on the saved settings but keeps nothing.
#include "web/settings_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "panel/state_directory.h"
#include "sim/board.h"

namespace corvane::web {
namespace {

namespace fs = std::filesystem;

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-web-settings-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("XDG_STATE_HOME", root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path File() const { return root / "corvane" / "flash-velisca.bin"; }

  fs::path root;
};

TEST_F(SettingsStoreTest, ASecondHolderIsReadOnlyAndSaysWho) {
  std::string error;
  const auto dir = panel::OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  long holder = 0;
  panel::StateFileLock bench_lock =
      panel::StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  ASSERT_TRUE(bench_lock.held()) << error;

  sim::Board board;
  {
    SettingsStore store(sim::DisplayKind::kEpson, /*fresh=*/false);
    EXPECT_TRUE(store.Open());
    EXPECT_NE(store.note().find("process " + std::to_string(getpid())), std::string::npos)
        << store.note();
    EXPECT_NE(store.note().find("read-only"), std::string::npos) << store.note();
    EXPECT_TRUE(store.Save(board.flash(), &error)) << error;
    EXPECT_FALSE(fs::exists(File()));
  }
  bench_lock.Release();
  SettingsStore store(sim::DisplayKind::kEpson, /*fresh=*/false);
  EXPECT_TRUE(store.Open());
  ASSERT_TRUE(store.Save(board.flash(), &error)) << error;
  EXPECT_TRUE(fs::exists(File()));
}

// As the terminal panel: a settings file that is not a regular file stops the start, rather
// than a unit on factory settings that would not be kept.
TEST_F(SettingsStoreTest, ARefusedSettingsFileIsNoStart) {
  std::string error;
  ASSERT_TRUE(panel::OpenStateDirectory(&error)) << error;
  fs::create_directory(File());
  SettingsStore store(sim::DisplayKind::kEpson, /*fresh=*/false);
  EXPECT_FALSE(store.Open());
  EXPECT_NE(store.note().find(File().string()), std::string::npos) << store.note();
  EXPECT_FALSE(store.keeps_changes());
  // A fresh run does not read it, so it starts.
  SettingsStore fresh(sim::DisplayKind::kEpson, /*fresh=*/true);
  EXPECT_TRUE(fresh.Open());
}

}  // namespace
}  // namespace corvane::web
