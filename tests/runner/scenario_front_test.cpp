// The scenario runner as users and CI run it: the real front and workers on small fixture
// scenarios (tests/scenarios/), its exit codes and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

const std::string kFront = std::string(CORVANE_BINARY_DIR) + "/runner/corvane-scenario";
const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/scenarios/";

struct Outcome {
  int exit_code;
  std::string output;  // stdout and stderr together
};

Outcome RunFront(const std::string &args) {
  Outcome o{-1, ""};
  FILE *pipe = popen((kFront + " " + args + " 2>&1").c_str(), "r");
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
        Case{"@pass.scn", 0, {"ok   ", "pass.scn: 3 expectations held"}, {"FAIL"}},
        Case{"--display philips @pass.scn", 0, {"ok   "}, {}},
        // The failing line, what it expected and what it found; the run goes on after it.
        Case{"@fail.scn",
             1,
             {"fail.scn:4: expect cell multiplier 0x1234", "expected multiplier = 4660 (0x1234)",
              "found multiplier = 234562 (0x39442)", "1 of 3 expectations failed"},
             {"fail.scn:3:"}},
        // A malformed file stops everything before anything runs, the good file included.
        Case{"@pass.scn @malformed.scn",
             2,
             {"malformed.scn:2: 'ten' is not a duration", "malformed.scn:3: unknown command"},
             {"ok   "}},
        Case{"/nonexistent.scn", 2, {"/nonexistent.scn: cannot read the file"}, {}},
        Case{"--display sharp @pass.scn", 2, {"--display is epson or philips"}, {}},
        Case{"--flash", 2, {"--flash needs a value"}, {}},
        Case{"--vcd-to 1ms @pass.scn", 2, {"need --vcd FILE"}, {}},
        Case{"", 2, {"no scenario file given", "usage:"}, {}}));

std::uint16_t PowerOn(const std::string &flash_file) {
  std::ifstream in(flash_file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 0xF002) return 0xFFFF;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0xF000]) |
                                    static_cast<unsigned char>(bytes[0xF001]) << 8);
}

// Each power-up is a process of its own, the cells travel with the file, and the held
// button is still held after the power cycle.
TEST(ScenarioFront, CountsPowerUpsAcrossPowerCyclesAndRuns) {
  const std::string flash = ::testing::TempDir() + "corvane_front_flash.bin";
  std::remove(flash.c_str());
  const Outcome first = RunFront("--flash " + flash + " " + kFixtures + "power_cycle.scn");
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(PowerOn(flash), 2);

  const Outcome second = RunFront("--flash " + flash + " " + kFixtures + "power_cycle.scn");
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(second.output.find("found POWERON = 3 (0x3)"), std::string::npos) << second.output;
  EXPECT_EQ(PowerOn(flash), 4);
  std::remove(flash.c_str());
}

// A trace across a power cycle is one file: one header, time moving forward from the first
// power-up into the second, and the second's display reset pulses those of the first, later.
TEST(ScenarioFront, OneTraceSpansThePowerCycles) {
  const std::string vcd = ::testing::TempDir() + "corvane_front_trace.vcd";
  const Outcome o = RunFront("--vcd " + vcd + " " + kFixtures + "power_cycle_trace.scn");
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

}  // namespace
}  // namespace corvane::sim
