#include "runner/monkey.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "runner/scenario.h"
#include "runner/scenario_runner.h"

namespace corvane::runner {

namespace {

std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Draws from a seed with nothing but integer arithmetic, so that a seed gives the same
// session with any compiler and standard library.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() { return state_ = SplitMix(state_); }
  double Uniform() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool Chance(double p) { return Uniform() < p; }
  double Between(double low, double high) { return low + (high - low) * Uniform(); }
  // Evenly spread over the orders of magnitude between low and high.
  double LogBetween(double low, double high) {
    return std::exp(Between(std::log(low), std::log(high)));
  }
  template <typename T>
  const T &Pick(const std::vector<T> &items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kButtons = {"set",  "right", "left",  "up",
                                           "down", "mode",  "sweep", "cal"};
// The buttons that open screens come up more often than the cursor keys alone would.
const std::vector<std::string> kPressed = {"set", "set", "mode", "mode", "sweep", "cal",  "cal",
                                           "up",  "up",  "down", "down", "left",  "right"};

// The AD9833's master clock that the factory multiplier is tuned for, and the trim's range.
constexpr double kNominalMclk = 17592186044416.0 / 234562.0;  // 2^44 / 234562 Hz
constexpr double kTrimRange = 0.02;

// A session as it is drawn: its lines and the virtual time they take, roughly.
class SessionWriter {
 public:
  explicit SessionWriter(Draw &draw) : draw_(draw) {}

  void Line(const std::string &line, double seconds = 0) {
    lines_.push_back(line);
    seconds_ += seconds;
  }
  void Wait(double seconds) { Line("wait " + Duration(seconds), seconds); }
  void Press(const std::string &button, double seconds = 0.1) {
    Line("press " + button + (seconds == 0.1 ? "" : " " + Duration(seconds)), seconds + 0.05);
  }
  // Waits that a hand at the bench takes between steps of a procedure.
  void Pause(double low, double high) { Wait(draw_.Between(low, high)); }
  // A power cut now and then inside what the last step set going (a Flash/EE store).
  void MaybeCut(double chance, double within) {
    if (!draw_.Chance(chance)) return;
    Line("wait " + std::to_string(draw_.Below(static_cast<int>(within * 1e6)) + 1) + "us");
    Line("power-cut " + std::to_string(draw_.Below(1000)), 7);
  }

  static std::string Duration(double seconds) {
    if (seconds < 0.01) return std::to_string(std::max(1L, std::lround(seconds * 1e6))) + "us";
    return std::to_string(std::lround(seconds * 1e3)) + "ms";
  }

  double seconds() const { return seconds_; }
  std::vector<std::string> &lines() { return lines_; }

 private:
  Draw &draw_;
  std::vector<std::string> lines_;
  double seconds_ = 0;
};

// Cal, then `key` pressed `steps` times to the menu's entry, then Set runs it.
void OpenProcedure(SessionWriter &s, const std::string &key, int steps, double settle = 0.5) {
  s.Press("cal");
  s.Pause(0.3, 0.8);
  for (int i = 0; i < steps; ++i) {
    s.Press(key);
    s.Pause(0.25, 0.5);
  }
  s.Press("set");
  s.Pause(settle, 2 * settle);
}

void LeaveProcedure(SessionWriter &s) {
  s.Press("cal");
  s.Pause(0.3, 1);
}

// Whole procedures, so that the deep screens and the stores are reached and cut into.
void Procedure(Draw &draw, SessionWriter &s) {
  switch (draw.Below(6)) {
    case 0:  // the display contrast
      OpenProcedure(s, "down", 0);
      for (int i = draw.Below(6); i > 0; --i) {
        s.Press(draw.Chance(0.5) ? "up" : "down", draw.Between(0.03, 0.6));
        s.Pause(0.05, 0.3);
      }
      s.Press("cal");
      s.MaybeCut(0.3, 0.06);
      s.Pause(0.3, 1);
      break;
    case 1: {  // the voltage calibration, with the probe at (about) 0 V and 12 V
      OpenProcedure(s, "down", 1);
      s.Line("probe " + std::to_string(draw.Chance(0.8) ? 0 : draw.Below(9)) + "V");
      s.Press("set");
      s.Pause(0.6, 1.5);
      s.Line("probe " + std::to_string(draw.Chance(0.8) ? 12 : 6 + draw.Below(20)) + "V");
      s.Press("set");
      s.MaybeCut(0.3, 0.3);
      s.Pause(0.6, 1.5);
      s.Line("probe off");
      LeaveProcedure(s);
      break;
    }
    case 2:  // the frequency trim
      OpenProcedure(s, "down", 2);
      for (int i = draw.Below(5); i > 0; --i) {
        s.Press(draw.Chance(0.5) ? "up" : "down");
        s.Pause(0.3, 0.6);
      }
      s.Press("set");
      s.MaybeCut(0.3, 0.35);
      s.Pause(0.5, 1);
      LeaveProcedure(s);
      break;
    case 3:  // the factory preset
      OpenProcedure(s, "up", 1, 0.4);
      s.Press(draw.Chance(0.8) ? "set" : "cal");
      s.MaybeCut(0.4, 1.6);
      s.Pause(1.6, 2.5);
      LeaveProcedure(s);
      break;
    case 4:  // a sweep: Set through its stages starts it, Set again stops it
      s.Press("sweep");
      s.Pause(0.4, 0.8);
      for (int stage = 0; stage < 4; ++stage) {
        if (draw.Chance(0.3)) s.Press(draw.Chance(0.5) ? "up" : "down");
        s.Press("set");
        s.Pause(0.2, 0.5);
      }
      s.Pause(0.5, 4);
      if (draw.Chance(0.3)) {
        s.Press("mode");
        s.Pause(0.2, 1);
      }
      if (draw.Chance(0.7)) s.Press("set");
      s.Pause(0.2, 0.6);
      s.Press("sweep");
      s.Pause(0.5, 1);
      break;
    default:  // a new frequency
      s.Press("set");
      s.Pause(0.2, 0.5);
      for (int i = draw.Below(8); i > 0; --i) {
        s.Line("tap " + draw.Pick(std::vector<std::string>{"up", "down", "left", "right"}) + " " +
                   SessionWriter::Duration(draw.Between(0.05, 0.3)),
               0.2);
        s.Pause(0.1, 0.4);
      }
      s.Press("set");
      s.Pause(0.3, 1);
      break;
  }
}

void Step(Draw &draw, SessionWriter &s) {
  const int roll = draw.Below(100);
  if (roll < 24) {
    s.Wait(draw.LogBetween(0.001, 4));
  } else if (roll < 48) {
    s.Press(draw.Pick(kPressed), draw.Chance(0.5) ? 0.1 : draw.Between(0.02, 0.6));
  } else if (roll < 56) {
    s.Line(
        "tap " + draw.Pick(kButtons) + " " + SessionWriter::Duration(draw.LogBetween(0.005, 0.4)),
        0.2);
  } else if (roll < 68) {
    // Held across screens, alone or as a chord.
    std::string held = "hold " + draw.Pick(kButtons);
    if (draw.Chance(0.4)) held += " " + draw.Pick(kButtons);
    s.Line(held);
    s.Wait(draw.LogBetween(0.05, 6));
    s.Line("hold");
  } else if (roll < 73) {
    if (draw.Chance(0.25)) {
      s.Line("probe off");
    } else {
      char volts[32];
      std::snprintf(volts, sizeof volts, "probe %.2fV", draw.Between(-29, 29));
      s.Line(volts);
    }
  } else if (roll < 76) {
    char mclk[48];
    std::snprintf(mclk, sizeof mclk, "mclk %.2f",
                  kNominalMclk * (1 + draw.Between(-kTrimRange, kTrimRange)));
    s.Line(mclk);
  } else if (roll < 78) {
    s.Line("power-cycle", 7);
  } else if (roll < 81) {
    s.Line("wait " + std::to_string(draw.Below(3000000) + 1) + "us", 1.5);
    s.Line("power-cut " + std::to_string(draw.Below(1000)), 7);
  } else {
    Procedure(draw, s);
  }
}

std::uint64_t Mix(std::uint64_t digest, std::uint64_t value) {
  return SplitMix(digest ^ (value + 0x632BE59BD9B4E019ull));
}

std::uint64_t HashBytes(const std::vector<std::uint8_t> &bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

const Command *OnLine(const Scenario &scenario, int line) {
  for (const Command &c : scenario.commands) {
    if (c.line == line) return &c;
  }
  return nullptr;
}

// The duration a line gives (its last word), and the line with another one.
std::optional<std::pair<std::size_t, double>> DurationOf(const std::string &line) {
  const std::size_t space = line.rfind(' ');
  if (space == std::string::npos) return std::nullopt;
  const std::string word = line.substr(space + 1);
  if (!(line.rfind("wait ", 0) == 0 || line.rfind("press ", 0) == 0 ||
        line.rfind("tap ", 0) == 0) ||
      word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) {
    return std::nullopt;
  }
  char *end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  const std::string unit(end);
  const double scale = unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : unit == "s" ? 1 : 0;
  if (scale == 0) return std::nullopt;
  return std::make_pair(space, value * scale);
}

}  // namespace

std::uint64_t SessionSeed(std::uint64_t campaign_seed, std::uint64_t session) {
  return SplitMix(campaign_seed ^ SplitMix(session + 1));
}

std::vector<std::string> GenerateSession(std::uint64_t session_seed,
                                         const GeneratorOptions &options) {
  Draw draw(session_seed);
  SessionWriter s(draw);
  s.Line("invariants on");
  // Most sessions let the boot end first; the others press into it.
  if (draw.Chance(0.7)) s.Line(kBootLine, 7);
  while (s.seconds() < options.session_seconds) Step(draw, s);
  return std::move(s.lines());
}

SessionResult RunSession(const std::vector<std::string> &lines, const SessionSetup &setup) {
  SessionResult result;
  std::string text;
  for (const std::string &line : lines) text += line + '\n';
  const Scenario scenario = ParseScenario(text);
  if (!scenario.errors.empty()) {
    result.error = "line " + std::to_string(scenario.errors.front().line) + ": " +
                   scenario.errors.front().reason;
    return result;
  }

  std::optional<std::vector<std::uint8_t>> array;  // none: a factory-fresh unit
  AllowedPages allowed;
  int from_line = 1;
  double seconds = 0;
  std::uint64_t digest = 0;
  for (int power_up = 0;; ++power_up) {
    const BenchSetup bench = SetupBefore(scenario.commands, from_line);
    sim::BoardOptions options;
    options.display = setup.display;
    options.mclk_hz = bench.mclk_hz.value_or(0);
    sim::Board board(options);
    if (array) board.flash().LoadProgram(*array);
    if (allowed.empty()) allowed = AllowedFromArray(board.flash().array());
    std::unique_ptr<sim::Engine> engine = setup.make(board, power_up, result.error);
    if (!engine) return result;
    ApplySetup(board, bench);
    // A factory-fresh unit that only waits for its boot: from a booted bench.
    if (power_up == 0 && setup.booted && scenario.commands.size() >= 2 &&
        scenario.commands[0].kind == CommandKind::kInvariants &&
        scenario.commands[1].source == kBootLine && setup.booted(*engine)) {
      from_line = scenario.commands[1].line + 1;
    }

    std::ostringstream report;
    ScenarioRunner runner(*engine, "monkey", report);
    runner.CheckInvariants(allowed);
    const std::optional<int> end = runner.Run(scenario.commands, from_line);
    seconds += board.clock().seconds();
    result.power_ups = power_up + 1;
    result.longest_poll_gap =
        std::max(result.longest_poll_gap, runner.invariants()->longest_poll_gap());
    digest = Mix(digest, board.clock().now());
    digest = Mix(digest, board.dds().words().total());
    digest = Mix(digest, board.gpio().dat_reads(sim::Buttons::kPort));
    digest = Mix(digest, HashBytes(board.flash().array()));
    if (runner.violation()) {
      result.violation = runner.violation();
      result.line = runner.violation_line();
      break;
    }
    if (!end) break;
    // The power goes: as the scenario runner's worker does it, so that a replay agrees.
    allowed = runner.invariants()->AllowedAfterPowerLoss();
    const Command *cut = OnLine(scenario, *end);
    if (cut != nullptr && cut->kind == CommandKind::kPowerCut) {
      board.flash().set_cut_seed(cut->value);
      board.InjectPowerLossAt(board.clock().now());
    }
    engine.reset();
    array = board.flash().array();
    from_line = *end + 1;
  }
  result.virtual_seconds = seconds;
  if (result.violation) digest = Mix(digest, std::hash<std::string>{}(result.violation->message));
  result.digest = digest;
  return result;
}

Shrunk ShrinkSession(const std::vector<std::string> &lines, const SessionResult &failure,
                     const SessionSetup &setup, int budget) {
  Shrunk best{lines, failure, 0};
  if (!failure.violation) return best;
  const std::string invariant = failure.violation->invariant;
  auto breaks = [&](const std::vector<std::string> &candidate) {
    if (best.runs >= budget) return false;
    ++best.runs;
    SessionResult r = RunSession(candidate, setup);
    if (!r.violation || r.violation->invariant != invariant) return false;
    best.lines = candidate;
    best.result = std::move(r);
    return true;
  };

  // Nothing after the line that broke it matters.
  std::vector<std::string> current(
      lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(
                                         failure.line, static_cast<std::ptrdiff_t>(lines.size())));
  if (current.size() < lines.size() && !breaks(current)) current = lines;

  // Lines out, in halves, then quarters, ... (the first, `invariants on`, stays).
  std::size_t parts = 2;
  while (current.size() > 2) {
    const std::size_t body = current.size() - 1;
    const std::size_t chunk = (body + parts - 1) / parts;
    bool removed = false;
    for (std::size_t start = 1; start < current.size(); start += chunk) {
      std::vector<std::string> candidate(current.begin(), current.begin() + start);
      candidate.insert(candidate.end(), current.begin() + std::min(current.size(), start + chunk),
                       current.end());
      if (breaks(candidate)) {
        current = best.lines;
        parts = std::max<std::size_t>(parts - 1, 2);
        removed = true;
        break;
      }
    }
    if (!removed) {
      if (parts >= body) break;
      parts = std::min(parts * 2, body);
    }
    if (best.runs >= budget) break;
  }

  // Waits as short as they can be: each tried at a millisecond, a quarter and a half.
  for (std::size_t i = 1; i < current.size() && best.runs < budget; ++i) {
    const auto duration = DurationOf(current[i]);
    if (!duration) continue;
    for (double fraction : {0.0, 0.25, 0.5}) {
      const double shorter = std::max(0.001, duration->second * fraction);
      if (shorter >= duration->second) continue;
      std::vector<std::string> candidate = current;
      candidate[i] = current[i].substr(0, duration->first + 1) + SessionWriter::Duration(shorter);
      if (breaks(candidate)) {
        current = best.lines;
        break;
      }
    }
  }
  best.lines = current;
  return best;
}

std::string FailureSummary(const SessionResult &result, const std::string &origin) {
  if (!result.violation) return origin + ": every invariant held";
  char when[32];
  std::snprintf(when, sizeof when, "%.6f s", sim::SecondsFromTicks(result.violation->when));
  return origin + ": invariant " + result.violation->invariant + " broken at " + when +
         " on line " + std::to_string(result.line) + ": " + result.violation->message;
}

std::string FailureScenario(const std::vector<std::string> &lines, const SessionResult &result,
                            const std::string &origin) {
  std::string text = "# Found by the monkey.\n# " + FailureSummary(result, origin) + "\n";
  for (const std::string &line : lines) text += line + '\n';
  return text;
}

}  // namespace corvane::runner
