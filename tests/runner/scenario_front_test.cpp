// The scenario runner as users and CI run it: the real front and workers on small fixture
// scenarios (tests/scenarios/), its exit codes and what it prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "sim/files/png_image.h"

namespace corvane::runner {
namespace {

const std::string kFront = std::string(CORVANE_BINARY_DIR) + "/runner/corvane-scenario";
const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/scenarios/";

struct Outcome {
  int exit_code;
  std::string output;  // stdout and stderr together
};

// From `directory` when one is given, where the scenario's relative paths then point;
// `shell` runs first in the same shell (a ulimit, a trap, a variable), so that the front
// inherits it.
Outcome RunFront(const std::string &args, const std::string &directory = "",
                 const std::string &shell = "") {
  Outcome o{-1, ""};
  const std::string from = directory.empty() ? "" : "cd '" + directory + "' && ";
  FILE *pipe = popen((from + shell + kFront + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return o;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) o.output += buffer;
  const int status = pclose(pipe);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

struct Case {
  const char *args;  // fixture names are relative to tests/scenarios/
  int exit_code;
  std::vector<const char *> shown;
  std::vector<const char *> not_shown;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.args; }

class ExitCodes : public ::testing::TestWithParam<Case> {};

TEST_P(ExitCodes, TellPassFailAndMalformedApart) {
  const Case &c = GetParam();
  std::string args = c.args;
  for (std::size_t at = args.find("@"); at != std::string::npos; at = args.find("@")) {
    args.replace(at, 1, kFixtures);
  }
  const Outcome o = RunFront(args);
  EXPECT_EQ(o.exit_code, c.exit_code) << o.output;
  for (const char *text : c.shown) EXPECT_NE(o.output.find(text), std::string::npos) << o.output;
  for (const char *text : c.not_shown) {
    EXPECT_EQ(o.output.find(text), std::string::npos) << o.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Front, ExitCodes,
    ::testing::Values(
        Case{"--engine host @pass.scn", 0, {"ok   ", "pass.scn: 3 expectations held"}, {"FAIL"}},
        Case{"--engine host --display philips @pass.scn", 0, {"ok   "}, {}},
        // The driver module's name, as the panels take it.
        Case{"--engine host --display ormidan @pass.scn", 0, {"ok   "}, {}},
        // The default engine is the emulated image, as for `corvane run`.
        Case{"@pass.scn", 0, {"ok   "}, {}},
        // The failing line, what it expected and what it found; the run goes on after it.
        Case{"--engine host @fail.scn",
             1,
             {"fail.scn:4: expect cell multiplier 0x1234", "expected multiplier = 4660 (0x1234)",
              "found multiplier = 234562 (0x39442)", "1 of 3 expectations failed"},
             {"fail.scn:3:"}},
        // A malformed file stops everything before anything runs, the good file included.
        Case{"@pass.scn @malformed.scn",
             2,
             {"malformed.scn:2: 'ten' is not a duration", "malformed.scn:3: unknown command"},
             {"ok   "}},
        Case{"/nonexistent.scn", 2, {"/nonexistent.scn: no such file"}, {}},
        // What is not a file is refused before it is read, in one line, exit 2.
        Case{"@", 2, {"a directory, not a file"}, {"expectations"}},
        Case{"/dev/zero", 2, {"/dev/zero: a device, not a file"}, {"expectations"}},
        Case{"--flash /dev/zero @pass.scn", 2, {"/dev/zero: a device, not a file"}, {"ok   "}},
        Case{"--flash @ @pass.scn", 2, {"a directory, not a file"}, {"ok   ", "signal"}},
        // Outputs that cannot be written fail the run, and the result line says why
        // without contradicting itself.
        Case{"--flash /nonexistent/flash.bin @pass.scn",
             1,
             {"the Flash/EE array was not saved: cannot write /nonexistent/flash.bin", "FAIL ",
              "3 expectations held, but the Flash/EE array was not saved"},
             {"0 of 3"}},
        Case{"--vcd /dev/full @pass.scn", 1, {"the trace was not written"}, {"ok   "}},
        Case{"--junit /dev/full @pass.scn", 1, {"cannot write /dev/full"}, {}},
        Case{"--display sharp @pass.scn",
             2,
             {"--display is epson (velisca)", "philips (ormidan)", ", not 'sharp'"},
             {}},
        Case{"--flash", 2, {"--flash needs a value"}, {}},
        Case{"--vcd-to 1ms @pass.scn", 2, {"need --vcd FILE"}, {}},
        Case{"", 2, {"no scenario file given", "usage:", "--help"}, {}},
        Case{"--vcd-signals lcd @pass.scn", 2, {"--vcd-signals needs --vcd FILE"}, {}},
        Case{"--vcd x.vcd --vcd-signals lcd,audio @pass.scn", 2, {"'audio' is not a trace"}, {}},
        // The --timeout ends the run on the line it reached, and nothing starts after it.
        Case{"--engine host --timeout 300ms @endless.scn @pass.scn",
             1,
             {"endless.scn:2: the --timeout ran out here", "but the --timeout ran out",
              "pass.scn: not run: the --timeout ran out"},
             {"ok   "}},
        Case{"--timeout 0s @pass.scn", 2, {"--timeout takes a duration of wall time"}, {}},
        Case{"--timeout 1h @pass.scn", 2, {"not '1h'"}, {}},
        // Each newer command holding, and failing with what it expected and what it found.
        Case{"--engine host @language.scn",
             0,
             {"language.scn:3: held after 6.", "language.scn:7: held after",
              "language.scn:10: ready after", "7 expectations held"},
             {}},
        // Each step of a calibration pressed once the firmware waits for it: none is lost.
        Case{"--engine host @ready.scn", 0, {"10 expectations held"}, {"FAIL"}},
        Case{"--engine host @language_fail.scn",
             1,
             {"language_fail.scn:4: expect row 1 ~ \"square\"",
              "expected row 1 containing \"square\"", "found row 1 \"     sine       \"",
              "expected row 1 matching /^tri/",
              "language_fail.scn:6: wait until row 1 ~ \"triangle\" within 50ms",
              "expected row 1 containing \"triangle\" within 0.050 s",
              "found row 1 \"     sine       \" after 0.050 s",
              "language_fail.scn:14: wait ready within 5ms",
              "expected the firmware waiting for a button within 0.005 s",
              "found buttons held by the scenario after 0.005 s", "4 of 6 expectations failed"},
             {"language_fail.scn:11"}}));

// Every command and option the runner knows is in --help, each with an example.
TEST(ScenarioFront, HelpShowsTheWholeLanguage) {
  const Outcome o = RunFront("--help");
  EXPECT_EQ(o.exit_code, 0);
  for (const char *word : {"wait D",         "wait until",
                           "wait ready",     "expect png",
                           "hold",           "tap BUTTON",
                           "press BUTTON",   "held for D",
                           "probe",          "mclk",
                           "power-cycle",    "trace on",
                           "screenshot",     "expect row N \"TEXT\"",
                           "expect row N ~", "expect row N =~",
                           "expect digits",  "expect output",
                           "expect counter", "expect duty",
                           "expect cell",    "expect reg",
                           "expect dds",     "--engine",
                           "--display",      "--flash",
                           "--vcd ",         "--vcd-signals",
                           "--vcd-from",     "--junit",
                           "--help"}) {
    EXPECT_NE(o.output.find(word), std::string::npos) << word;
  }
}

// A file that a careless editor or a hostile one wrote: its error is one line, escaped and
// short, and nothing runs (exit 2); a byte-order mark at the start is no error.
TEST(ScenarioFront, RefusesHostileFilesInOneSafeLine) {
  struct Case {
    std::string text;
    int exit_code;
    const char *shown;
  };
  const Case cases[] = {
      // 16 000 nested groups crashed the front (SIGSEGV, no message).
      {"expect row 1 =~ /" + std::string(16000, '(') + "/\n", 2, "at most 256 characters"},
      {"\x1b]0;title\x07\x1b[2J 1s\n", 2, "unknown command '\\x1B]0;title\\x07\\x1B[2J'"},
      {"wait " + std::string(3 << 20, '1') + "s\n", 2, "... (3145729 bytes)' is not a duration"},
      {"\xEF\xBB\xBFwait 1ms\n", 0, "1 expectations held"},
  };
  const std::string file =
      ::testing::TempDir() + "corvane_front_hostile_" + std::to_string(getpid()) + ".scn";
  for (const Case &c : cases) {
    std::ofstream(file, std::ios::binary)
        << c.text << (c.exit_code == 0 ? "expect cell multiplier 234562\n" : "");
    const Outcome o = RunFront("--engine host " + file);
    EXPECT_EQ(o.exit_code, c.exit_code) << o.output.substr(0, 300);
    EXPECT_NE(o.output.find(c.shown), std::string::npos) << o.output.substr(0, 300);
    if (c.exit_code == 2) {
      EXPECT_EQ(std::count(o.output.begin(), o.output.end(), '\n'), 1) << o.output.substr(0, 300);
      EXPECT_LT(o.output.size(), 400u);
    }
    EXPECT_EQ(o.output.find('\x1b'), std::string::npos);
  }
  std::remove(file.c_str());
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The trace holds the signals asked for and no others, and the runner names every file.
TEST(ScenarioFront, TracesTheSignalsAskedForAndNamesEveryFile) {
  const std::string vcd = ::testing::TempDir() + "corvane_front_signals.vcd";
  const Outcome one = RunFront("--engine host --vcd " + vcd + " --vcd-signals p1_2,dds_mosi " +
                               kFixtures + "pass.scn");
  ASSERT_EQ(one.exit_code, 0) << one.output;
  EXPECT_NE(one.output.find("trace written: " + vcd), std::string::npos) << one.output;
  const std::string text = ReadFile(vcd);
  EXPECT_NE(text.find(" p1_2 $end"), std::string::npos);
  EXPECT_NE(text.find(" dds_mosi $end"), std::string::npos);
  for (const char *absent : {"lcd_clk", "lcd_data", "dds_sclk", "dds_fsync"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }

  // Without a choice: the AD9833 link and the path select, not the display link.
  const Outcome two = RunFront("--engine host --vcd " + vcd + " " + kFixtures + "pass.scn " +
                               kFixtures + "fail.scn");
  const std::string stem = vcd.substr(0, vcd.size() - 4);
  EXPECT_NE(two.output.find("traces written: " + stem + ".pass.vcd, " + stem + ".fail.vcd"),
            std::string::npos)
      << two.output;
  const std::string pass = ReadFile(stem + ".pass.vcd");
  EXPECT_NE(pass.find(" dds_sclk $end"), std::string::npos);
  EXPECT_EQ(pass.find("lcd_clk"), std::string::npos);
  for (const std::string &f : {vcd, stem + ".pass.vcd", stem + ".fail.vcd"}) {
    std::remove(f.c_str());
  }
}

// A trace that cannot be written whole (a full disk; here a file size limit, which fails the
// write as a full disk does) leaves the previous trace as it was, and the front says so
// instead of naming it among the traces written.
TEST(ScenarioFront, ATraceThatFailsLeavesThePreviousOne) {
  const std::string vcd =
      ::testing::TempDir() + "corvane_front_kept_" + std::to_string(getpid()) + ".vcd";
  for (const char *fixture : {"pass.scn", "power_cycle.scn"}) {
    const Outcome first = RunFront("--engine host --vcd " + vcd + " " + kFixtures + fixture);
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const std::string before = ReadFile(vcd);
    ASSERT_FALSE(before.empty());
    // 2 MB at most a file: the display link's trace is many times that.
    const Outcome second =
        RunFront("--engine host --vcd " + vcd + " --vcd-signals all " + kFixtures + fixture, "",
                 "ulimit -f 4096; trap '' XFSZ; ");
    EXPECT_EQ(second.exit_code, 1) << second.output;
    EXPECT_NE(second.output.find("the trace was not written"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(vcd + " is left as it was"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("trace written"), std::string::npos) << second.output;
    EXPECT_EQ(ReadFile(vcd), before) << fixture;
  }
  std::remove(vcd.c_str());
}

// A picture taken, compared with the display while it still shows it and after a change: a
// failure says how many pixels differ and leaves the display and the difference beside,
// whose red pixels are exactly those; a tolerance lets a few through.
TEST(ScenarioFront, ExpectPngComparesTheDisplayAndShowsTheDifference) {
  const std::string dir = ::testing::TempDir() + "corvane_expect_png/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "pictures.scn") << "wait ready\n"
                                         "screenshot sine.png\n"
                                         "expect png sine.png\n"
                                         "press mode\n"
                                         "wait ready\n"
                                         "expect png sine.png\n"
                                         "expect png sine.png 20%\n"
                                         "expect png missing.png\n";
  const Outcome o = RunFront("--engine host pictures.scn", dir);
  EXPECT_EQ(o.exit_code, 1) << o.output;
  EXPECT_NE(o.output.find("2 of 7 expectations failed"), std::string::npos) << o.output;
  EXPECT_NE(
      o.output.find("pictures.scn:6: expect png sine.png\n  expected the display as sine.png"),
      std::string::npos)
      << o.output;
  const std::size_t at = o.output.find(" pixels different, the first at x ");
  ASSERT_NE(at, std::string::npos) << o.output;
  const long reported = std::stol(o.output.substr(o.output.rfind(' ', at - 1) + 1));
  EXPECT_NE(o.output.find("missing.png: "), std::string::npos) << o.output;

  int width = 0, height = 0;
  std::vector<sim::Rgb> diff, actual, reference;
  std::string error;
  ASSERT_TRUE(sim::ReadPngFile(dir + "sine.diff.png", width, height, diff, error)) << error;
  ASSERT_TRUE(sim::ReadPngFile(dir + "sine.actual.png", width, height, actual, error)) << error;
  ASSERT_TRUE(sim::ReadPngFile(dir + "sine.png", width, height, reference, error)) << error;
  long red = 0, differing = 0;
  for (std::size_t i = 0; i < diff.size(); ++i) {
    red += diff[i].r == 255 && diff[i].g == 0 && diff[i].b == 0;
    differing += actual[i].r != reference[i].r || actual[i].g != reference[i].g ||
                 actual[i].b != reference[i].b;
  }
  EXPECT_GT(reported, 0);
  EXPECT_EQ(red, reported);
  EXPECT_EQ(differing, reported);
  std::filesystem::remove_all(dir);
}

std::uint16_t PowerOn(const std::string &flash_file) {
  std::ifstream in(flash_file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 0xF002) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0xF000]) |
                                    static_cast<unsigned char>(bytes[0xF001]) << 8);
}

// --flash through a symbolic link: one that leads to a file is followed (the file gets the
// array, the link stays); one that leads nowhere is refused before anything runs, where it
// used to fail only once the whole run was done.
TEST(ScenarioFront, FlashThroughASymbolicLink) {
  const std::string base = ::testing::TempDir() + "corvane_front_link_" + std::to_string(getpid());
  const std::string link = base + ".bin";
  const std::string target = base + ".target.bin";
  std::remove(link.c_str());
  std::remove(target.c_str());
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  const Outcome dangling = RunFront("--engine host --flash " + link + " " + kFixtures + "pass.scn");
  EXPECT_EQ(dangling.exit_code, 2) << dangling.output;
  EXPECT_NE(
      dangling.output.find(link + ": a symbolic link to '" + target + "', which leads nowhere"),
      std::string::npos)
      << dangling.output;
  EXPECT_EQ(dangling.output.find("expectations"), std::string::npos) << dangling.output;

  // One power-up on the file itself, two more through the link.
  const Outcome made = RunFront("--engine host --flash " + target + " " + kFixtures + "pass.scn");
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const Outcome followed =
      RunFront("--engine host --flash " + link + " " + kFixtures + "power_cycle.scn");
  EXPECT_NE(followed.output.find("found POWERON = 2"), std::string::npos) << followed.output;
  EXPECT_EQ(PowerOn(target), 3);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::remove(link.c_str());
  std::remove(target.c_str());
}

// Each power-up is a process of its own, the cells travel with the file, and the held
// button is still held after the power cycle.
TEST(ScenarioFront, CountsPowerUpsAcrossPowerCyclesAndRuns) {
  const std::string flash = ::testing::TempDir() + "corvane_front_flash.bin";
  std::remove(flash.c_str());
  const Outcome first =
      RunFront("--engine host --flash " + flash + " " + kFixtures + "power_cycle.scn");
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(PowerOn(flash), 2);

  const Outcome second =
      RunFront("--engine host --flash " + flash + " " + kFixtures + "power_cycle.scn");
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(second.output.find("found POWERON = 3 (0x3)"), std::string::npos) << second.output;
  EXPECT_EQ(PowerOn(flash), 4);
  std::remove(flash.c_str());
}

// A trace across a power cycle is one file: one header, time moving forward from the first
// power-up into the second, and the second's display reset pulses those of the first, later.
TEST(ScenarioFront, OneTraceSpansThePowerCycles) {
  const std::string vcd = ::testing::TempDir() + "corvane_front_trace.vcd";
  const Outcome o = RunFront("--engine host --vcd " + vcd + " --vcd-signals all " + kFixtures +
                             "power_cycle_trace.scn");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  std::ifstream in(vcd);
  std::string line;
  int headers = 0;
  std::uint64_t last = 0;
  std::vector<std::uint64_t> first, second;  // lcd_rst (id '$') going low, per power-up
  while (std::getline(in, line)) {
    if (line == "$enddefinitions $end") ++headers;
    if (!line.empty() && line[0] == '#') {
      const std::uint64_t t = std::stoull(line.substr(1));
      EXPECT_GE(t, last);
      last = t;
    }
    if (line == "0$") (last < 5000000 ? first : second).push_back(last);
  }
  EXPECT_EQ(headers, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i] - first[i], second[0] - first[0]);
  }
  std::remove(vcd.c_str());
}

// The front's worker, once it has started: a process whose parent is the front.
// Processes come and go while /proc is listed, so the listing's errors end it instead of
// throwing: the caller asks again.
std::optional<pid_t> ChildOf(pid_t parent) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == parent && state != 'Z') {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return std::nullopt;
}

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Waits up to ten seconds of wall time (these are real processes) for `done`.
template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    usleep(10000);
  }
  return done();
}

class FrontAndWorker : public ::testing::TestWithParam<int> {};

std::vector<std::string> Entries(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// However the front ends (SIGTERM, SIGINT, or a kill it cannot catch), its worker does not
// run on as an orphan, and no temporary file outlives the next run.
TEST_P(FrontAndWorker, EndTogether) {
  // A file of each instance's own: ctest runs the three instances at once, and one that
  // removes a shared file before another's front has read it leaves that front no worker.
  const std::string scenario =
      ::testing::TempDir() + "corvane_front_long_" + std::to_string(getpid()) + ".scn";
  std::ofstream(scenario) << "wait 1000s\n";
  // A temporary folder of the test's own, to see what the front leaves in it.
  std::string temporary = ::testing::TempDir() + "corvane_front_tmp_XXXXXX";
  ASSERT_NE(mkdtemp(temporary.data()), nullptr);
  const pid_t front = fork();
  ASSERT_GE(front, 0);
  if (front == 0) {
    setenv("TMPDIR", temporary.c_str(), 1);
    execl(kFront.c_str(), kFront.c_str(), scenario.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::optional<pid_t> worker;
  bool front_reaped = false;
  // However the test ends (a failed assertion included), neither process runs on: a front
  // or worker left behind would hold the test's output open and stall the test run.
  struct Reaper {
    pid_t front;
    const bool &front_reaped;
    const std::optional<pid_t> &worker;
    const std::string &scenario;
    ~Reaper() {
      if (!front_reaped) {
        kill(front, SIGKILL);
        waitpid(front, nullptr, 0);
      }
      if (worker && Alive(*worker)) kill(*worker, SIGKILL);
      std::remove(scenario.c_str());
    }
  } reaper{front, front_reaped, worker, scenario};
  ASSERT_TRUE(Eventually([&] { return (worker = ChildOf(front)).has_value(); }));
  kill(front, GetParam());
  int status = 0;
  waitpid(front, &status, 0);
  front_reaped = true;
  if (GetParam() != SIGKILL) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + GetParam()) << status;
  }
  EXPECT_TRUE(Eventually([&] { return !Alive(*worker); })) << "worker " << *worker;
  // A front that could catch the signal cleaned up; one killed left its directory, which the
  // next front removes.
  if (GetParam() != SIGKILL) {
    EXPECT_TRUE(Entries(temporary).empty());
  }
  const Outcome next =
      RunFront("--engine host " + kFixtures + "pass.scn", "", "TMPDIR=" + temporary + " ");
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_TRUE(Entries(temporary).empty()) << Entries(temporary).size();
  std::filesystem::remove_all(temporary);
}

INSTANTIATE_TEST_SUITE_P(Signals, FrontAndWorker, ::testing::Values(SIGTERM, SIGINT, SIGKILL));

}  // namespace
}  // namespace corvane::runner
