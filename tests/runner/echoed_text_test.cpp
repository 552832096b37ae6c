// What a message echoes of a word: safe for the terminal, one line, and short.
#include "runner/echoed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::runner {
namespace {

struct Echoed {
  std::string text;
  const char *shown;
};

void PrintTo(const Echoed &e, std::ostream *os) { *os << e.shown; }

class Echoes : public ::testing::TestWithParam<Echoed> {};

TEST_P(Echoes, ShowTheWordSafely) { EXPECT_EQ(Echo(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    EchoedText, Echoes,
    ::testing::Values(
        Echoed{"wiat", "wiat"}, Echoed{"", ""},
        // A terminal title and a screen clear, as a word of a scenario can carry them.
        Echoed{"\x1b]0;pwned\x07\x1b[2J", "\\x1B]0;pwned\\x07\\x1B[2J"},
        Echoed{std::string("a\0b", 3), "a\\x00b"}, Echoed{"a\tb\r\n", "a\\tb\\r\\n"},
        Echoed{"\x7f", "\\x7F"},
        // UTF-8 as it is; C1 controls, bidirectional overrides and broken bytes escaped.
        Echoed{"Gr\xc3\xb6\xc3\x9f"
               "e",
               "Gr\xc3\xb6\xc3\x9f"
               "e"},
        Echoed{"\xc2\x9b"
               "2J",
               "\\xC2\\x9B2J"},
        Echoed{"\xe2\x80\xae"
               "abc",
               "\\xE2\\x80\\xAEabc"},
        Echoed{"\xff\xfe", "\\xFF\\xFE"}, Echoed{"\xc3", "\\xC3"},
        Echoed{"\xe0\x80\xaf", "\\xE0\\x80\\xAF"}, Echoed{"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        // Long words cut, with their whole length.
        Echoed{std::string(40, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        Echoed{std::string(3 << 20, 'x'),
               "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... (3145728 bytes)"}));

}  // namespace
}  // namespace corvane::runner
