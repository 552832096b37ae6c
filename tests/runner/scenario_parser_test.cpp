// The scenario language: what each command line turns into, and why a bad one is refused.
#include <gtest/gtest.h>

#include "runner/scenario.h"
#include "sim/parts/buttons.h"

namespace corvane::runner {
namespace {

// Feeds scenario text to ParseScenario and checks the two lists it returns, commands and errors.
// Two tables drive the single-line tests: one of lines that must become exactly one command, one
// of lines that must become exactly one error. Each good row carries its own check as a lambda
// without captures, which is why it fits in a plain function pointer. The tests after the tables
// cover what a row cannot show: line numbers across a longer text, line endings, the shape of
// error messages, a byte-order mark and an unreadable file.
struct GoodLine {
  const char *line;
  CommandKind kind;
  // A check of the fields that this kind carries.
  bool (*fields)(const Command &);
};

// Print the line in the test name's place, so that a failure says which one.
void PrintTo(const GoodLine &g, std::ostream *os) { *os << g.line; }

// Empty because the row is the whole input. Good and bad lines need a fixture each, since a
// parameterised suite has one parameter type.
class GoodLines : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, ParseIntoTheirCommand) {
  const GoodLine &g = GetParam();
  const Scenario s = ParseScenario(g.line);
  // ASSERT and not EXPECT, because the test must end before commands[0] is read from a list that
  // may be empty. The message is evaluated only on failure, when errors[0] exists.
  ASSERT_TRUE(s.errors.empty()) << s.errors[0].reason;
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].kind, g.kind);
  EXPECT_TRUE(g.fields(s.commands[0]));
}

