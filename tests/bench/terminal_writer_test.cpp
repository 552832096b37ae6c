// Frames to escape sequences: only what changed is sent again.
#include "bench/terminal_writer.h"

#include <gtest/gtest.h>

namespace corvane::bench {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

TEST(TerminalWriter, FirstFrameClearsAndDrawsEveryCellInTrueColour) {
  CellScreen screen(3, 2, kBlack);
  // One cell carries two pixels: the upper one is the foreground of the half block, the lower one
  // its background.
  screen.PixelPair(1, 1, Rgb{255, 0, 16}, Rgb{1, 2, 3});
  TerminalWriter writer;
  const std::string out = writer.Frame(screen);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[38;2;255;0;16m\x1b[48;2;1;2;3m\u2580"), std::string::npos);
  // The frame ends with an attribute reset, four bytes long, so its colours do not spill into
  // later output.
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
}

TEST(TerminalWriter, LaterFramesSendOnlyTheChangedCells) {
  CellScreen screen(10, 4, kBlack);
  screen.Text(0, 0, "sine", kWhite, kBlack);
  TerminalWriter writer;
  // The result is dropped on purpose: this call makes the writer remember the screen that the next
  // frames are compared with.
  writer.Frame(screen);
  EXPECT_EQ(writer.Frame(screen), "");

  // Column 6, row 2 counted from zero becomes row 3, column 7 in the cursor sequence, which puts
  // the row first.
  screen.Text(6, 2, "x", kWhite, kBlack);
  const std::string out = writer.Frame(screen);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[3;7H", 0), 0u);  // 1-based row and column
  EXPECT_NE(out.find('x'), std::string::npos);
  EXPECT_EQ(out.find("sine"), std::string::npos);
}

// A null pointer stands for a variable that is not set. An empty colorterm leaves the choice to
// the terminal's name, and no_color set to "1" wins even over "truecolor".
TEST(TerminalWriter, ColourModeFollowsWhatTheTerminalAnnounces) {
  struct Case {
    const char *colorterm, *term, *no_color;
    ColourMode mode;
  };
  for (const Case &c : {Case{"truecolor", "xterm-256color", nullptr, ColourMode::kTrueColour},
                        Case{"24bit", "screen", nullptr, ColourMode::kTrueColour},
                        Case{nullptr, "xterm-direct", nullptr, ColourMode::kTrueColour},
                        Case{nullptr, "xterm-256color", nullptr, ColourMode::kPalette256},
                        Case{nullptr, "xterm", nullptr, ColourMode::kPalette256},
                        Case{"", "tmux-256color", nullptr, ColourMode::kPalette256},
                        Case{nullptr, "dumb", nullptr, ColourMode::kNone},
                        Case{nullptr, "vt100", nullptr, ColourMode::kNone},
                        Case{nullptr, nullptr, nullptr, ColourMode::kNone},
                        Case{"truecolor", "xterm", "1", ColourMode::kNone}}) {
    EXPECT_EQ(DetectColourMode(c.colorterm, c.term, c.no_color), c.mode)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
}

// A vt100 qualifies although it gets no colour above: the panel can be drawn without it.
TEST(TerminalWriter, OnlyATerminalWithCapabilitiesTakesThePanel) {
  EXPECT_FALSE(TerminalTakesPanel(nullptr));
  EXPECT_FALSE(TerminalTakesPanel(""));
  EXPECT_FALSE(TerminalTakesPanel("dumb"));
  EXPECT_TRUE(TerminalTakesPanel("vt100"));
  EXPECT_TRUE(TerminalTakesPanel("xterm-256color"));
}

// Cube entries are 16 + 36r + 6g + b with steps 0 to 5 for the levels 0, 95, 135, 175, 215 and
// 255, so pure red is 16 + 36 * 5 = 196. Greys start at 232 with level 8 and rise by 10, so 234 is
// level 28, nearer to (22, 24, 28) than level 18.
TEST(TerminalWriter, PaletteColoursAreTheNearestOfCubeAndGreys) {
  EXPECT_EQ(Palette256(Rgb{0, 0, 0}), 16);
  EXPECT_EQ(Palette256(Rgb{255, 255, 255}), 231);
  EXPECT_EQ(Palette256(Rgb{255, 0, 0}), 196);
  EXPECT_EQ(Palette256(Rgb{22, 24, 28}), 234);  // the panel's background: a dark grey
  EXPECT_EQ(Palette256(Rgb{95, 135, 175}), 16 + 36 * 1 + 6 * 2 + 3);
}

TEST(TerminalWriter, FallsBackToThePaletteOrToNoColourAtAll) {
  CellScreen screen(2, 1, kBlack);
  screen.PixelPair(0, 0, Rgb{255, 0, 0}, Rgb{255, 255, 255});
  const std::string palette = TerminalWriter(ColourMode::kPalette256).Frame(screen);
  EXPECT_NE(palette.find("\x1b[38;5;196m\x1b[48;5;231m\u2580"), std::string::npos);
  // True colour sequences carry ";2;" after the 38 or 48, so its absence shows that just palette
  // indices were sent.
  EXPECT_EQ(palette.find(";2;"), std::string::npos);

  TerminalWriter plain(ColourMode::kNone);
  const std::string none = plain.Frame(screen);
  EXPECT_EQ(none.find("8;5;"), std::string::npos);
  EXPECT_EQ(none.find("8;2;"), std::string::npos);
  EXPECT_EQ(none.find("m"), std::string::npos);  // no colour or attribute sequence at all
  // A colour that changes alone sends nothing without colour.
  screen.at(1, 0).fg = Rgb{1, 2, 3};
  // The glyph is unchanged, so without colour the terminal would look the same.
  EXPECT_EQ(plain.Frame(screen), "");
}

TEST(TerminalWriter, ResizeOrInvalidateRedrawsEverything) {
  TerminalWriter writer;
  CellScreen small(4, 2, kBlack);
  writer.Frame(small);
  // One column more makes the remembered frame useless for comparison, hence the clear.
  EXPECT_NE(writer.Frame(CellScreen(5, 2, kBlack)).find("\x1b[2J"), std::string::npos);
  // The next screen has the same size and content as the last, so only this call can cause the
  // redraw.
  writer.Invalidate();
  EXPECT_NE(writer.Frame(CellScreen(5, 2, kBlack)).find("\x1b[2J"), std::string::npos);
}

TEST(CellScreen, TextOutsideTheGridIsDroppedAndControlsShowAsDots) {
  CellScreen screen(6, 1, kBlack);
  // Starting at column -2, "a" and "b" fall off the left edge, "c" lands in column 0, the tab
  // shows as a dot, and "h" would be column 6, past the right edge.
  screen.Text(-2, 0, "abc\tdefgh", kWhite, kBlack);
  screen.Text(0, 5, "zzz", kWhite, kBlack);
  EXPECT_EQ(screen.PlainText(), "c.defg\n");
}

}  // namespace
}  // namespace corvane::bench
