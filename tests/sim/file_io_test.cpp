// Reading only what is a file of a sane size, and writing so that nothing is ever half
// written: refusals and write errors. (Kills during saves: tests/kill/.)
#include "sim/files/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-file-io-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  std::string Path(const char *name) const { return (root / name).string(); }
  void Put(const char *name, const std::string &text) const { std::ofstream(root / name) << text; }
  std::string Get(const char *name) const {
    std::ifstream in(root / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

struct RefusalCase {
  const char *name;
  const char *path;  // in the test's directory unless absolute
  const char *reason;
};

class ReadRefusal : public FileIoTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each is refused before a byte is read, in one line that names the path; none blocks.
TEST_P(ReadRefusal, SaysWhyInOneLine) {
  Put("big", std::string(101, 'x'));
  fs::create_directory(root / "dir");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  Put("target", "text");
  fs::create_symlink(root / "target", root / "link");
  const std::string path = GetParam().path[0] == '/' ? GetParam().path : Path(GetParam().path);

  EXPECT_EQ(ReadRegularFile(path, {100, /*refuse_links=*/true}, bytes, error),
            ReadStatus::kRefused);
  EXPECT_EQ(error.find(path + ": "), 0u) << error;
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadRefusal,
                         ::testing::Values(RefusalCase{"Directory", "dir", "a directory"},
                                           RefusalCase{"Fifo", "fifo", "a FIFO"},
                                           RefusalCase{"Device", "/dev/zero", "a device"},
                                           RefusalCase{"TooLarge", "big", "larger than 100 bytes"},
                                           RefusalCase{"SymbolicLink", "link", "a symbolic link"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileIoTest, ReadsAFileAtTheLimitAndTellsAMissingOneApart) {
  Put("exact", std::string(100, 'y'));
  ASSERT_EQ(ReadRegularFile(Path("exact"), {100}, bytes, error), ReadStatus::kOk) << error;
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(ReadRegularFile(Path("none"), {100}, bytes, error), ReadStatus::kMissing);
  // A link is followed unless the caller refuses links.
  Put("target", "text");
  fs::create_symlink(root / "target", root / "link");
  ASSERT_EQ(ReadRegularFile(Path("link"), {100}, bytes, error), ReadStatus::kOk) << error;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text");
}

// A sparse file of a gigabyte costs nothing to make and would take a second and a gigabyte
// to read whole.
TEST_F(FileIoTest, AHugeFileIsRefusedWithoutReadingIt) {
  { std::ofstream(root / "huge"); }
  fs::resize_file(root / "huge", std::uintmax_t{1} << 30);
  EXPECT_EQ(ReadRegularFile(Path("huge"), {1 << 16}, bytes, error), ReadStatus::kRefused);
  EXPECT_EQ(bytes.capacity(), 0u);
}

TEST_F(FileIoTest, ReplacesAFileWholeKeepingItsModeAndLeavesNothingBeside) {
  Put("out", "old");
  ASSERT_EQ(chmod(Path("out").c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(Path("out"), "new!", 4, error)) << error;
  EXPECT_EQ(Get("out"), "new!");
  struct stat info;
  ASSERT_EQ(stat(Path("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, AFileNotCommittedLeavesTheOldOne) {
  Put("out", "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.Open(Path("out"), error)) << error;
    ASSERT_TRUE(file.Write("half", 4, error)) << error;
  }
  EXPECT_EQ(Get("out"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// Through a link the file it names is replaced; the link stays a link.
TEST_F(FileIoTest, ALinkIsFollowedAndKept) {
  Put("target", "old");
  fs::create_symlink(root / "target", root / "link");
  ASSERT_TRUE(WriteFileAtomically(Path("link"), "new", 3, error)) << error;
  EXPECT_TRUE(fs::is_symlink(root / "link"));
  EXPECT_EQ(Get("target"), "new");
}

// While it is written, the new file has no name: nothing beside the old one for a kill to
// leave behind. Another process (a worker) can still open it by its /proc path.
TEST_F(FileIoTest, AFileBeingWrittenHasNoNameBesideTheOld) {
  Put("out", "old");
  AtomicFile file;
  ASSERT_TRUE(file.Open(Path("out"), error)) << error;
  ASSERT_TRUE(file.Write("new", 3, error)) << error;
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
  EXPECT_EQ(file.writing_path().rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0), 0u)
      << file.writing_path();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ofstream(file.writing_path(), std::ios::app) << ", and more";
    _exit(0);
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(Get("out"), "new, and more");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// A named temporary that a killed writer left (its process gone) is removed by the next
// write of the same file; one of a writer that still runs, and others' files, stay.
TEST_F(FileIoTest, TheNextWriteRemovesWhatAKilledWriterLeft) {
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = ".out.tmp-" + std::to_string(gone) + "-0";
  const std::string running = ".out.tmp-" + std::to_string(getppid()) + "-0";
  for (const std::string &name : {stale, running, std::string(".other.tmp-") +
                                                      std::to_string(gone) + "-0"}) {
    Put(name.c_str(), "half");
  }
  ASSERT_TRUE(WriteFileAtomically(Path("out"), "new", 3, error)) << error;
  EXPECT_FALSE(fs::exists(root / stale));
  EXPECT_TRUE(fs::exists(root / running));
  EXPECT_TRUE(fs::exists(root / (".other.tmp-" + std::to_string(gone) + "-0")));
  EXPECT_EQ(Get("out"), "new");
}

TEST_F(FileIoTest, WriteErrorsAreReportedNotSwallowed) {
  // A device is written in place, and a full one fails.
  EXPECT_FALSE(WriteFileAtomically("/dev/full", "x", 1, error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  ASSERT_TRUE(WriteFileAtomically("/dev/null", "x", 1, error)) << error;
  fs::create_directory(root / "dir");
  EXPECT_FALSE(WriteFileAtomically(Path("dir"), "x", 1, error));
  EXPECT_NE(error.find("a directory"), std::string::npos) << error;
  EXPECT_FALSE(WriteFileAtomically(Path("no/such/dir/file"), "x", 1, error));
  EXPECT_TRUE(fs::is_directory(root / "dir"));
}

}  // namespace
}  // namespace corvane::sim
