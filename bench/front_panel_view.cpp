#include "bench/front_panel_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane::bench {

namespace {

constexpr Rgb kBackground{22, 24, 28};
constexpr Rgb kLabel{140, 146, 156};
constexpr Rgb kValue{235, 235, 235};
constexpr Rgb kHeading{240, 176, 64};
constexpr Rgb kHeld{255, 96, 96};
constexpr Rgb kTrace{80, 240, 120};
constexpr Rgb kScopeGrid{12, 30, 18};
constexpr Rgb kBezel{60, 64, 72};

std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FrequencyText(double hz) {
  if (hz >= 1e6) return Format("%.6f MHz", hz / 1e6);
  if (hz >= 1e3) return Format("%.4f kHz", hz / 1e3);
  return Format("%.3f Hz", hz);
}

std::string SpanText(double seconds) {
  if (seconds >= 1) return Format("%.2f s", seconds);
  if (seconds >= 1e-3) return Format("%.2f ms", seconds * 1e3);
  return Format("%.2f us", seconds * 1e6);
}

// Box average of the display over the cells of a smaller square.
Rgb Sample(const std::vector<Rgb> &display, int side, int x, int y) {
  if (side >= kPanelPixels) return display[static_cast<std::size_t>(y) * kPanelPixels + x];
  const int x0 = x * kPanelPixels / side, x1 = std::max(x0 + 1, (x + 1) * kPanelPixels / side);
  const int y0 = y * kPanelPixels / side, y1 = std::max(y0 + 1, (y + 1) * kPanelPixels / side);
  unsigned r = 0, g = 0, b = 0, n = 0;
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      const Rgb c = display[static_cast<std::size_t>(yy) * kPanelPixels + xx];
      r += c.r, g += c.g, b += c.b, ++n;
    }
  }
  return {static_cast<std::uint8_t>(r / n), static_cast<std::uint8_t>(g / n),
          static_cast<std::uint8_t>(b / n)};
}

void DrawDisplay(CellScreen &screen, const FrontPanelView &view, int side) {
  const int left = 1, top = 1;
  const int cell_rows = (side + 1) / 2;
  // A frame around the glass, as the unit's bezel.
  for (int c = left - 1; c <= left + side; ++c) {
    screen.Text(c, top - 1, " ", kValue, kBezel);
    screen.Text(c, top + cell_rows, " ", kValue, kBezel);
  }
  for (int r = top; r < top + cell_rows; ++r) {
    screen.Text(left - 1, r, " ", kValue, kBezel);
    screen.Text(left + side, r, " ", kValue, kBezel);
  }
  const bool have_pixels =
      view.display.size() == static_cast<std::size_t>(kPanelPixels) * kPanelPixels;
  for (int r = 0; r < cell_rows; ++r) {
    for (int x = 0; x < side; ++x) {
      const Rgb upper = have_pixels ? Sample(view.display, side, x, 2 * r) : Rgb{0, 0, 0};
      const Rgb lower = have_pixels && 2 * r + 1 < side
                            ? Sample(view.display, side, x, 2 * r + 1)
                            : (2 * r + 1 < side ? Rgb{0, 0, 0} : kBezel);
      screen.PixelPair(left + x, top + r, upper, lower);
    }
  }
}

class SidePanel {
 public:
  SidePanel(CellScreen &screen, int column) : screen_(screen), column_(column) {}

  void Heading(const std::string &text) {
    ++row_;
    screen_.Text(column_, row_++, text, kHeading, kBackground);
  }
  void Line(const std::string &label, const std::string &value, Rgb colour = kValue) {
    screen_.Text(column_, row_, label, kLabel, kBackground);
    screen_.Text(column_ + 11, row_++, value, colour, kBackground);
  }
  void Plain(const std::string &text, Rgb colour = kLabel) {
    screen_.Text(column_, row_++, text, colour, kBackground);
  }

