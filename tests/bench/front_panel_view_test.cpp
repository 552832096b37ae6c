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
  view.probe = 12;
  view.mclk_hz = 75e6;
  view.mclk_offset_ppm = 20;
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

// The sizes users have: the display at a whole fraction of its size, the panel beside it or
// below it.
TEST(FrontPanel, LayoutFitsEveryCommonTerminal) {
  using Kind = PanelLayout::Kind;
  struct Size {
    int columns, rows;
    Kind kind;
    int side;
  };
  for (const Size &s : {Size{80, 24, Kind::kBeside, 44}, Size{80, 30, Kind::kBeside, 44},
                        Size{100, 30, Kind::kBeside, 44}, Size{120, 40, Kind::kBeside, 66},
                        Size{200, 70, Kind::kBeside, 132}, Size{190, 68, Kind::kBeside, 132},
                        Size{80, 70, Kind::kBelow, 66}, Size{79, 40, Kind::kTooSmall, 0},
                        Size{120, 23, Kind::kTooSmall, 0}}) {
    const PanelLayout layout = LayoutFor(s.columns, s.rows);
    EXPECT_EQ(layout.kind, s.kind) << s.columns << " x " << s.rows;
    EXPECT_EQ(layout.side, s.side) << s.columns << " x " << s.rows;
  }
}

// Every size from far too small to large, as a resize passes through them: nothing is drawn
// outside the terminal (the sanitizers watch), the screen text, the GDB server's address and
// the probe are whole wherever the panel lays out, and a message says so where it cannot.
TEST(FrontPanel, EverySizeDrawsInsideItsScreenAndKeepsTheScreenTextWhole) {
  FrontPanelView view = ViewWithPattern();
  view.gdb = "127.0.0.1:44567";
  const int samples = kScopeColumns * kScopeOversample + 1;
  for (int i = 0; i < samples; ++i) view.scope.push_back(i % 7);
  for (int i = 0; i < 8; ++i) view.rows[i] = "row " + std::to_string(i + 1) + " of sixteen";
  view.note = "a note that is longer than the narrowest panel could ever show in one line";
  // Every size near the minimum, where the layouts change; a spread of the others.
  std::vector<int> widths = {0, 1, 2, 5, 10, 20, 30, 40, 44, 50, 60, 70}, heights;
  for (int c = 75; c <= 90; ++c) widths.push_back(c);
  for (int c = 100; c <= 220; c += 15) widths.push_back(c);
  for (int r : {0, 1, 2, 5, 10, 15, 20}) heights.push_back(r);
  for (int r = 21; r <= 36; ++r) heights.push_back(r);
  for (int r = 40; r <= 80; r += 5) heights.push_back(r);
  for (const bool pixels : {true, false}) {
    for (const int columns : widths) {
      for (const int rows : heights) {
        const CellScreen screen = ComposeFrontPanel(view, columns, rows, pixels);
        ASSERT_EQ(screen.columns(), columns);
        ASSERT_EQ(screen.rows(), rows);
        const std::string text = screen.PlainText();
        if (LayoutFor(columns, rows, pixels).kind == PanelLayout::Kind::kTooSmall) {
          if (columns >= 44 && rows >= 3) {
            ASSERT_NE(text.find("needs at least 80 x 24"), std::string::npos)
                << columns << " x " << rows;
          }
          continue;
        }
        for (const std::string &row : view.rows) {
          ASSERT_NE(text.find("|" + row + "|"), std::string::npos)
              << columns << " x " << rows << " pixels " << pixels << "\n"
              << text;
        }
        ASSERT_NE(text.find("digits     0001000"), std::string::npos) << columns << " x " << rows;
        ASSERT_NE(text.find("gdb        127.0.0.1:44567"), std::string::npos)
            << columns << " x " << rows << "\n"
            << text;
        const std::size_t probe = text.find("probe      ");
        if (probe != std::string::npos) {
          ASSERT_EQ(text.compare(probe, 28, "probe      +12.00 V on input"), 0)
              << columns << " x " << rows << "\n"
              << text;
        }
      }
    }
  }
}

// Scaled down, a display of one-pixel strokes keeps them: every terminal pixel takes a colour
// the display has, ink where the square it stands for holds any, never a grey in between.
TEST(FrontPanel, ScaledDisplayKeepsItsStrokesSharp) {
  const Rgb paper{0, 0, 160}, ink{255, 255, 0};
  FrontPanelView view;
  view.display.assign(kPanelPixels * kPanelPixels, paper);
  for (int y = 10; y < 26; ++y) view.display[y * kPanelPixels + 41] = ink;  // a stroke
  const CellScreen screen = ComposeFrontPanel(view, 120, 40);
  ASSERT_EQ(LayoutFor(120, 40).side, 66);
  int inked = 0;
  for (int r = 0; r < 33; ++r) {
    for (int x = 0; x < 66; ++x) {
      const Cell &cell = screen.at(1 + x, 1 + r);
      for (const Rgb c : {cell.fg, cell.bg}) {
        ASSERT_TRUE(c == paper || c == ink) << x << ", " << r;
        inked += c == ink;
      }
    }
  }
  EXPECT_EQ(inked, 8);  // 16 pixels tall, at half the size
  EXPECT_TRUE(screen.at(1 + 20, 1 + 3).fg == ink);
}

TEST(FrontPanel, WithoutColourTheDisplayIsItsTextInAFrame) {
  FrontPanelView view = ViewWithPattern();
  view.rows[3] = "  Measurements  ";
  const CellScreen screen = ComposeFrontPanel(view, 80, 24, false);
  const std::string text = screen.PlainText();
  EXPECT_EQ(text.rfind("+----------------+", 0), 0u) << text;
  EXPECT_NE(text.find("\n|  Measurements  |"), std::string::npos) << text;
  EXPECT_EQ(text.find(kUpperHalf), std::string::npos);
}

TEST(FrontPanel, LivePanelListsKeysOutputAndScreenText) {
  const std::string text =
      ComposeFrontPanel(ViewWithPattern(), kRoomyColumns, kRoomyRows).PlainText();
  for (const char *expected : {"arrows Up Down Left Right",
                               "Enter Set",
                               "m Mode",
                               "s Sweep",
                               "c Cal",
                               "q quit",
                               "f fast-forward",
                               "held       set",
                               "waveform   square",
                               "counter    1.0000 kHz",
                               "path       square (comparator)",
                               "DAC0 0x600 (1536 of 4095)",
                               "duty cycle 37.5 %",
                               "sweep      stopped",
                               "time       12.500 s   10x  (cannot keep up: 0.25x)",
                               "1 |    square      |",
                               "digits     0001000",
                               "p probe off/0/5/12 V",
                               "v type volts",
                               "[ ] MCLK -/+ 10 ppm",
                               "probe      +12.00 V on input",
                               "mclk       75.000000 MHz  +20 ppm"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST(FrontPanel, TypedProbeVoltageShowsInTheKeys) {
  FrontPanelView view = ViewWithPattern();
  view.probe_entry = "-1.5";
  const std::string text = ComposeFrontPanel(view, 80, 24).PlainText();
  EXPECT_NE(text.find("probe volts: -1.5_"), std::string::npos) << text;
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