// Durations are compared in simulator ticks: with 250us at 10444.8 ticks, 20ms is 80 times that,
// 835584. The text of a whole-row expectation is padded with blanks to 16 characters, so the 7
// characters of '  # "q"' need the 9 blanks added in that row's check. A new command form needs a
// row here and its malformed forms in BadLines.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, GoodLines,
    ::testing::Values(
        GoodLine{"wait 20ms", CommandKind::kWait,
                 [](const Command &c) { return c.duration == sim::TicksFromMillis(20); }},
        GoodLine{"wait 1.5s", CommandKind::kWait,
                 [](const Command &c) { return c.duration == sim::TicksFromSeconds(1.5); }},
        // 10444.8 ticks, to the nearest tick.
        GoodLine{"wait 250us", CommandKind::kWait,
                 [](const Command &c) { return c.duration == 10445; }},
        GoodLine{"wait 0ms", CommandKind::kWait, [](const Command &c) { return c.duration == 0; }},
        GoodLine{"hold", CommandKind::kHold, [](const Command &c) { return c.buttons == 0; }},
        GoodLine{"hold up down", CommandKind::kHold,
                 [](const Command &c) {
                   // Several buttons on one line are combined into a single mask, one bit pattern
                   // OR-ed with the other, while a bare "hold" gives mask 0.
                   return c.buttons == (sim::ButtonMask(sim::Button::kUp) | sim::ButtonMask(sim::Button::kDown));
                 }},
        GoodLine{"press cal", CommandKind::kPress,
                 [](const Command &c) {
                   // Without a duration the parser must fill in the default itself, so that code
                   // running the command finds a usable value.
                   return c.buttons == sim::ButtonMask(sim::Button::kCal) && c.duration == kDefaultPress;
                 }},
        GoodLine{"press set 2s", CommandKind::kPress,
                 [](const Command &c) {
                   return c.buttons == sim::ButtonMask(sim::Button::kSet) &&
                          c.duration == sim::TicksFromSeconds(2);
                 }},
        GoodLine{"probe 12V", CommandKind::kProbe,
                 [](const Command &c) { return c.volts == 12.0; }},
        GoodLine{"probe -0.5V", CommandKind::kProbe,
                 [](const Command &c) { return c.volts == -0.5; }},
        GoodLine{"probe off", CommandKind::kProbe, [](const Command &c) { return !c.volts; }},
        // The unit in either case, as the GDB monitor takes it.
        GoodLine{"probe 4.75v", CommandKind::kProbe,
                 [](const Command &c) { return c.volts == 4.75; }},
        // The ends of the ranges are in them.
        GoodLine{"probe -30V", CommandKind::kProbe,
                 [](const Command &c) { return c.volts == -30.0; }},
        GoodLine{"mclk 1e8", CommandKind::kMclk, [](const Command &c) { return c.hz == 1e8; }},
        GoodLine{"mclk 75000000", CommandKind::kMclk,
                 [](const Command &c) { return c.hz == 75e6; }},
        GoodLine{"power-cycle", CommandKind::kPowerCycle, [](const Command &) { return true; }},
        GoodLine{"power-cut", CommandKind::kPowerCut,
                 [](const Command &c) { return c.value == kDefaultCutSeed; }},
        GoodLine{"power-cut 0x2A", CommandKind::kPowerCut,
                 [](const Command &c) { return c.value == 42; }},
        GoodLine{"trace off", CommandKind::kTrace, [](const Command &c) { return !c.on; }},
        GoodLine{"trace on", CommandKind::kTrace, [](const Command &c) { return c.on; }},
        GoodLine{"screenshot out/boot.png", CommandKind::kScreenshot,
                 [](const Command &c) { return c.text == "out/boot.png"; }},
        GoodLine{"screenshot \"with space.png\"", CommandKind::kScreenshot,
                 [](const Command &c) { return c.text == "with space.png"; }},
        // Exactly as the screen shows it, '?' and '#' included; a short text means blanks.
        GoodLine{"expect row 8 \"pwrc: 0001.?????\"", CommandKind::kExpectRow,
                 [](const Command &c) { return c.row == 8 && c.text == "pwrc: 0001.?????"; }},
        GoodLine{"expect row 1 \"  # \\\"q\\\"\"  # note", CommandKind::kExpectRow,
                 [](const Command &c) { return c.text == "  # \"q\"" + std::string(9, ' '); }},
        GoodLine{"expect digits \"  01000\"", CommandKind::kExpectDigits,
                 [](const Command &c) { return c.text == "  01000"; }},
        GoodLine{"expect output sine 1000", CommandKind::kExpectOutput,
                 [](const Command &c) { return c.wave == Wave::kSine && c.hz == 1000.0; }},
        GoodLine{"expect output square 0.5", CommandKind::kExpectOutput,
                 [](const Command &c) { return c.wave == Wave::kSquare && c.hz == 0.5; }},
        GoodLine{"expect output triangle", CommandKind::kExpectOutput,
                 [](const Command &c) { return c.wave == Wave::kTriangle && !c.hz; }},
        GoodLine{"expect output off", CommandKind::kExpectOutput,
                 [](const Command &c) { return c.wave == Wave::kOff && !c.hz; }},
        GoodLine{
            "expect counter 100000", CommandKind::kExpectCounter,
            [](const Command &c) { return c.hz == 1e5 && c.tolerance == kDefaultHzTolerance; }},
        GoodLine{"expect counter 100000 2", CommandKind::kExpectCounter,
                 [](const Command &c) { return c.tolerance == 2.0; }},
        GoodLine{"expect duty 50 1.5", CommandKind::kExpectDuty,
                 [](const Command &c) { return c.percent == 50.0 && c.tolerance == 1.5; }},
        GoodLine{
            "expect cell multiplier 0x39442", CommandKind::kExpectCell,
            [](const Command &c) { return CellNameText(c.cell) == "multiplier" && c.value == 0x39442; }},
        GoodLine{"expect cell POWERON 010", CommandKind::kExpectCell,
                 // Decimal, not octal: a count written with leading zeros as the screen shows it.
                 [](const Command &c) { return CellNameText(c.cell) == "POWERON" && c.value == 10; }},
        GoodLine{"expect cell STEP 40811", CommandKind::kExpectCell,
                 [](const Command &c) { return CellNameText(c.cell) == "STEP" && c.value == 40811; }},
        GoodLine{"expect reg DAC0DAT 0x06000000", CommandKind::kExpectReg,
                 [](const Command &c) { return c.address == 0xFFFF0604 && c.value == 0x06000000; }},
        GoodLine{"expect reg FEEADR 0xFFFFFFFF", CommandKind::kExpectReg,
                 [](const Command &c) { return c.address == 0xFFFFF810 && c.value == ~0u; }},
        GoodLine{
            "expect dds freq1 0x1A36E2F", CommandKind::kExpectDds,
            [](const Command &c) { return c.dds == DdsRegister::kFreq1 && c.value == 0x1A36E2F; }},
        GoodLine{"  wait 1s   # trailing comment", CommandKind::kWait,
                 [](const Command &c) { return c.source == "wait 1s"; }},
        GoodLine{"tap up", CommandKind::kTap,
                 [](const Command &c) {
                   // A tap without a duration gets the same default as a press; only the command
                   // kind tells the two apart.
                   return c.buttons == sim::ButtonMask(sim::Button::kUp) && c.duration == kDefaultPress;
                 }},
        GoodLine{"tap mode 30ms", CommandKind::kTap,
                 [](const Command &c) { return c.duration == sim::TicksFromMillis(30); }},
        // A part of the row, unpadded; a pattern with blanks, '#' and an escaped slash.
        GoodLine{"expect row 4 ~ \"Measure\"", CommandKind::kExpectRow,
                 [](const Command &c) {
                   // The match kind has to be checked with the text, since "Measure" unpadded
                   // would mean something else as a whole-row comparison.
                   return c.match == RowMatch::kSubstring && c.text == "Measure";
                 }},
        GoodLine{"expect row 5 =~ /^ [0-9]+\\.[0-9]{2}v # a\\/b/  # comment",
                 CommandKind::kExpectRow,
                 [](const Command &c) {
                   // The slashes delimit the pattern, so the '#' between them belongs to it and
                   // only the one after the closing slash starts a comment. "\/" loses its
                   // backslash, but "\." keeps it for the regular expression. The pattern pointer
                   // is tested before it is used. In the sample, "05" matches [0-9]+, "00" matches
                   // [0-9]{2}, and the rest is literal.
                   return c.match == RowMatch::kRegex && c.pattern &&
                          c.text == "^ [0-9]+\\.[0-9]{2}v # a/b" &&
                          c.pattern->FoundIn(" 05.00v # a/b");
                 }},
        // The awaited expectation keeps its own optional parts; the limit follows 'within'.
        GoodLine{"wait until output sine within 2s", CommandKind::kWaitUntil,
                 [](const Command &c) {
                   // The limit of 2s lands in the outer command and the awaited expectation in
                   // condition[0]. The frequency after "sine" is optional, so hz must stay empty:
                   // "within" is not to be taken for a frequency.
                   return c.duration == sim::TicksFromSeconds(2) && c.condition.size() == 1 &&
                          c.condition[0].kind == CommandKind::kExpectOutput && !c.condition[0].hz;
                 }},
        GoodLine{"wait until row 2 ~ \"within\" within 1ms", CommandKind::kWaitUntil,
                 [](const Command &c) {
                   // The quoted "within" is the text to look for and only the bare one introduces
                   // the limit, so splitting the line at the first occurrence of the word would
                   // break this row.
                   return c.duration == sim::TicksFromMillis(1) &&
                          c.condition[0].kind == CommandKind::kExpectRow &&
                          c.condition[0].text == "within";
                 }},
        GoodLine{"expect png \"main screen.png\"", CommandKind::kExpectPng,
                 [](const Command &c) { return c.text == "main screen.png" && c.tolerance == 0; }},
        GoodLine{"expect png main.png 12", CommandKind::kExpectPng,
                 [](const Command &c) { return c.tolerance == 12 && !c.tolerance_percent; }},
        GoodLine{"expect png main.png 0.5%", CommandKind::kExpectPng,
                 [](const Command &c) { return c.tolerance == 0.5 && c.tolerance_percent; }},
        GoodLine{"wait ready", CommandKind::kWaitReady,
                 [](const Command &c) { return c.duration == kDefaultReadyLimit; }},
        GoodLine{"wait ready within 2s", CommandKind::kWaitReady,
                 [](const Command &c) { return c.duration == sim::TicksFromSeconds(2); }}));

