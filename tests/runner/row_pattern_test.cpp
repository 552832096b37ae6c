// The row matcher: it agrees with the standard library's ECMAScript engine on the syntax it
// takes, refuses what lies beyond its limits with a reason, and costs a bounded amount on
// patterns that make a backtracking engine run for practically ever.
#include "runner/row_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace corvane::runner {
namespace {

std::shared_ptr<const RowPattern> MustCompile(const std::string &text) {
  std::string error;
  auto pattern = RowPattern::Compile(text, &error);
  EXPECT_NE(pattern, nullptr) << "/" << text << "/: " << error;
  return pattern;
}

// Rows as the screen shows them, and a few that test the edges of a row.
const std::vector<std::string> kRows = {
    "     sine       ",
    " 00.12v  12.00v ",
    "Measurements    ",
    "DutyC 50%       ",
    "   1000000 Hz   ",
    "",
    "a",
    "ab_c d-e [x] \\.",
    "SINE sine Sine",
    "aaaaaaaaaaaaaaaa",
    "a\tb\nc\rd",
    "12:34 (x|y) ^$",
};

// Each pattern against each row, with std::regex as the reference.
TEST(RowPattern, FindsWhatTheEcmaScriptEngineFinds) {
  const char *patterns[] = {
      "",
      "sine",
      "^ +sine +$",
      "^tri",
      "DutyC$",
      "[0-9]{2}%",
      "^ 0[0-9]\\.[0-9]+v",
      "\\d+\\.\\d{2}v",
      "\\bsine\\b",
      "\\Bine",
      "\\w+_\\w",
      "\\s\\S",
      "[^ ]+",
      "[a-c-]",
      "[\\]\\\\]",
      "x|y|Hz",
      "(?:ab|a)_c",
      "(a|b)*c",
      "a{16}",
      "a{2,3}b",
      "a{0,}",
      "^a{1,16}$",
      "^(a{4}){4}$",
      "^$",
      "$^",
      ".",
      "^.$",
      "\\t.\\n",
      "\\x41|\\x61",
      "[\\d.]+v",
      "\\(x\\|y\\)",
      "\\^\\$",
      "(|a)b",
      "()*a",
      "(ab|b)+_",
      "s[a-z]?ne",
      "S[A-Z]+ s",
      "[]",
      "[^]",
      "e\\b",
      "e*?n",
      "(?:s|S)(?:ine|INE)+?",
      "[a-]+",
      "[-a]",
      "\\.\\.",
      "[\\w-]{3}",
      "1{1}0{5,6} Hz",
      "^ {3}1",
      "v *$",
      "[^\\d\\s]{5}",
  };
  for (const char *text : patterns) {
    const auto ours = MustCompile(text);
    if (ours == nullptr) continue;
    const std::regex reference(text, std::regex::ECMAScript);
    for (const std::string &row : kRows) {
      EXPECT_EQ(ours->FoundIn(row), std::regex_search(row, reference))
          << "/" << text << "/ on \"" << row << "\"";
    }
  }
}

struct Refusal {
  std::string pattern;
  const char *reason;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.pattern.substr(0, 40); }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhy) {
  std::string error;
  EXPECT_EQ(RowPattern::Compile(GetParam().pattern, &error), nullptr);
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    RowPattern, Refusals,
    ::testing::Values(
        // Deep nesting crashed the standard library's parser (a stack overflow).
        Refusal{std::string(16000, '(') + std::string(16000, ')'), "at most 256 characters"},
        Refusal{std::string(17, '(') + "a" + std::string(17, ')'), "16 groups inside groups"},
        Refusal{std::string(257, 'a'), "this has 257"},
        Refusal{"((((a{16}){16}){16}){16})", "more than 4096 steps"},
        Refusal{"a{17}", "a count is at most 16"}, Refusal{"a{3,1}", "out of order"},
        Refusal{"a{", "starts a count"}, Refusal{"a{x}", "starts a count"},
        Refusal{"a{2", "starts a count"}, Refusal{"(a", "has no ')'"},
        Refusal{"a)", "unmatched ')'"}, Refusal{"[ab", "has no ']'"},
        Refusal{"*a", "nothing to repeat"}, Refusal{"a**", "nothing to repeat"},
        Refusal{"^*", "nothing to repeat"}, Refusal{"a|+", "nothing to repeat"},
        Refusal{"(a)\\1", "back-references"}, Refusal{"(?=a)", "lookahead"},
        Refusal{"(?<=a)b", "lookahead and lookbehind"}, Refusal{"[z-a]", "out of order"},
        Refusal{"[a-\\d]", "ends in a set"}, Refusal{"\\q", "unknown escape \\q"},
        Refusal{"a\\", "ends in a backslash"}, Refusal{"\\x4", "two hex digits"},
        Refusal{"\\\x1b", "byte 0x1B"}));

// A backtracking engine takes seconds a check on these over a 16-character row, and longer
// than anyone waits on a longer one; here a check is at most the row's length times the
// pattern's few steps.
TEST(RowPattern, CostsAtMostTheRowTimesItsStepsOnBacktrackingPatterns) {
  const std::string row(16, 'a');
  const std::string long_row(4096, 'a');
  for (const char *text :
       {"(.*)*x", "(a|a)*b", "(a*)*(a*)*(a*)*$x", "^(a+)+$x", "(.*.*)*=", "((a{1,16}){1,16})*b"}) {
    const auto pattern = MustCompile(text);
    ASSERT_NE(pattern, nullptr);
    EXPECT_LE(pattern->size(), kLargestPatternProgram);
    EXPECT_FALSE(pattern->FoundIn(row)) << text;
    EXPECT_FALSE(pattern->FoundIn(long_row)) << text;
  }
  // Where it must still find a match; the reference cannot be asked (it backtracks for
  // seconds on the row of a's).
  EXPECT_TRUE(MustCompile("(a*)*b")->FoundIn("aaaab"));
  EXPECT_TRUE(MustCompile("(.*)*x")->FoundIn(row + "x"));
  EXPECT_TRUE(MustCompile("^(a+)+$")->FoundIn(row));
  // At the limits, and still matching what it should.
  const auto widest = MustCompile("^(a{1,16}){1,15}$");
  ASSERT_NE(widest, nullptr);
  EXPECT_TRUE(widest->FoundIn(row));
  EXPECT_FALSE(widest->FoundIn(row + "b"));
}

}  // namespace
}  // namespace corvane::runner
