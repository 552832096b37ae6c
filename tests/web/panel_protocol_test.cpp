// What the panel's socket takes from a tab: the commands, every way a message can be
// wrong, and the guard in front of them (size, rate, framing); who may open it.
#include "web/panel_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "web/inbound_guard.h"
#include "web/web_server.h"

namespace corvane::web {
namespace {

// Turns a parse result into one text, so a string comparison checks both which command was chosen
// and what it carries. Numbers go through JsonNumber, so 4.75 reads back as "4.75". The last
// branch takes whatever alternative is left and reads its `on`, so a new command type needs its
// own branch ahead of it.
std::string Describe(const std::optional<PanelCommand> &command) {
  if (!command) return "refused";
  return std::visit(
      [](const auto &c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PressCommand>) {
          return std::string(c.down ? "press " : "release ") +
                 std::string(sim::ButtonName(c.button));
        } else if constexpr (std::is_same_v<T, ReleaseAllCommand>) {
          return "release all";
        } else if constexpr (std::is_same_v<T, ProbeCommand>) {
          // An empty `volts` is the probe switched off, which is distinct from a probe at zero.
          return c.volts ? "probe " + JsonNumber(*c.volts) : "probe off";
        } else if constexpr (std::is_same_v<T, MclkCommand>) {
          return "mclk " + JsonNumber(c.ppm);
        } else if constexpr (std::is_same_v<T, PaceCommand>) {
          return "pace " + JsonNumber(c.speed);
        } else if constexpr (std::is_same_v<T, ConsoleCommand>) {
          return "console [" + c.line + "]";
        } else {
          return c.on ? "power on" : "power off";
        }
      },
      *command);
}

TEST(PanelProtocolTest, ParsesCommandsAndRefusesEverythingElse) {
  // Inputs are std::string because one case holds a NUL: "press\0up" is 5 + 1 + 2 = 8 bytes, and
  // without the length it would end at "press". Limits are tried from both sides, as with 200 and
  // 201 console characters, or a pace of 100 and 101.
  const std::pair<std::string, std::string> cases[] = {
      {"press up", "press up"},
      {"release cal", "release cal"},
      {"press set", "press set"},
      {"release all", "release all"},
      {"probe off", "probe off"},
      {"probe 12", "probe 12"},
      {"probe -30", "probe -30"},
      {"probe 4.75", "probe 4.75"},
      {"mclk -2000", "mclk -2000"},
      {"mclk 12.5", "mclk 12.5"},
      {"pace 0", "pace 0"},
      {"pace 100", "pace 100"},
      {"power on", "power on"},
      {"power off", "power off"},
      // A console line as it stands, blanks and quotes included.
      {"console expect row 1 ~ \"  sine\"", "console [expect row 1 ~ \"  sine\"]"},
      {"console wait  ready ", "console [wait  ready ]"},
      {"console " + std::string(200, 'x'), "console [" + std::string(200, 'x') + "]"},
      // Refused: unknown words, missing or extra arguments, numbers out of range or not
      // plain decimals, stray blanks and control bytes.
      {"", "refused"},
      {"hello", "refused"},
      {"press", "refused"},
      {"press all", "refused"},
      {"press UP", "refused"},
      {"press up down", "refused"},
      {"press  up", "refused"},
      {" press up", "refused"},
      {"press up ", "refused"},
      {"press up\n", "refused"},
      {std::string("press\0up", 8), "refused"},
      {"probe 30.01", "refused"},
      {"probe 1e300", "refused"},
      {"probe nan", "refused"},
      {"probe inf", "refused"},
      {"probe 0x10", "refused"},
      {"probe -", "refused"},
      {"probe on", "refused"},
      {"mclk 2000.5", "refused"},
      {"pace -1", "refused"},
      {"pace 101", "refused"},
      {"power maybe", "refused"},
      {"probe " + std::string(40, '1'), "refused"},
      {"console " + std::string(201, 'x'), "refused"},
      {"console wait 1s\n", "refused"},
      {"console caf\xc3\xa9", "refused"},
  };
  for (const auto &[text, expected] : cases) {
    std::string error;
    const auto command = ParsePanelCommand(text, &error);
    EXPECT_EQ(Describe(command), expected) << Printable(text);
    // A reason must be given exactly when the command is refused. `error` is new for each case, so
    // a text left from an earlier refusal cannot satisfy this.
    EXPECT_EQ(command.has_value(), error.empty()) << Printable(text);
  }
}

TEST(PanelProtocolTest, JsonAndLogTextsStayPlainAscii) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01\xff"), "\"a\\\"b\\\\c\\u000a\\u0001\\u00ff\"");
  EXPECT_EQ(JsonNumber(1.5), "1.5");
  // JSON has no way to write NaN, so null stands in and the document still parses.
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  // The escape byte comes out as text, so a logged message cannot drive the terminal that shows
  // it.
  EXPECT_EQ(Printable("ok\n\x1b[2J"), "ok\\x0a\\x1b[2J");
  // The limit counts the characters kept; the dots come on top, so a limit of 10 gives 13
  // characters.
  EXPECT_EQ(Printable(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
}

// Feeds single frames to one guard under a clock that moves only when a test moves it, so the rate
// checks do not depend on how fast the test runs. The guard lives through a whole test, and each
// frame is judged by the state the earlier ones left.
class InboundGuardTest : public ::testing::Test {
 protected:
  using Verdict = InboundGuard::Verdict;
  static constexpr int kText = 1, kBinary = 2, kContinuation = 0;

  Verdict Frame(int opcode, bool fin, const std::string &payload) {
    return guard.Frame(opcode, fin, payload, now, &message);
  }

  InboundGuard guard;
  InboundGuard::WallTime now = InboundGuard::WallTime() + std::chrono::hours(1);
  std::string message;
};

TEST_F(InboundGuardTest, PutsFragmentsTogetherWithinTheSizeLimit) {
  EXPECT_EQ(Frame(kText, false, "pace "), Verdict::kPartial);
  EXPECT_EQ(Frame(kContinuation, false, "1"), Verdict::kPartial);
  // A control frame may come between fragments and must leave the half-built message alone: the
  // text below is still "pace 1.5".
  EXPECT_EQ(Frame(0x9, true, "ping between fragments"), Verdict::kControl);
  EXPECT_EQ(Frame(kContinuation, true, ".5"), Verdict::kMessage);
  EXPECT_EQ(message, "pace 1.5");

  // Each half fits alone but the two together do not: for a limit of 1000 they would be 501 + 501
  // = 1002. The limit therefore has to hold for the assembled message, not just for each frame.
  const std::string half(InboundGuard::kMaxMessage / 2 + 1, 'x');
  EXPECT_EQ(Frame(kText, false, half), Verdict::kPartial);
  EXPECT_EQ(Frame(kContinuation, true, half), Verdict::kTooBig);
  // A message of exactly the limit passes, which also shows that the oversized one before it left
  // no fragments behind.
  EXPECT_EQ(Frame(kText, true, std::string(InboundGuard::kMaxMessage, 'x')), Verdict::kMessage);
  EXPECT_EQ(Frame(kText, true, std::string(InboundGuard::kMaxMessage + 1, 'x')), Verdict::kTooBig);
}

TEST_F(InboundGuardTest, RefusesBinaryAndBrokenFraming) {
  EXPECT_EQ(Frame(kBinary, true, "\x01"), Verdict::kBinary);
  // A fragmented binary message is refused only with its last frame, so the guard has to remember
  // the type from the first; the continuation frame does not carry it.
  EXPECT_EQ(Frame(kBinary, false, "\x01"), Verdict::kPartial);
  EXPECT_EQ(Frame(kContinuation, true, "\x02"), Verdict::kBinary);
  EXPECT_EQ(Frame(kContinuation, true, "nothing to continue"), Verdict::kProtocol);
  EXPECT_EQ(Frame(kText, false, "pre"), Verdict::kPartial);
  // A new text frame while "pre" is still open is an error, and the two are not joined into "press
  // up".
  EXPECT_EQ(Frame(kText, true, "ss up"), Verdict::kProtocol);
  EXPECT_EQ(Frame(0x3, true, "reserved opcode"), Verdict::kProtocol);
}

TEST_F(InboundGuardTest, DropsWhatIsOverTheRateAndCutsOffAFlood) {
  for (int i = 0; i < InboundGuard::kMessagesPerSecond; ++i) {
    ASSERT_EQ(Frame(kText, true, "probe off"), Verdict::kMessage) << i;
  }
  EXPECT_EQ(Frame(kText, true, "probe off"), Verdict::kDropped);
  // True for the first drop only, so a caller can report a burst once instead of once per message.
  EXPECT_TRUE(guard.first_drop());
  EXPECT_EQ(Frame(kText, true, "probe off"), Verdict::kDropped);
  EXPECT_FALSE(guard.first_drop());
  // A second later the tab may send again.
  now += std::chrono::seconds(1);
  EXPECT_EQ(Frame(kText, true, "probe off"), Verdict::kMessage);
  // Kept up far beyond the rate within one second, the tab is cut off.
  Verdict last = Verdict::kMessage;
  // The message just accepted already counts towards this second but not in `sent`, hence the - 1
  // below. With a rate of 20 and a factor of 3, the 60th message would be the flood, and `sent`
  // would be 59.
  int sent = 0;
  // The second condition ends the loop if the guard never reports a flood. It leaves room for a
  // cut-off factor of up to 10.
  while (last != Verdict::kFlood && sent < 10 * InboundGuard::kMessagesPerSecond) {
    last = Frame(kText, true, "probe off");
    ++sent;
  }
  EXPECT_EQ(last, Verdict::kFlood);
  EXPECT_EQ(sent, InboundGuard::kMessagesPerSecond * InboundGuard::kCutOffFactor - 1);
}

TEST(WebServerTest, AnswersOnlyLoopbackHostsAndOwnOrigins) {
  const std::pair<const char *, bool> hosts[] = {
      {"127.0.0.1:8133", true},
      {"localhost:8133", true},
      {"127.0.0.1", true},
      {"[::1]:8133", true},
      {"localhost", true},
      {"evil.example:8133", false},
      {"127.0.0.1.evil:80", false},
      {"localhost:", false},
      {"localhost:80x", false},
      {"", false},
      {"[::1]x", false},
      {"127.0.0.2:8133", false},
  };
  for (const auto &[host, loopback] : hosts) EXPECT_EQ(IsLoopbackHost(host), loopback) << host;

  EXPECT_TRUE(OriginMatchesHost("http://127.0.0.1:8133", "127.0.0.1:8133"));
  EXPECT_TRUE(OriginMatchesHost("", "127.0.0.1:8133"));  // not a browser
  EXPECT_FALSE(OriginMatchesHost("http://evil.example", "127.0.0.1:8133"));
  // Both names reach the same machine, but the comparison is by text, as a browser tells origins
  // apart.
  EXPECT_FALSE(OriginMatchesHost("http://localhost:8133", "127.0.0.1:8133"));
  EXPECT_FALSE(OriginMatchesHost("null", "127.0.0.1:8133"));
  EXPECT_FALSE(OriginMatchesHost("http://127.0.0.1:8133", ""));
}

}  // namespace
}  // namespace corvane::web
