#include "bench/front_panel_view.h"

#include <algorithm>
#include <array>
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

constexpr int kLabelWidth = 11;
// Narrower than this, the screen text's rows ("8 |" and 16 cells and "|") and the keys no
// longer fit beside their labels.
constexpr int kNarrowestPanel = 30;
constexpr int kWidestPanel = 64;
// The whole fractions of the display's size it is drawn at: each terminal pixel stands for a
// square of 1, 2, 3 or 4 panel pixels.
constexpr int kDisplaySides[] = {kPanelPixels, kPanelPixels / 2, kPanelPixels / 3,
                                 kPanelPixels / 4};
// Without colour the display is its text: 8 rows of 16 cells in a frame.
constexpr int kTextDisplayColumns = 18;
constexpr int kTextDisplayRows = 10;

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

int CellRows(int side) { return (side + 1) / 2; }

// The colour the display shows most: its background, against which text is ink.
Rgb Background(const std::vector<Rgb> &display) {
  std::vector<std::uint32_t> colours;
  colours.reserve(display.size());
  for (const Rgb c : display) colours.push_back(c.r << 16 | c.g << 8 | c.b);
  std::sort(colours.begin(), colours.end());
  std::uint32_t best = 0;
  std::size_t most = 0;
  for (std::size_t i = 0, j; i < colours.size(); i = j) {
    for (j = i; j < colours.size() && colours[j] == colours[i];) ++j;
    if (j - i > most) best = colours[i], most = j - i;
  }
  return {static_cast<std::uint8_t>(best >> 16), static_cast<std::uint8_t>(best >> 8),
          static_cast<std::uint8_t>(best)};
}

// One pixel of the display drawn `scale` times smaller: the square of panel pixels it stands
// for shows its ink (the colour most common in it but the background) when it holds any, so
// that one-pixel strokes stay strokes instead of fading into a grey blur.
Rgb Sample(const std::vector<Rgb> &display, Rgb background, int scale, int x, int y) {
  std::array<std::pair<Rgb, int>, 16> seen{};
  int kinds = 0;
  for (int yy = y * scale; yy < (y + 1) * scale; ++yy) {
    for (int xx = x * scale; xx < (x + 1) * scale; ++xx) {
      const Rgb c = display[static_cast<std::size_t>(yy) * kPanelPixels + xx];
      if (c == background) continue;
      int k = 0;
      while (k < kinds && seen[k].first != c) ++k;
      if (k == kinds) seen[kinds++] = {c, 0};
      ++seen[k].second;
    }
  }
  if (kinds == 0) return background;
  return std::max_element(seen.begin(), seen.begin() + kinds,
                          [](const auto &a, const auto &b) { return a.second < b.second; })
      ->first;
}

void DrawDisplay(CellScreen &screen, const FrontPanelView &view, int side) {
  const int left = 1, top = 1;
  const int cell_rows = CellRows(side);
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
  const int scale = kPanelPixels / side;
  const Rgb background = have_pixels && scale > 1 ? Background(view.display) : Rgb{0, 0, 0};
  const auto pixel = [&](int x, int y) {
    if (y >= side) return kBezel;
    if (!have_pixels) return Rgb{0, 0, 0};
    if (scale == 1) return view.display[static_cast<std::size_t>(y) * kPanelPixels + x];
    return Sample(view.display, background, scale, x, y);
  };
  for (int r = 0; r < cell_rows; ++r) {
    for (int x = 0; x < side; ++x) {
      screen.PixelPair(left + x, top + r, pixel(x, 2 * r), pixel(x, 2 * r + 1));
    }
  }
}

// Without colour: the screen reader's rows in a frame, where the display would be.
void DrawTextDisplay(CellScreen &screen, const FrontPanelView &view) {
  const std::string edge = "+" + std::string(16, '-') + "+";
  screen.Text(0, 0, edge, kValue, kBackground);
  for (int i = 0; i < 8; ++i) {
    screen.Text(0, 1 + i, "|" + view.rows[static_cast<std::size_t>(i)] + "|", kValue, kBackground);
  }
  screen.Text(0, 9, edge, kValue, kBackground);
}

// One line of the live panel: a label and its value, or a plain text.
struct Line {
  std::string label;
  std::string value;
  Rgb colour = kValue;
  bool plain = false;
};

