// Frames to escape sequences: only what changed is sent again.
#include "bench/terminal_writer.h"

#include <gtest/gtest.h>

namespace corvane::bench {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

TEST(TerminalWriter, FirstFrameClearsAndDrawsEveryCellInTrueColour) {
  CellScreen screen(3, 2, kBlack);
  screen.PixelPair(1, 1, Rgb{255, 0, 16}, Rgb{1, 2, 3});
  TerminalWriter writer;
  const std::string out = writer.Frame(screen);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[38;2;255;0;16m\x1b[48;2;1;2;3m\u2580"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");
}

TEST(TerminalWriter, LaterFramesSendOnlyTheChangedCells) {
  CellScreen screen(10, 4, kBlack);
  screen.Text(0, 0, "sine", kWhite, kBlack);
  TerminalWriter writer;
  writer.Frame(screen);
  EXPECT_EQ(writer.Frame(screen), "");

  screen.Text(6, 2, "x", kWhite, kBlack);
  const std::string out = writer.Frame(screen);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[3;7H", 0), 0u);  // 1-based row and column
  EXPECT_NE(out.find('x'), std::string::npos);
  EXPECT_EQ(out.find("sine"), std::string::npos);
}

TEST(TerminalWriter, ResizeOrInvalidateRedrawsEverything) {
  TerminalWriter writer;
  CellScreen small(4, 2, kBlack);
  writer.Frame(small);
  EXPECT_NE(writer.Frame(CellScreen(5, 2, kBlack)).find("\x1b[2J"), std::string::npos);
  writer.Invalidate();
  EXPECT_NE(writer.Frame(CellScreen(5, 2, kBlack)).find("\x1b[2J"), std::string::npos);
}

TEST(CellScreen, TextOutsideTheGridIsDroppedAndControlsShowAsDots) {
  CellScreen screen(6, 1, kBlack);
  screen.Text(-2, 0, "abc\tdefgh", kWhite, kBlack);
  screen.Text(0, 5, "zzz", kWhite, kBlack);
  EXPECT_EQ(screen.PlainText(), "c.defg\n");
}

}  // namespace
}  // namespace corvane::bench
