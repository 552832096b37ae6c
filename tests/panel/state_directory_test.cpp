// Where the settings live, and that nothing there can be redirected.
#include "panel/state_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace corvane::panel {
namespace {

namespace fs = std::filesystem;

class StateDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-state-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  std::string error;
};

TEST_F(StateDirectoryTest, XdgStateHomeWinsAndARelativeOneIsIgnored) {
  setenv("XDG_STATE_HOME", (root / "xdg").c_str(), 1);
  EXPECT_EQ(StateDirectoryPath(&error), (root / "xdg" / "corvane").string());
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(StateDirectoryPath(&error), (root / "home/.local/state/corvane").string());
}

TEST_F(StateDirectoryTest, CreatedPrivateToTheUser) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  struct stat info;
  ASSERT_EQ(stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(chmod(dir->c_str(), 0777), 0);
  ASSERT_TRUE(OpenStateDirectory(&error)) << error;
  ASSERT_EQ(stat(dir->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(StateDirectoryTest, SymbolicLinkInPlaceOfTheDirectoryIsRefused) {
  fs::create_directories(root / "home/.local/state");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", root / "home/.local/state/corvane");
  EXPECT_FALSE(OpenStateDirectory(&error));
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST_F(StateDirectoryTest, FilesAreReplacedWholeAndLinksNotFollowed) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  ASSERT_TRUE(WriteStateFile(*dir, "flash-velisca.bin", {1, 2, 3}, &error)) << error;
  ASSERT_TRUE(WriteStateFile(*dir, "flash-velisca.bin", {4, 5}, &error)) << error;
  EXPECT_EQ(ReadStateFile(*dir, "flash-velisca.bin"), (std::vector<unsigned char>{4, 5}));
  struct stat info;
  ASSERT_EQ(stat((*dir + "/flash-velisca.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(*dir), fs::directory_iterator()), 1);

  fs::create_symlink(root / "secret", fs::path(*dir) / "flash-ormidan.bin");
  EXPECT_FALSE(ReadStateFile(*dir, "flash-ormidan.bin"));
}

// Anything but a file of a sane size in place of the state file is refused with a reason,
// and a save does not replace it.
TEST_F(StateDirectoryTest, AStateFileThatIsNoFileIsRefusedAndLeftAlone) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  const fs::path d = *dir;
  ASSERT_EQ(mkfifo((d / "fifo.bin").c_str(), 0600), 0);
  fs::create_symlink(root / "secret", d / "link.bin");
  { std::ofstream(d / "huge.bin"); }
  fs::resize_file(d / "huge.bin", std::uintmax_t{1} << 30);
  struct Case {
    const char *name, *reason;
  };
  for (const Case &c : {Case{"fifo.bin", "a FIFO"}, Case{"link.bin", "a symbolic link"},
                        Case{"huge.bin", "larger than"}}) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(ReadStateFile(*dir, c.name, bytes, &error), sim::ReadStatus::kRefused) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::vector<unsigned char> bytes;
  EXPECT_EQ(ReadStateFile(*dir, "missing.bin", bytes, &error), sim::ReadStatus::kMissing);
  for (const char *name : {"fifo.bin", "link.bin"}) {
    EXPECT_FALSE(WriteStateFile(*dir, name, {1}, &error)) << name;
  }
  EXPECT_TRUE(fs::is_fifo(d / "fifo.bin"));
  EXPECT_TRUE(fs::is_symlink(d / "link.bin"));
  EXPECT_FALSE(fs::exists(root / "secret"));
}

// flock locks belong to the open file, so a second taker in this process is refused as a
// second bench would be, and told who holds it.
TEST_F(StateDirectoryTest, OneHolderOfAStateFileAtATime) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  long holder = 0;
  StateFileLock first = StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  ASSERT_TRUE(first.held()) << error;
  StateFileLock second = StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  EXPECT_NE(error.find("in use by another bench (process " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << error;
  // The other display build's file is another lock.
  EXPECT_TRUE(StateFileLock::TryAcquire(*dir, "flash-ormidan.bin", &holder, &error).held());
  first.Release();
  EXPECT_TRUE(StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error).held());
}

// A lock file removed under its holder lets a second bench take a new one: from then on the
// first saves nothing, so that it cannot undo what the second keeps (the power-cycle count).
TEST_F(StateDirectoryTest, AHolderWhoseLockFileWasRemovedSavesNoMore) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  long holder = 0;
  StateFileLock first = StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  ASSERT_TRUE(first.held()) << error;
  EXPECT_TRUE(WriteStateFile(*dir, "flash-velisca.bin", {1}, &error, &first)) << error;
  const std::string lock = *dir + "/flash-velisca.bin.lock";
  for (const bool replaced : {false, true}) {
    ASSERT_EQ(std::remove(lock.c_str()), 0);
    if (replaced) std::ofstream(lock) << "1\n";
    StateFileLock second = StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
    EXPECT_TRUE(second.held()) << error;
    EXPECT_FALSE(first.StillHeld(&error));
    EXPECT_FALSE(WriteStateFile(*dir, "flash-velisca.bin", {2}, &error, &first));
    EXPECT_NE(error.find(lock + " was removed or replaced while this bench held it"),
              std::string::npos)
        << error;
    EXPECT_TRUE(WriteStateFile(*dir, "flash-velisca.bin", {3}, &error, &second)) << error;
    EXPECT_EQ(ReadStateFile(*dir, "flash-velisca.bin"), std::vector<unsigned char>{3});
  }
  EXPECT_FALSE(WriteStateFile(*dir, "flash-velisca.bin", {4}, &error, &first));
}

// What a save killed by an older bench left beside the file goes once the lock is taken;
// the files of others stay.
TEST_F(StateDirectoryTest, TakingTheLockRemovesWhatKilledSavesLeft) {
  const auto dir = OpenStateDirectory(&error);
  ASSERT_TRUE(dir) << error;
  for (const char *name : {".flash-velisca.bin.Ab12Cd", ".flash-ormidan.bin.Ab12Cd", "keep.bin"}) {
    std::ofstream(*dir + "/" + name) << "half";
  }
  long holder = 0;
  const StateFileLock lock = StateFileLock::TryAcquire(*dir, "flash-velisca.bin", &holder, &error);
  ASSERT_TRUE(lock.held()) << error;
  EXPECT_FALSE(fs::exists(*dir + "/.flash-velisca.bin.Ab12Cd"));
  EXPECT_TRUE(fs::exists(*dir + "/.flash-ormidan.bin.Ab12Cd"));
  EXPECT_TRUE(fs::exists(*dir + "/keep.bin"));
}

TEST_F(StateDirectoryTest, OnlyPlainNamesAreStateFiles) {
  EXPECT_TRUE(IsStateFileName("flash-velisca.bin"));
  for (const char *name : {"", "../flash.bin", "a/b", ".hidden"}) {
    EXPECT_FALSE(IsStateFileName(name)) << name;
    EXPECT_FALSE(WriteStateFile(root.string(), name, {1}, &error)) << name;
  }
}

}  // namespace
}  // namespace corvane::panel