Line Plain(std::string text, Rgb colour = kLabel) { return {std::move(text), "", colour, true}; }

// A part of the live panel. Parts are left out from the least important up when the rows
// run short; lower `importance` numbers stay longest.
struct Part {
  int importance;
  std::string heading;  // empty: continues the part before it
  std::vector<Line> lines;
  bool scope = false;  // the oscilloscope: kScopeRows rows and a line of figures
};

// The keys, flowed into lines of at most `width` characters.
std::vector<Line> KeyLines(const FrontPanelView &view, int width) {
  const char *const items[] = {"arrows Up Down Left Right",
                               "Enter Set",
                               "m Mode",
                               "s Sweep",
                               "c Cal",
                               "p probe off/0/5/12 V",
                               "v type volts",
                               "[ ] MCLK -/+ 10 ppm",
                               "f fast-forward 10x",
                               "w snapshot",
                               ": console",
                               "q quit"};
  std::vector<Line> lines;
  if (view.probe_entry) {
    lines.push_back(Plain("probe volts: " + *view.probe_entry + "_", kHeld));
    lines.push_back(Plain("Enter sets it, Esc cancels"));
  }
  if (view.console_entry) {
    // The end of a long line, where the typing is.
    std::string shown = ": " + *view.console_entry + "_";
    if (static_cast<int>(shown.size()) > width)
      shown = "..." + shown.substr(shown.size() - width + 3);
    lines.push_back(Plain(shown, kHeld));
    lines.push_back(Plain("a scenario line: Enter runs it, Esc cancels"));
  }
  std::string line;
  for (const char *item : items) {
    const std::string text = item;
    if (!line.empty() && static_cast<int>(line.size() + 3 + text.size()) > width) {
      lines.push_back(Plain(line));
      line.clear();
    }
    line += (line.empty() ? "" : "   ") + text;
  }
  if (!line.empty()) lines.push_back(Plain(line));
  lines.push_back({"held", view.held ? std::string(sim::ButtonName(*view.held)) : "-",
                   view.held ? kHeld : kValue});
  return lines;
}

// Short enough for the narrowest panel, where a value has 19 columns.
std::string ProbeText(const std::optional<double> &probe) {
  return probe ? Format("%+.2f V on input", *probe) : "off (input=output)";
}

std::vector<Part> Parts(const FrontPanelView &view, int width, bool pixels) {
  std::vector<Part> parts;
  std::string time = Format("%.3f s", view.virtual_seconds) + "   " +
                     Format(view.speed == std::floor(view.speed) ? "%.0fx" : "%.2fx", view.speed);
  if (view.achieved) time += Format("  (cannot keep up: %.2fx)", *view.achieved);
  parts.push_back({6, "", {Plain("CORVANE  DDS function generator", kHeading)}});
  parts.push_back({7, "", {{"engine", view.engine}, {"build", view.build}}});
  Part always{0, "", {{"time", time}}};
  // The one figure the user must read off to attach a debugger: kept whole at every size.
  if (!view.gdb.empty()) always.lines.push_back({"gdb", view.gdb});
  parts.push_back(std::move(always));
  parts.push_back({1, "KEYS", KeyLines(view, width)});
  if (!view.console_answer.empty()) {
    // The answer to the last console line, its first lines (the runner's report of a failed
    // expectation takes three).
    Part answer{1, "", {}};
    std::size_t from = 0;
    while (from <= view.console_answer.size() && answer.lines.size() < 3) {
      const std::size_t end = view.console_answer.find('\n', from);
      answer.lines.push_back(Plain("= " + view.console_answer.substr(from, end - from), kValue));
      if (end == std::string::npos) break;
      from = end + 1;
    }
    parts.push_back(std::move(answer));
  }

  char dac[48];
  std::snprintf(dac, sizeof dac, "DAC0 0x%03X (%u of 4095)", view.dac0_code, view.dac0_code);
  // The generator's output, and apart from it what the probe holds the measuring input at
  // (which the readout then reads): the probe does not change what the generator makes.
  parts.push_back({2,
                   "OUTPUT",
                   {{"waveform", view.waveform},
                    {"counter", FrequencyText(view.counter_hz)},
                    {"probe", ProbeText(view.probe)}}});
  parts.push_back(
      {4,
       "",
       {{"path", view.square_path ? "square (comparator)" : "direct DDS"},
        {"threshold", dac},
        {"duty cycle", view.square_path ? Format("%.1f %%", view.duty_cycle * 100) : "-"},
        {"sweep", view.sweep_running ? "running (Timer2)" : "stopped"},
        {"mclk",
         Format("%.6f MHz", view.mclk_hz / 1e6) + Format("  %+.0f ppm", view.mclk_offset_ppm)}}});
  parts.push_back({5, "SCOPE  " + SpanText(view.scope_seconds), {}, true});

  Part screen{0, pixels ? "SCREEN TEXT" : "", {}};
  if (pixels) {
    for (std::size_t i = 0; i < view.rows.size(); ++i) {
      screen.lines.push_back(Plain(std::to_string(i + 1) + " |" + view.rows[i] + "|", kValue));
    }
  }
  screen.lines.push_back({"digits", view.digits});
  parts.push_back(std::move(screen));
  if (!view.note.empty()) parts.push_back({8, "", {Plain(view.note)}});
  return parts;
}

