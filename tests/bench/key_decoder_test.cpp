// Terminal bytes into front panel keys.
#include "bench/key_decoder.h"

#include <gtest/gtest.h>

namespace corvane::bench {
namespace {

using sim::Button;
using Kind = PanelKey::Kind;

// Fills in the kind and the button and leaves the character member at its default, so the tables
// below can list plain button presses briefly.
PanelKey B(Button b) { return {Kind::kButton, b}; }

// One row of the table: the raw bytes as a terminal sends them, and the keys expected from them in
// order.
struct DecodeCase {
  const char *name;
  std::string bytes;
  std::vector<PanelKey> keys;
};

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Each case goes into a fresh decoder in a single Feed. The pending check also demands that the
// last sequence was complete, so no byte is still waiting for a successor.
TEST_P(KeyDecoding, GivesThePanelKeys) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Feed(GetParam().bytes), GetParam().keys);
  EXPECT_FALSE(decoder.pending());
}

// Carriage return and newline are two presses of Set, not one folded pair. Byte 0x0c is Ctrl-L and
// 0x03 is Ctrl-C. The last case ends in a plain "m" to show that decoding resumes right after the
// "~" that closes a dropped sequence.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    ::testing::Values(
        DecodeCase{"Arrows",
                   "\x1b[A\x1b[B\x1b[C\x1b[D",
                   {B(Button::kUp), B(Button::kDown), B(Button::kRight), B(Button::kLeft)}},
        DecodeCase{"ApplicationCursorArrows", "\x1bOA\x1bOD", {B(Button::kUp), B(Button::kLeft)}},
        DecodeCase{"ArrowsWithModifiers", "\x1b[1;5A", {B(Button::kUp)}},
        DecodeCase{"EnterAsCarriageReturnOrNewline", "\r\n", {B(Button::kSet), B(Button::kSet)}},
        DecodeCase{"Letters", "msc", {B(Button::kMode), B(Button::kSweep), B(Button::kCal)}},
        DecodeCase{"Controls",
                   "f\x0cq\x03",
                   {{Kind::kFastForward}, {Kind::kRedraw}, {Kind::kQuit}, {Kind::kQuit}}},
        DecodeCase{"Snapshot", "wW", {{Kind::kSnapshot}, {Kind::kSnapshot}}},
        DecodeCase{"Console", ":", {{Kind::kConsole}}},
        DecodeCase{"ProbeAndClock",
                   "pv[]",
                   {{Kind::kProbeCycle}, {Kind::kProbeType}, {Kind::kMclkDown}, {Kind::kMclkUp}}},
        // What a probe voltage is typed with: the characters as they are, Backspace.
        DecodeCase{"TypedCharacters",
                   "-1.5\x7f",
                   {{Kind::kChar, Button::kSet, '-'},
                    {Kind::kChar, Button::kSet, '1'},
                    {Kind::kChar, Button::kSet, '.'},
                    {Kind::kChar, Button::kSet, '5'},
                    {Kind::kBackspace}}},
        DecodeCase{"UnknownSequencesDropped", "\x1b[3~\x1b[15~m", {B(Button::kMode)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
  KeyDecoder decoder;
  // The "m" comes out at once, while the escape is kept back because it may begin a sequence.
  EXPECT_TRUE(decoder.Feed("m\x1b").size() == 1);
  EXPECT_TRUE(decoder.pending());
  // On its own "[" is the MCLK down key; after a pending escape it must be taken as part of the
  // sequence and yield nothing.
  EXPECT_TRUE(decoder.Feed("[").empty());
  EXPECT_EQ(decoder.Feed("B"), std::vector<PanelKey>{B(Button::kDown)});
}

TEST(KeyDecoder, LoneEscapeIsTheEscapeKeyWhenFlushed) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_EQ(decoder.FlushPending(), std::vector<PanelKey>{{Kind::kEscape}});
  // Flushing has to clear the escape, or this "s" would be read as its continuation.
  EXPECT_EQ(decoder.Feed("s"), std::vector<PanelKey>{B(Button::kSweep)});
  // An unfinished sequence is no key.
  decoder.Feed("\x1b[1;");
  EXPECT_TRUE(decoder.FlushPending().empty());
}

}  // namespace
}  // namespace corvane::bench
