#include "sim/host/engine_timing.h"

#include <cstdio>
#include <sstream>

#include "sim/board.h"

namespace corvane::sim {

namespace {

constexpr std::uint32_t kAdcdat = hw::ADCDAT_ADDR;
constexpr std::uint64_t kBlockSamples = 25600;
constexpr int kPanelPixels = 132 * 132;
constexpr Ticks kBootRun = TicksFromMillis(7600);
constexpr Ticks kSetHeld = TicksFromMillis(50);
constexpr Ticks kEditRun = TicksFromMillis(1500);
constexpr std::uint8_t kDigitsFirstPage = 82, kDigitsLastPage = 113;

struct Opcodes {
  std::uint8_t paset, caset, ramwr;
};

Opcodes OpcodesOf(const LcdControllerInfo &controller) {
  return {controller.WithRole(LcdRole::kPageWindow)->opcode,
          controller.WithRole(LcdRole::kColumnWindow)->opcode,
          controller.WithRole(LcdRole::kMemoryWrite)->opcode};
}

double Millis(Ticks t) { return SecondsFromTicks(t) * 1000; }

// The last whole-screen clear in the frames: page window 0..131, column window 0..131,
// memory write, then a white pixel for every pixel. Its duration, or -1.
double LastClearMillis(const BoundedLog<LcdFrame> &frames, Opcodes op) {
  double found = -1;
  const std::size_t n = frames.size();
  const std::size_t needed = 9 + kPanelPixels;
  for (std::size_t i = 0; i + needed <= n; ++i) {
    const auto is = [&](std::size_t k, bool data, std::uint8_t value) {
      return frames[i + k].data == data && frames[i + k].value == value;
    };
    if (!is(0, false, op.paset) || !is(1, true, 0) || !is(2, true, 131) ||
        !is(3, false, op.caset) || !is(4, true, 0) || !is(5, true, 131) ||
        !is(6, false, op.ramwr)) {
      continue;
    }
    std::size_t k = 7;
    while (k < 7 + kPanelPixels && is(k, true, 0xFF)) ++k;
    if (k != 7 + kPanelPixels) continue;
    found = Millis(frames[i + k - 1].when - frames[i].when);
    i += k;
  }
  return found;
}

}  // namespace

std::vector<TimingFigure> MeasureFirmwareTiming(Engine &engine) {
  Board &board = engine.board();
  const Opcodes op = OpcodesOf(board.display().controller());
  std::vector<Ticks> samples;  // the times of the ADC result reads, up to three blocks
  board.set_access_observer([&](const BusAccess &access) {
    if (!access.write && access.address == kAdcdat && samples.size() <= 3 * kBlockSamples) {
      samples.push_back(access.when);
    }
  });

  engine.RunUntil(kBootRun);
  const double boot_end = samples.empty() ? -1 : SecondsFromTicks(samples.front());
  const double clear = LastClearMillis(board.display().frames(), op);
  const double block = samples.size() > 2 * kBlockSamples
                           ? Millis(samples[2 * kBlockSamples] - samples[kBlockSamples])
                           : -1;
  board.set_access_observer(nullptr);

  // The edit: Set held, then released; every blink redraws the digit in a window of its own.
  const std::uint64_t mark = board.display().frames().total();
  board.buttons().Hold({Button::kSet});
  engine.RunFor(kSetHeld);
  board.buttons().ReleaseAll();
  engine.RunFor(kEditRun);
  // The digits' row: the page window of a double-size character on row 3.
  std::vector<Ticks> redraws;
  const BoundedLog<LcdFrame> &frames = board.display().frames();
  for (auto it = frames.Since(mark); it + 2 < frames.end(); ++it) {
    if (!it->data && it->value == op.paset && it[1].data && it[1].value == kDigitsFirstPage &&
        it[2].data && it[2].value == kDigitsLastPage) {
      redraws.push_back(it->when);
    }
  }
  // The first redraw blanks the digit as the edit opens, before its entry wait: the blink
  // proper is from the second on.
  const double blink = redraws.size() >= 3 ? Millis(redraws[2] - redraws[1]) : -1;

  return {{"boot end", boot_end, "s"},
          {"screen clear", clear, "ms"},
          {"measurement block", block, "ms"},
          {"cursor blink half period", blink, "ms"}};
}

Ticks RunToSteadyMainScreen(Engine &engine) {
  Board &board = engine.board();
  while (board.clock().now() < TicksFromSeconds(20)) {
    engine.RunFor(TicksFromMillis(10));
    if (board.display().Row(4).find("Measurements") != std::string::npos) {
      const Ticks shown = board.clock().now();
      engine.RunFor(TicksFromSeconds(1));
      return shown;
    }
  }
  return 0;
}

std::string FormatTimingFigures(const std::vector<TimingFigure> &figures) {
  std::string text;
  for (const TimingFigure &f : figures) {
    char value[64];
    std::snprintf(value, sizeof value, "%.4f", f.value);
    text += f.name + ": " + value + " " + f.unit + "\n";
  }
  return text;
}

std::vector<TimingFigure> ParseTimingFigures(const std::string &text) {
  std::vector<TimingFigure> figures;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::istringstream rest(line.substr(colon + 2));
    TimingFigure f{line.substr(0, colon), -1, ""};
    if (rest >> f.value >> f.unit) figures.push_back(f);
  }
  return figures;
}

}  // namespace corvane::sim