// The reason is matched as a part of the message, so wording around it may change without touching
// the table.
struct BadLine {
  const char *line;
  const char *reason;  // a part of the reason the user must see
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// struct it prints.
void PrintTo(const BadLine &b, std::ostream *os) { *os << b.line; }

// A separate suite, so that these rows run only through the test that expects a refusal.
class BadLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedWithTheirLineAndReason) {
  const BadLine &b = GetParam();
  // A good line before it: the error must carry the bad line's own number.
  const Scenario s = ParseScenario(std::string("wait 1ms\n") + b.line + "\n");
  // Exactly one error: the good first line must add none, and the bad line must stop at its first
  // complaint instead of reporting several. ASSERT also guards the errors[0] reads below.
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0].line, 2);
  EXPECT_NE(s.errors[0].reason.find(b.reason), std::string::npos) << s.errors[0].reason;
}

// Many rows sit just outside a limit whose inside is in the good table. 999999 and 100000001 miss
// the clock range of 1000000 to 100000000 by one, -30.5V is beyond the accepted -30V, and
// 0x100000000 is one more than the accepted 0xFFFFFFFF. "seventeen chars!!" has 17 characters for
// a 16-character row. A pixel tolerance must be whole, so 1.5 is refused although 0.5% is fine.
// When a limit changes, change the rows on both sides of it.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, BadLines,
    ::testing::Values(
        BadLine{"wiat 1s", "unknown command 'wiat'"}, BadLine{"wait", "missing a duration"},
        BadLine{"wait ready 2s", "only 'within DURATION'"}, BadLine{"expect png", "a file name"},
        BadLine{"expect png main.png 1.5", "pixels or a"},
        BadLine{"expect png main.png 101%", "0% to 100%"},
        BadLine{"expect png main.png -1", "pixels or a"},
        BadLine{"expect png main.png 3 4", "unexpected '4'"},
        BadLine{"wait ready within", "missing a duration"}, BadLine{"wait 10", "not a duration"},
        BadLine{"wait 10 ms", "not a duration"}, BadLine{"wait -5ms", "not a duration"},
        BadLine{"wait 1e9s", "too long"}, BadLine{"wait infs", "not a duration"},
        BadLine{"wait 5ms 5ms", "unexpected '5ms'"},
        BadLine{"hold up sideways", "'sideways' is not a button"},
        BadLine{"press", "missing a button"}, BadLine{"press up down", "'down' is not a duration"},
        BadLine{"probe", "missing a voltage"}, BadLine{"probe 12", "not a voltage"},
        BadLine{"probe 12mV", "not a voltage"}, BadLine{"mclk 0", "1 MHz to 100 MHz"},
        // Out of range: refused as the line is read, not run with an absurd value.
        BadLine{"mclk 1e300", "1 MHz to 100 MHz"}, BadLine{"mclk 999999", "1 MHz to 100 MHz"},
        BadLine{"mclk 100000001", "1 MHz to 100 MHz"},
        BadLine{"probe 1e300V", "out of the probe's range"},
        BadLine{"probe -30.5V", "out of the probe's range"}, BadLine{"mclk fast", "not a clock"},
        BadLine{"trace maybe", "not on or off"}, BadLine{"screenshot", "missing a file name"},
        BadLine{"expect", "missing what to expect"},
        BadLine{"expect colour red", "cannot expect 'colour'"},
        BadLine{"expect row 9 \"x\"", "a row is 1 to 8"},
        BadLine{"expect row 1.5 \"x\"", "a row is 1 to 8"},
        BadLine{"expect row 1 text", "in double quotes"},
        BadLine{"expect row 1 \"unterminated", "unterminated"},
        BadLine{"expect row 1 \"seventeen chars!!\"", "16 characters"},
        BadLine{"expect row 1 \"a\"b", "followed by a blank"},
        BadLine{"expect digits \"1000\"", "exactly 7"},
        BadLine{"expect digits \"00a1000\"", "exactly 7"},
        BadLine{"expect output sawtooth 5", "not a waveform"},
        BadLine{"expect output sine -5", "must not be negative"},
        BadLine{"expect counter", "missing a frequency"},
        BadLine{"expect duty 50", "missing a tolerance"},
        BadLine{"expect cell VOLUME 1", "not a Flash/EE cell"},
        BadLine{"expect cell STEP 0x", "not a value"},
        BadLine{"expect cell STEP 12ab", "not a value"},
        BadLine{"expect cell STEP 0x100000000", "does not fit in 32 bits"},
        BadLine{"expect reg GP2DAT 0", "not an ADuC7024 register"},
        BadLine{"expect reg GP4DAT", "missing a value"},
        BadLine{"expect dds freq2 0", "not an AD9833 register"}, BadLine{"tap", "missing a button"},
        BadLine{"tap up 5", "not a duration"}, BadLine{"expect row 1 ~ text", "in double quotes"},
        BadLine{"expect row 1 ~ \"\"", "needs a text"},
        BadLine{"expect row 1 =~ \"x\"", "/pattern/"},
        BadLine{"expect row 1 =~ /abc", "unterminated /pattern/"},
        BadLine{"expect row 1 =~ /(/", "is not a pattern"},
        BadLine{"wait until row 1 ~ \"x\"", "needs 'within DURATION'"},
        BadLine{"wait until row 1 ~ \"x\" within", "missing a duration"},
        BadLine{"wait until row 1 ~ \"x\" y within 1s", "unexpected 'y' before 'within'"},
        BadLine{"wait until screenshot x within 1s", "cannot expect 'screenshot'"},
        BadLine{"power-cut soon", "not a value"}, BadLine{"power-cut 1 2", "unexpected '2'"}));