  void Scope(const std::vector<double> &samples) {
    const int levels = 2 * kScopeRows;
    double low = 0, high = 0;
    if (!samples.empty()) {
      low = *std::min_element(samples.begin(), samples.end());
      high = *std::max_element(samples.begin(), samples.end());
    }
    const double peak_low = low, peak_high = high;
    // Never magnify less than 0.2 V into the full height: a flat output stays a flat line.
    const double middle = (low + high) / 2;
    const double range = std::max(high - low, 0.2);
    low = middle - range / 2;
    const auto level = [&](double v) {
      const int l = static_cast<int>(std::lround((v - low) / range * (levels - 1)));
      return std::clamp(levels - 1 - l, 0, levels - 1);  // 0 at the top
    };
    for (int r = 0; r < kScopeRows; ++r) {
      for (int c = 0; c < kScopeColumns; ++c) {
        screen_.Text(column_ + c, row_ + r, " ", kTrace, kScopeGrid);
      }
    }
    const int columns = static_cast<int>(samples.size()) / kScopeOversample;
    for (int c = 0; c < std::min(columns, kScopeColumns); ++c) {
      int top = levels, bottom = -1;
      for (int k = 0; k <= kScopeOversample; ++k) {
        // One sample past the column joins it to the next, so that edges draw as lines.
        const std::size_t i = static_cast<std::size_t>(c * kScopeOversample + k);
        if (i >= samples.size()) break;
        const int l = level(samples[i]);
        top = std::min(top, l);
        bottom = std::max(bottom, l);
      }
      for (int r = 0; r < kScopeRows; ++r) {
        const bool upper = 2 * r >= top && 2 * r <= bottom;
        const bool lower = 2 * r + 1 >= top && 2 * r + 1 <= bottom;
        if (!upper && !lower) continue;
        Cell &cell = screen_.at(column_ + c, row_ + r);
        cell.glyph = std::string(upper && lower ? kFullBlock : upper ? kUpperHalf : kLowerHalf);
      }
    }
    row_ += kScopeRows;
    Plain(Format("%+.2f V max   ", peak_high) + Format("%+.2f V min", peak_low));
  }

 private:
  CellScreen &screen_;
  int column_;
  int row_ = 0;
};

}  // namespace

int DisplaySideFor(int columns, int rows) {
  const int width = columns - kSidePanelWidth - 3;
  const int height = 2 * (rows - 2);
  return std::clamp(std::min(width, height), 0, kPanelPixels);
}

CellScreen ComposeFrontPanel(const FrontPanelView &view, int columns, int rows) {
  CellScreen screen(columns, rows, kBackground);
  const int side = DisplaySideFor(columns, rows);
  if (side > 0) DrawDisplay(screen, view, side);

  SidePanel panel(screen, side > 0 ? side + 3 : 1);
  panel.Plain("CORVANE  DDS function generator", kHeading);
  panel.Line("engine", view.engine);
  panel.Line("build", view.build);
  std::string time = Format("%.3f s", view.virtual_seconds) + "   " +
                     Format(view.speed == std::floor(view.speed) ? "%.0fx" : "%.2fx", view.speed);
  if (view.achieved) time += Format("  (cannot keep up: %.2fx)", *view.achieved);
  panel.Line("time", time);

  panel.Heading("KEYS");
  panel.Plain("arrows Up Down Left Right   Enter Set");
  panel.Plain("m Mode   s Sweep   c Cal");
  panel.Plain("f fast-forward 10x   q quit");
  panel.Line("held", view.held ? std::string(sim::ButtonName(*view.held)) : "-",
             view.held ? kHeld : kValue);

  panel.Heading("OUTPUT");
  panel.Line("waveform", view.waveform);
  panel.Line("counter", FrequencyText(view.counter_hz));
  panel.Line("path", view.square_path ? "square (comparator)" : "direct DDS");
  char dac[48];
  std::snprintf(dac, sizeof dac, "DAC0 0x%03X (%u of 4095)", view.dac0_code, view.dac0_code);
  panel.Line("threshold", dac);
  panel.Line("duty cycle", view.square_path ? Format("%.1f %%", view.duty_cycle * 100) : "-");
  panel.Line("sweep", view.sweep_running ? "running (Timer2)" : "stopped");

  panel.Heading("SCOPE  " + SpanText(view.scope_seconds));
  panel.Scope(view.scope);

  panel.Heading("SCREEN TEXT");
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    panel.Plain(std::to_string(i + 1) + " |" + view.rows[i] + "|", kValue);
  }
  panel.Line("digits", view.digits);
  if (!view.note.empty()) {
    panel.Plain("");
    panel.Plain(view.note);
  }
  return screen;
}

}  // namespace corvane::bench