int Height(const Part &part, bool gaps) {
  const int heading = part.heading.empty() ? 0 : (gaps ? 2 : 1);
  return heading + static_cast<int>(part.lines.size()) + (part.scope ? kScopeRows + 1 : 0);
}

// The parts that fit in `rows`: as many as fit, the least important left out first, with a
// blank line before each heading while there is room for it. Empty when even the most
// important parts do not fit.
std::vector<const Part *> Fitting(const std::vector<Part> &parts, int rows, bool *gaps) {
  for (int most = 8; most >= 0; --most) {
    for (const bool with_gaps : {true, false}) {
      std::vector<const Part *> chosen;
      int height = 0;
      for (const Part &p : parts) {
        if (p.importance > most) continue;
        chosen.push_back(&p);
        height += Height(p, with_gaps);
      }
      if (height <= rows) {
        *gaps = with_gaps;
        return chosen;
      }
    }
  }
  return {};
}

class PanelWriter {
 public:
  PanelWriter(CellScreen &screen, int column, int row, int width)
      : screen_(screen), column_(column), row_(row), width_(width) {}

  void Heading(const std::string &text, bool gap) {
    if (gap) ++row_;
    Text(0, text, kHeading, kBackground);
    ++row_;
  }
  void Put(const Line &line) {
    if (line.plain) {
      Text(0, line.label, line.colour, kBackground);
    } else {
      Text(0, line.label, kLabel, kBackground);
      Text(kLabelWidth, line.value, line.colour, kBackground);
    }
    ++row_;
  }

  void Scope(const std::vector<double> &samples) {
    const int columns = std::min(kScopeColumns, width_ - 2);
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
      for (int c = 0; c < columns; ++c) {
        screen_.Text(column_ + c, row_ + r, " ", kTrace, kScopeGrid);
      }
    }
    // Each column takes its share of the samples and the first of the next one, which joins
    // it to the next column, so that edges draw as lines.
    const std::size_t spans = samples.empty() ? 0 : samples.size() - 1;
    for (int c = 0; c < columns && spans > 0; ++c) {
      const std::size_t first = spans * static_cast<std::size_t>(c) / columns;
      const std::size_t last = spans * static_cast<std::size_t>(c + 1) / columns;
      int top = levels, bottom = -1;
      for (std::size_t i = first; i <= last; ++i) {
        const int l = level(samples[i]);
        top = std::min(top, l);
        bottom = std::max(bottom, l);
      }
      for (int r = 0; r < kScopeRows; ++r) {
        const bool upper = 2 * r >= top && 2 * r <= bottom;
        const bool lower = 2 * r + 1 >= top && 2 * r + 1 <= bottom;
        if ((!upper && !lower) || !screen_.contains(column_ + c, row_ + r)) continue;
        Cell &cell = screen_.at(column_ + c, row_ + r);
        cell.glyph = std::string(upper && lower ? kFullBlock : upper ? kUpperHalf : kLowerHalf);
      }
    }
    row_ += kScopeRows;
    Put(Plain(Format("%+.2f V max   ", peak_high) + Format("%+.2f V min", peak_low)));
  }

 private:
  // Text cut at the panel's right edge, so that nothing runs into a neighbour.
  void Text(int offset, const std::string &text, Rgb fg, Rgb bg) {
    const int room = width_ - offset;
    if (room <= 0) return;
    screen_.Text(column_ + offset, row_, std::string_view(text).substr(0, room), fg, bg);
  }

  CellScreen &screen_;
  int column_;
  int row_;
  int width_;
};