// One bad line must not end the parse: the good lines after it still become commands, and the user
// sees all the complaints at once.
TEST(ScenarioParser, CollectsEveryMalformedLineAndSkipsBlanksAndComments) {
  const Scenario s = ParseScenario(
      "# power-up\n"
      "\n"
      "wait 7s\n"
      "bogus\n"
      "   # indented comment\n"
      "press set\r\n"
      "expect row 0 \"x\"\n"
      "expect output sine 1000");  // no newline at the end
  // The sizes are asserted first because the checks below index into both lists.
  ASSERT_EQ(s.errors.size(), 2u);
  EXPECT_EQ(s.errors[0].line, 4);
  EXPECT_EQ(s.errors[1].line, 7);
  ASSERT_EQ(s.commands.size(), 3u);
  EXPECT_EQ(s.commands[0].line, 3);
  EXPECT_EQ(s.commands[1].line, 6);
  EXPECT_EQ(s.commands[2].line, 8);
}

// Whatever a line holds, its error is one line that the terminal shows as it is: a word's
// control bytes escaped, a long word cut, a pattern beyond the limits refused.
TEST(ScenarioParser, ErrorsEchoWordsEscapedAndShort) {
  struct Case {
    // A std::string and not a const char *, because one case holds a zero byte in mid-line, where
    // a C string would end.
    std::string line;
    const char *reason;
  };
  // The length 8 counts the zero byte in "wait 1\0s"; without it the string would stop after the
  // 1. 3 << 20 is 3145728 nines, and the "s" makes the 3145729 bytes that the message reports. The
  // 16000 parentheses exceed the limit on length, whereas the pattern with 20 nested groups has
  // only 41 characters and so reaches the limit on nesting.
  const Case cases[] = {
      {"\x1b]0;pwned\x07\x1b[2J 1s", "unknown command '\\x1B]0;pwned\\x07\\x1B[2J'"},
      {std::string("wait 1\0s", 8), "'1\\x00s' is not a duration"},
      {"wait " + std::string(3 << 20, '9') + "s",
       "'9999999999999999999999999999999999999999... (3145729 bytes)' is not a duration"},
      {"expect row 1 =~ /" + std::string(16000, '(') + "/", "at most 256 characters"},
      {"expect row 1 =~ /" + std::string(20, '(') + "a" + std::string(20, ')') + "/",
       "16 groups inside groups"},
      {"expect row 1 =~ /\x1b[2J(/", "/\\x1B[2J(/ is not a pattern"},
  };
  for (const Case &c : cases) {
    const Scenario s = ParseScenario(c.line);
    // A wrong count ends the whole test, so the cases after it do not run; c.reason in the message
    // tells which case it was.
    ASSERT_EQ(s.errors.size(), 1u) << c.reason;
    const std::string &reason = s.errors[0].reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason.substr(0, 200);
    // The bound covers the finished message, so quoting a word of three megabytes must not make it
    // any longer than this.
    EXPECT_LE(reason.size(), 200u);
    // Printable ASCII runs from 0x20 to 0x7E, so this also rules out newlines. Bytes from 0x80 up
    // fail whether char is signed or not: as negative values they are below 0x20, otherwise they
    // are above 0x7E.
    for (char ch : reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << reason.substr(0, 200);
  }
}

// A byte-order mark is how some editors start a UTF-8 file; only at the very start.
TEST(ScenarioParser, SkipsAByteOrderMarkAtTheStart) {
  // The same three bytes open both lines. On the first they are dropped; on the second they are
  // part of the first word, which then is no known command.
  const Scenario s = ParseScenario("\xEF\xBB\xBFwait 1ms\n\xEF\xBB\xBFwait 1ms\n");
  ASSERT_EQ(s.commands.size(), 1u);
  EXPECT_EQ(s.commands[0].line, 1);
  // The stored source must be without the mark too, not only the parsed words.
  EXPECT_EQ(s.commands[0].source, "wait 1ms");
  ASSERT_EQ(s.errors.size(), 1u);
  EXPECT_EQ(s.errors[0].line, 2);
}

TEST(ScenarioParser, AFileThatCannotBeReadIsOneError) {
  // A failed read is reported through the same error list as a malformed line, so a caller has one
  // place to look.
  const Scenario s = LoadScenario("/nonexistent/corvane.scn");
  ASSERT_EQ(s.errors.size(), 1u);
  // Lines are numbered from 1, which leaves 0 for an error that belongs to the file as a whole.
  EXPECT_EQ(s.errors[0].line, 0);
}

}  // namespace
}  // namespace corvane::runner
