// The front panel's layout: the display at true colours and in proportion, the live panel.
#include "bench/front_panel_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::bench {
namespace {

constexpr int kRoomyColumns = kPanelPixels + kSidePanelWidth + 4;
constexpr int kRoomyRows = kPanelPixels / 2 + 3;

FrontPanelView ViewWithPattern() {
  FrontPanelView view;
  view.display.resize(kPanelPixels * kPanelPixels);
  for (int y = 0; y < kPanelPixels; ++y) {
    for (int x = 0; x < kPanelPixels; ++x) {
      view.display[y * kPanelPixels + x] = {static_cast<std::uint8_t>(x),
                                            static_cast<std::uint8_t>(y), 7};
    }
  }
  view.waveform = "square";
  view.square_path = true;
  view.duty_cycle = 0.375;
  view.dac0_code = 0x600;
  view.counter_hz = 1000;
  view.rows[0] = "    square      ";
  view.digits = "0001000";
  view.held = sim::Button::kSet;
  view.virtual_seconds = 12.5;
  view.speed = 10;
  view.achieved = 0.25;
  return view;
}

TEST(FrontPanel, EveryDisplayPixelPairBecomesOneHalfBlockAtFullSize) {
  const CellScreen screen = ComposeFrontPanel(ViewWithPattern(), kRoomyColumns, kRoomyRows);
  for (int y = 0; y < kPanelPixels; y += 2) {
    for (int x = 0; x < kPanelPixels; x += 13) {
      const Cell &cell = screen.at(1 + x, 1 + y / 2);
      ASSERT_EQ(cell.glyph, kUpperHalf);
      EXPECT_TRUE(cell.fg == (Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7}));
      EXPECT_TRUE(cell.bg ==
                  (Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y + 1), 7}));
    }
  }
}

TEST(FrontPanel, SmallTerminalShrinksTheDisplayInProportion) {
  const int side = DisplaySideFor(200, 30);
  EXPECT_EQ(side, 2 * (30 - 2));                                  // the height limits it
  EXPECT_EQ(DisplaySideFor(100, 80), 100 - kSidePanelWidth - 3);  // here the width
  const CellScreen screen = ComposeFrontPanel(ViewWithPattern(), 200, 30);
  // Square on the glass: `side` columns wide, side / 2 rows of pixel pairs tall.
  EXPECT_EQ(screen.at(side, side / 2).glyph, kUpperHalf);
  EXPECT_NE(screen.at(side + 1, 1).glyph, kUpperHalf);
  // The far corner averages the display's far corner.
  EXPECT_GT(screen.at(side, side / 2).bg.r, 120);
}

TEST(FrontPanel, LivePanelListsKeysOutputAndScreenText) {
  const std::string text =
      ComposeFrontPanel(ViewWithPattern(), kRoomyColumns, kRoomyRows).PlainText();
  for (const char *expected :
       {"arrows Up Down Left Right", "Enter Set", "m Mode", "s Sweep", "c Cal", "q quit",
        "f fast-forward", "held       set", "waveform   square", "counter    1.0000 kHz",
        "path       square (comparator)", "DAC0 0x600 (1536 of 4095)", "duty cycle 37.5 %",
        "sweep      stopped", "time       12.500 s   10x  (cannot keep up: 0.25x)",
        "1 |    square      |", "digits     0001000"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(FrontPanel, ScopeDrawsTheSquaresEdgesAsFullHeightLines) {
  FrontPanelView view = ViewWithPattern();
  const int samples = kScopeColumns * kScopeOversample + 1;
  for (int i = 0; i < samples; ++i) view.scope.push_back((i / 40) % 2 ? 2.5 : -2.5);
  const CellScreen screen = ComposeFrontPanel(view, kRoomyColumns, kRoomyRows);
  // Find the trace's rows: the column holding the first edge is full from top to bottom.
  const int left = kPanelPixels + 3;
  int full_rows = 0, edge_column = 40 / kScopeOversample - 1;
  for (int row = 0; row < screen.rows(); ++row) {
    if (screen.at(left + edge_column, row).glyph == kFullBlock) ++full_rows;
  }
  EXPECT_EQ(full_rows, kScopeRows);
  // Away from the edges the trace is one thin line.
  int marked = 0;
  for (int row = 0; row < screen.rows(); ++row) {
    const std::string &g = screen.at(left + 2, row).glyph;
    if (g == kUpperHalf || g == kLowerHalf) ++marked;
  }
  EXPECT_EQ(marked, 1);
}

}  // namespace
}  // namespace corvane::bench