bool PanelFits(int width, int rows, bool pixels) {
  if (width < kNarrowestPanel) return false;
  bool gaps = false;
  // With room for the GDB server's line, whether or not there is one: the same layout
  // either way.
  FrontPanelView widest;
  widest.gdb = "127.0.0.1:65535";
  return !Fitting(Parts(widest, width, pixels), rows, &gaps).empty();
}

void DrawTooSmall(CellScreen &screen, int columns, int rows) {
  char size[64];
  std::snprintf(size, sizeof size, "The terminal is %d x %d.", columns, rows);
  char need[64];
  std::snprintf(need, sizeof need, "The front panel needs at least %d x %d.", kMinimumColumns,
                kMinimumRows);
  const std::string lines[] = {size, need, "Make the window larger, or press q to quit."};
  const int top = std::max(0, rows / 2 - 1);
  for (int i = 0; i < 3; ++i) {
    const int width = static_cast<int>(lines[i].size());
    screen.Text(std::max(0, (columns - width) / 2), top + i, lines[i], i == 0 ? kHeading : kValue,
                kBackground);
  }
}

}  // namespace

PanelLayout LayoutFor(int columns, int rows, bool pixels) {
  PanelLayout best;
  if (columns < kMinimumColumns || rows < kMinimumRows) return best;
  if (!pixels) {
    best.kind = PanelLayout::Kind::kBeside;
    best.panel_column = kTextDisplayColumns + 2;
    best.panel_width = std::min(columns - best.panel_column, kWidestPanel);
    best.panel_rows = rows;
    if (!PanelFits(best.panel_width, best.panel_rows, pixels))
      best.kind = PanelLayout::Kind::kTooSmall;
    return best;
  }
  for (const int side : kDisplaySides) {
    // Beside: bezel, glass, bezel, a blank column, the panel.
    PanelLayout beside;
    beside.kind = PanelLayout::Kind::kBeside;
    beside.side = side;
    beside.panel_column = side + 3;
    beside.panel_width = std::min(columns - beside.panel_column, kWidestPanel);
    beside.panel_rows = rows;
    if (CellRows(side) + 2 <= rows && PanelFits(beside.panel_width, rows, pixels)) return beside;
    // Below: the display on top, the panel under it across the terminal.
    PanelLayout below;
    below.kind = PanelLayout::Kind::kBelow;
    below.side = side;
    below.panel_row = CellRows(side) + 3;
    below.panel_column = 1;  // in line with the glass
    below.panel_width = std::min(columns - 1, kWidestPanel);
    below.panel_rows = rows - below.panel_row;
    if (side + 2 <= columns && PanelFits(below.panel_width, below.panel_rows, pixels)) {
      return below;
    }
  }
  return best;
}

CellScreen ComposeFrontPanel(const FrontPanelView &view, int columns, int rows, bool pixels) {
  CellScreen screen(columns, rows, kBackground);
  const PanelLayout layout = LayoutFor(columns, rows, pixels);
  if (layout.kind == PanelLayout::Kind::kTooSmall) {
    DrawTooSmall(screen, columns, rows);
    return screen;
  }
  if (pixels) {
    DrawDisplay(screen, view, layout.side);
  } else {
    DrawTextDisplay(screen, view);
  }
  const std::vector<Part> parts = Parts(view, layout.panel_width, pixels);
  bool gaps = false;
  PanelWriter writer(screen, layout.panel_column, layout.panel_row, layout.panel_width);
  bool first = true;
  for (const Part *part : Fitting(parts, layout.panel_rows, &gaps)) {
    if (!part->heading.empty()) writer.Heading(part->heading, gaps && !first);
    for (const Line &line : part->lines) writer.Put(line);
    if (part->scope) writer.Scope(view.scope);
    first = false;
  }
  return screen;
}

}  // namespace corvane::bench
