// The monitor commands on a board without firmware.
#include "emu/gdb/bench_monitor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace corvane::emu::gdb {
namespace {

class BenchMonitorTest : public ::testing::Test {
 protected:
  sim::Board board;
  // Built from the board, so it stays declared after it: members are constructed in the order of
  // declaration.
  BenchMonitor monitor{board};
};

// The monitor never sleeps: a press only books its release at 7000 + 250 = 7250 ms of virtual
// time, and the button stays down until AdvanceTo reaches that tick.
TEST_F(BenchMonitorTest, APressLastsItsVirtualDurationFromWhenTheCoreRunsOn) {
  board.clock().AdvanceTo(sim::TicksFromMillis(7000));
  EXPECT_NE(monitor.Run("press set 250ms").find("held: set"), std::string::npos);
  EXPECT_EQ(board.buttons().held(), sim::ButtonMask(sim::Button::kSet));
  const sim::Ticks release = sim::TicksFromMillis(7250);
  ASSERT_EQ(monitor.next_event(), release);

  // The release tick itself counts: one tick earlier the button is still held, and at the tick it
  // is up and no event is left.
  monitor.AdvanceTo(release - 1);
  EXPECT_EQ(board.buttons().held(), sim::ButtonMask(sim::Button::kSet));
  monitor.AdvanceTo(release);
  EXPECT_EQ(board.buttons().held(), 0);
  EXPECT_FALSE(monitor.next_event());

  // A press on top of a held button lets go of the pressed one only; the default is 100 ms.
  monitor.Run("hold up");
  monitor.Run("press down");
  EXPECT_EQ(monitor.next_event(), board.clock().now() + BenchMonitor::kDefaultPress);
  monitor.AdvanceTo(*monitor.next_event());
  EXPECT_EQ(board.buttons().held(), sim::ButtonMask(sim::Button::kUp));
  EXPECT_EQ(monitor.Run("release"), "held: none\n");
  EXPECT_EQ(board.buttons().held(), 0);
}

TEST_F(BenchMonitorTest, RefusesWhatItCannotDo) {
  struct Case {
    const char *line;
    const char *says;
  };
  // Each line fails in its own way: "10" has no unit, and "sideways" follows a valid button that
  // must not stay held. "1e300" and "nan" can both pass a number parser, and nan also slips
  // through a plain "below or above the limit" test.
  const Case cases[] = {
      {"press", "usage: press"},
      {"press enter", "no button 'enter'"},
      {"press set 10", "a press lasts"},
      {"press set 2min", "a press lasts"},
      {"press set 61s", "a press lasts"},
      {"hold up sideways", "no button 'sideways'"},
      {"probe", "usage: probe"},
      {"probe 5x", "the probe takes"},
      {"probe 1e300", "the probe takes"},
      {"probe nan", "the probe takes"},
      {"probe 30.5", "the probe takes a voltage from -30 to 30"},  // the limit of every front end
      {"probe -31V", "the probe takes"},
      {"png", "usage: png"},
      {"frobnicate", "unknown monitor command 'frobnicate'"},
  };
  for (const Case &c : cases) {
    EXPECT_NE(monitor.Run(c.line).find(c.says), std::string::npos) << c.line;
  }
  // Checked once after all the lines, so a refused command that did half its work shows up here,
  // such as "hold up sideways" leaving up pressed.
  EXPECT_EQ(board.buttons().held(), 0);
  EXPECT_FALSE(board.analog().probe());
  EXPECT_FALSE(monitor.next_event());
}

TEST_F(BenchMonitorTest, ReportsTheBench) {
  board.clock().AdvanceTo(sim::TicksFromMillis(1500));
  // The prefix is exactly 27 characters, up to the unit, so whatever follows the seconds is left
  // free.
  EXPECT_EQ(monitor.Run("time").substr(0, 27), "virtual time: 1.500000000 s");
  EXPECT_EQ(monitor.Run("probe 12V"), "probe: 12.000 V\n");
  EXPECT_EQ(board.analog().probe(), 12.0);
  EXPECT_EQ(monitor.Run("probe off"), "probe: off\n");
  const std::string screen = monitor.Run("screen");
  // Row 1 opens the text and has no newline before it; the later searches include one, which pins
  // their labels to the start of a line.
  EXPECT_EQ(screen.substr(0, 8), "row 1: |");
  EXPECT_NE(screen.find("\nrow 8: |"), std::string::npos);
  EXPECT_NE(screen.find("\ndigits: "), std::string::npos);
  const std::string output = monitor.Run("output");
  for (const char *line : {"waveform: ", "\ncounter: ", "\npath: ", "\ndac0: ", "\nsweep: "}) {
    EXPECT_NE(output.find(line), std::string::npos) << line;
  }
  const std::string help = monitor.Run("help");
  for (const char *command :
       {"time", "press", "hold", "release", "probe", "screen", "output", "png"}) {
    // The two spaces before and the one after match the command's own column, not the same word
    // inside a description.
    EXPECT_NE(help.find("  " + std::string(command) + " "), std::string::npos) << command;
  }
  EXPECT_EQ(monitor.Run(""), help);
}

TEST_F(BenchMonitorTest, SavesThePicture) {
  const std::string path = ::testing::TempDir() + "monitor-" + std::to_string(getpid()) + ".png";
  EXPECT_EQ(monitor.Run("png " + path), "png: " + path + "\n");
  std::ifstream png(path, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG starts with the byte 0x89 and then the letters, hence the skip of one.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // A file where a directory should be.
  EXPECT_NE(monitor.Run("png " + path + "/x.png").find("cannot write"), std::string::npos);
  std::remove(path.c_str());
}

// What `png` writes through is what every output of the bench writes through.
class MonitorPngTest : public BenchMonitorTest {
 protected:
  // All tests of one process share this name, so mkdir succeeds only if the previous TearDown
  // emptied and removed the directory.
  void SetUp() override {
    dir = ::testing::TempDir() + "monitor-png-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << std::strerror(errno);
  }
  // Unlinks every name whichever test made it, ignoring those that are absent. A test that creates
  // another file must add it here, since rmdir refuses a directory that is not empty.
  void TearDown() override {
    for (const char *name : {"/picture.png", "/link.png", "/fifo"}) unlink((dir + name).c_str());
    rmdir(dir.c_str());
  }
  static std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static bool IsPng(const std::string &bytes) { return bytes.compare(0, 4, "\x89PNG") == 0; }

  std::string dir;
};

TEST_F(MonitorPngTest, ALinkIsFollowedAndStaysALink) {
  const std::string target = dir + "/picture.png", link = dir + "/link.png";
  std::ofstream(target) << "old";
  ASSERT_EQ(symlink("picture.png", link.c_str()), 0);
  EXPECT_EQ(monitor.Run("png " + link), "png: " + link + "\n");
  // lstat looks at the link itself; a picture renamed over the path would show a regular file here
  // and leave "old" in the target.
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(IsPng(Contents(target)));
}

TEST_F(MonitorPngTest, AFifoIsWrittenInPlace) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a fifo blocks until the other end is opened too, so the reader needs its own thread.
  // Its read ends when the monitor closes the fifo, and join makes `received` ready to read.
  std::thread reader([&] { received = Contents(fifo); });
  EXPECT_EQ(monitor.Run("png " + fifo), "png: " + fifo + "\n");
  reader.join();
  EXPECT_TRUE(IsPng(received));
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(MonitorPngTest, DevicesAreWrittenInPlaceAndAFullOneIsAnError) {
  EXPECT_EQ(monitor.Run("png /dev/null"), "png: /dev/null\n");
  struct stat info {};
  ASSERT_EQ(lstat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // /dev/full opens normally and fails only when written, so the error has to be carried from the
  // write or flush into the reply.
  EXPECT_EQ(monitor.Run("png /dev/full"),
            "cannot write /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

}  // namespace
}  // namespace corvane::emu::gdb
