#include "runner/scenario_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/flash_cells.h"
#include "runner/echoed_text.h"
#include "sim/board.h"
#include "sim/files/png_image.h"
#include "sim/register_names.h"

namespace corvane::runner {

namespace {

// A tapped button stays held until the firmware has read the button port at least once,
// as a finger stays on a button until the instrument reacts; the limit keeps a firmware
// that never polls from hanging the run.
constexpr sim::Ticks kPressExtensionStep = sim::TicksFromMillis(1);
constexpr sim::Ticks kPressExtensionLimit = sim::TicksFromSeconds(10);
// How often a run looks at the fault count: a runaway firmware stops within this much.
constexpr sim::Ticks kFaultCheckSlice = sim::TicksFromMillis(10);
// A scenario's line and what an expectation sought are echoed up to this many characters
// (a pattern is at most kLongestPattern).
constexpr std::size_t kLongestLineShown = 2 * kLongestPattern;

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

BenchSetup SetupBefore(const std::vector<Command> &commands, int line) {
  BenchSetup setup;
  for (const Command &c : commands) {
    if (c.line >= line) break;
    if (const auto set = CommandEntryOf(c.kind).setup) set(setup, c);
  }
  return setup;
}

void ApplySetup(sim::Board &board, const BenchSetup &setup) {
  board.buttons().HoldMask(setup.held);
  board.analog().set_probe(setup.probe);
}

ScenarioRunner::ScenarioRunner(sim::Engine &engine, std::string label, std::ostream &report,
                               sim::VcdTrace *trace, std::ostream *notes)
    : engine_(engine),
      board_(engine.board()),
      label_(std::move(label)),
      report_(report),
      trace_(trace),
      notes_(notes),
      allowed_at_start_(AllowedFromArray(board_.flash().array())) {}

void ScenarioRunner::CheckInvariants(AllowedPages allowed) {
  checker_.reset();
  checker_ = std::make_unique<InvariantChecker>(board_, engine_, std::move(allowed),
                                                [this] { return own_faults_.size(); });
}

std::optional<int> ScenarioRunner::Run(const std::vector<Command> &commands, int from_line) {
  for (const Command &c : commands) {
    if (c.line < from_line) continue;
    if (EndsPowerUp(c)) return c.line;
    if (halted_) break;
    line_ = c.line;
    Execute(c);
  }
  return std::nullopt;
}

void ScenarioRunner::Advance(sim::Ticks duration) {
  const sim::Ticks target = board_.clock().now() + duration;
  while (!halted_) {
    const sim::Ticks now = board_.clock().now();
    sim::Ticks next = std::min(target, now + kFaultCheckSlice);
    if (trace_ != nullptr) {
      const std::optional<sim::Ticks> edge = trace_->NextBoundary(now);
      if (edge && *edge < next) next = *edge;
    }
    if (out_of_time_ && out_of_time_()) {
      halted_ = true;
      timed_out_ = true;
      report_ << label_ << ':' << line_ << ": the --timeout ran out here, at "
              << Fixed(board_.clock().seconds(), 3) << " s of virtual time; the run stops\n";
      break;
    }
    engine_.RunUntil(next);
    if (trace_ != nullptr) trace_->Poll();
    if (const std::uint64_t faults = FirmwareFaultCount(); faults >= sim::Board::kRunawayFaults) {
      halted_ = true;
      report_ << label_ << ": the firmware faulted " << faults << " times by "
              << Fixed(board_.clock().seconds(), 3) << " s; the run stops there\n";
    }
    if (checker_ && !halted_) {
      checker_->AfterRun();
      if (checker_->violation()) {
        halted_ = true;
        violation_ = checker_->violation();
        violation_line_ = line_;
        ++failures_;
        report_ << label_ << ':' << line_ << ": invariant " << violation_->invariant
                << " broken at " << Fixed(sim::SecondsFromTicks(violation_->when), 6)
                << " s: " << violation_->message << "; the run stops there\n";
      }
    }
    // Done, or an engine whose time no longer moves (stopped, unpowered).
    if (board_.clock().now() >= target || board_.clock().now() == now) break;
  }
}

void ScenarioRunner::Expect(const Command &c, bool held, const std::string &expected,
                            const std::string &found) {
  ++expectations_;
  if (held) return;
  ++failures_;
  report_ << label_ << ':' << c.line << ": " << Echo(c.source, kLongestLineShown) << "\n  expected "
          << Echo(expected, kLongestLineShown) << "\n     found " << Echo(found, kLongestLineShown)
          << '\n';
}

void ScenarioRunner::Failed(const Command &c, const std::string &why) {
  ++expectations_;
  ++failures_;
  report_ << label_ << ':' << c.line << ": " << c.source << "\n  " << why << '\n';
}

// A restore takes the whole bench back (or forward) to the moment of the save: the runner
// goes on with the next line from there, so that one file can try several paths from one
// moment. Its own register reads since then are forgotten with the bus's fault log.
void ScenarioRunner::Snapshot(const Command &c) {
  std::string error;
  if (c.kind == CommandKind::kSnapshotSave) {
    std::vector<std::uint8_t> state;
    if (!engine_.TakeSnapshot(state, error)) return Failed(c, error);
    snapshots_[c.name] = std::move(state);
    return;
  }
  const auto it = snapshots_.find(c.name);
  if (it == snapshots_.end()) return Failed(c, "no snapshot " + c.name + " was saved");
  // A trace is a record in time: it cannot go back.
  if (trace_ != nullptr) return Failed(c, "a --vcd trace cannot follow a restore back in time");
  if (!engine_.RestoreSnapshot(it->second, error)) return Failed(c, error);
  const std::uint64_t faults = board_.faults().total();
  own_faults_.erase(std::lower_bound(own_faults_.begin(), own_faults_.end(), faults),
                    own_faults_.end());
}

void ScenarioRunner::Press(const Command &c) {
  sim::Buttons &buttons = board_.buttons();
  const std::uint64_t reads = board_.gpio().dat_reads(sim::Buttons::kPort);
  buttons.HoldMask(c.buttons);
  Advance(c.duration);
  for (sim::Ticks extra = 0;
       board_.gpio().dat_reads(sim::Buttons::kPort) == reads && extra < kPressExtensionLimit;
       extra += kPressExtensionStep) {
    Advance(kPressExtensionStep);
  }
  buttons.ReleaseAll();
}

Verdict ScenarioRunner::CheckRegister(const Command &c) {
  // The scenario's own read must not leave a fault behind for the firmware's account.
  const std::uint64_t faults = board_.faults().total();
  bool ok = false;
  const std::uint32_t value = sim::PeekRegister(board_, c.address, &ok);
  for (std::uint64_t i = faults; i < board_.faults().total(); ++i) own_faults_.push_back(i);
  return {ok && value == c.value, c.name + " = " + Hex(c.value),
          ok ? c.name + " = " + Hex(value) : c.name + " is not served by the board"};
}

std::vector<sim::BusFault> ScenarioRunner::FirmwareFaults() const {
  std::vector<sim::BusFault> faults;
  const sim::BoundedLog<sim::BusFault> &log = board_.faults();
  std::size_t own = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::uint64_t number = log.first_index() + i;
    while (own < own_faults_.size() && own_faults_[own] < number) ++own;
    if (own < own_faults_.size() && own_faults_[own] == number) continue;
    faults.push_back(log[i]);
  }
  return faults;
}

// Without the subtraction, a wait that polls an unserved register would add a fault at every check
// and could halt the run as a runaway.
std::uint64_t ScenarioRunner::FirmwareFaultCount() const {
  return board_.faults().total() - own_faults_.size();
}

void ScenarioRunner::Execute(const Command &c) {
  const CommandEntry &entry = CommandEntryOf(c.kind);
  if (entry.run != nullptr) return entry.run(*this, c);
  const Verdict v = entry.check(*this, c, /*explain=*/true);
  Expect(c, v.held, v.expected, v.found);
}

void ScenarioRunner::SetInvariants(bool on) {
  if (!on) {
    checker_.reset();
  } else if (!checker_) {
    CheckInvariants(allowed_at_start_);
  }
}

void ScenarioRunner::WaitUntil(const Command &c) {
  const Command &awaited = c.condition.front();
  const sim::Ticks start = board_.clock().now();
  bool stalled = false;
  // A row's verdict follows from the row's text alone: while the screen shows the same row,
  // the last verdict stands and the pattern is not run again.
  std::optional<std::string> last_row;
  Verdict last{false, "", ""};
  const auto check = [&] {
    if (awaited.kind != CommandKind::kExpectRow) return Check(awaited);
    std::string row = board_.display().Row(awaited.row);
    if (last_row != row) {
      last = CheckRow(awaited, row);
      last_row = std::move(row);
      ++row_checks_;
    }
    return last;
  };
  for (;;) {
    if (halted_) return;
    const Verdict v = check();
    const sim::Ticks waited = board_.clock().now() - start;
    if (v.held) {
      Expect(c, true, v.expected, v.found);
      if (notes_ != nullptr) {
        *notes_ << label_ << ':' << c.line << ": held after "
                << Fixed(sim::SecondsFromTicks(waited), 3) << " s (at "
                << Fixed(board_.clock().seconds(), 3)
                << " s): " << Echo(c.source, kLongestLineShown) << '\n';
      }
      return;
    }
    // Out of time, or time stands still (the firmware stopped): it will not come.
    if (waited >= c.duration || stalled) {
      Expect(c, false, v.expected + " within " + Fixed(sim::SecondsFromTicks(c.duration), 3) + " s",
             v.found + " after " + Fixed(sim::SecondsFromTicks(waited), 3) + " s" +
                 (stalled ? " (time stands still: the firmware stopped)" : ""));
      return;
    }
    const sim::Ticks before = board_.clock().now();
    Advance(std::min(kWaitUntilStep, c.duration - waited));
    stalled = board_.clock().now() == before;
  }
}

// The firmware waits for a button when it polls them: in one stretch of kReadyStep it reads
// the buttons at least twice, finds none held, and sends the display nothing. A screen that
// is still being drawn row by row, a busy wait, a wait for buttons to be let go that ends
// and then draws: none of them is that.
void ScenarioRunner::WaitReady(const Command &c) {
  const sim::Ticks start = board_.clock().now();
  std::uint64_t any_reads = 0;
  for (;;) {
    if (halted_) return;
    const std::uint64_t reads = board_.gpio().dat_reads(sim::Buttons::kPort);
    const std::uint64_t frames = board_.display().frames().total();
    const sim::Ticks before = board_.clock().now();
    Advance(kReadyStep);
    const std::uint64_t read = board_.gpio().dat_reads(sim::Buttons::kPort) - reads;
    any_reads += read;
    const sim::Ticks waited = board_.clock().now() - start;
    if (read >= 2 && board_.display().frames().total() == frames && board_.buttons().held() == 0) {
      ++expectations_;
      if (notes_ != nullptr) {
        *notes_ << label_ << ':' << c.line << ": ready after "
                << Fixed(sim::SecondsFromTicks(waited), 3) << " s (at "
                << Fixed(board_.clock().seconds(), 3) << " s)\n";
      }
      return;
    }
    const bool stalled = board_.clock().now() == before;
    if (waited >= c.duration || stalled) {
      std::string found = board_.buttons().held() != 0 ? "buttons held by the scenario"
                          : any_reads == 0             ? "no read of the buttons"
                                           : "the display still drawn between its reads";
      found += " after " + Fixed(sim::SecondsFromTicks(waited), 3) + " s";
      if (stalled) found += " (time stands still: the firmware stopped)";
      Expect(c, false,
             "the firmware waiting for a button within " +
                 Fixed(sim::SecondsFromTicks(c.duration), 3) + " s",
             found);
      return;
    }
  }
}

// The display against a reference picture, pixel by pixel (the panel's colours are exact, so
// any difference is one), with a tolerance of so many pixels or such a share of them, as a
// browser's screenshot test has. A failure that is to be explained writes, in the current
// directory, NAME.actual.png (the display: the reference to take if it is right) and
// NAME.diff.png (the display faded, the differing pixels in red).
Verdict ScenarioRunner::ComparePicture(const Command &c, bool explain) {
  constexpr int kSide = sim::DisplayPanel::kSize;
  std::vector<sim::Rgb> shown;
  shown.reserve(static_cast<std::size_t>(kSide) * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) shown.push_back(board_.display().pixel(x, y));
  }
  const double allowed = c.tolerance_percent ? c.tolerance / 100 * kSide * kSide : c.tolerance;
  std::string expected = "the display as " + c.text;
  if (c.tolerance > 0) {
    expected += " but for " +
                (c.tolerance_percent ? Fixed(c.tolerance, 2) + " %"
                                     : std::to_string(static_cast<long>(allowed))) +
                " of its pixels";
  }
  const std::string stem = std::filesystem::path(c.text).stem().string();
  const std::string actual = stem + ".actual.png", difference = stem + ".diff.png";
  const auto written = [&](bool with_difference, const std::vector<sim::Rgb> &diff) {
    if (!explain) return std::string();
    std::string note = sim::WritePngFile(actual, kSide, kSide, shown)
                           ? "; the display is in " + actual
                           : "; " + actual + " could not be written";
    if (with_difference) {
      note += sim::WritePngFile(difference, kSide, kSide, diff)
                  ? ", the difference in " + difference
                  : ", " + difference + " could not be written";
    }
    return note;
  };
  int width = 0, height = 0;
  std::vector<sim::Rgb> reference;
  std::string error;
  if (!sim::ReadPngFile(c.text, width, height, reference, error)) {
    return {false, expected, error + written(false, {})};
  }
  if (width != kSide || height != kSide) {
    return {false, expected,
            "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, not the display's " + std::to_string(kSide) + " x " +
                std::to_string(kSide) + written(false, {})};
  }
  long differing = 0;
  std::size_t first = 0;
  std::vector<sim::Rgb> diff(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const sim::Rgb a = shown[i], b = reference[i];
    if (a.r == b.r && a.g == b.g && a.b == b.b) {
      // Faded towards white, so that the red stands out and the picture stays legible.
      const auto fade = [](std::uint8_t v) { return static_cast<std::uint8_t>(160 + v / 3); };
      diff[i] = {fade(a.r), fade(a.g), fade(a.b)};
      continue;
    }
    if (differing++ == 0) first = i;
    diff[i] = {255, 0, 0};
  }
  if (static_cast<double>(differing) <= allowed) return {true, expected, ""};
  const int x = static_cast<int>(first % kSide), y = static_cast<int>(first / kSide);
  const auto colour = [](sim::Rgb p) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", p.r, p.g, p.b);
    return std::string(text);
  };
  return {false, expected,
          std::to_string(differing) + " pixels different, the first at x " + std::to_string(x) +
              ", y " + std::to_string(y) + " (" + colour(shown[first]) + " where " + c.text +
              " has " + colour(reference[first]) + ")" + written(true, diff)};
}

Verdict ScenarioRunner::CheckRow(const Command &c, const std::string &row) {
  const std::string n = "row " + std::to_string(c.row);
  switch (c.match) {
    case RowMatch::kExact:
      return {row == c.text, n + " " + Quoted(c.text), n + " " + Quoted(row)};
    case RowMatch::kSubstring:
      return {row.find(c.text) != std::string::npos, n + " containing " + Quoted(c.text),
              n + " " + Quoted(row)};
    case RowMatch::kRegex:
      return {c.pattern->FoundIn(row), n + " matching /" + c.text + "/", n + " " + Quoted(row)};
  }
  return {false, n, n + " " + Quoted(row)};
}

Verdict ScenarioRunner::Check(const Command &c, bool explain) {
  const CommandEntry &entry = CommandEntryOf(c.kind);
  if (entry.check == nullptr) return {false, "an expectation", "'" + c.source + "' is not one"};
  return entry.check(*this, c, explain);
}

}  // namespace corvane::runner
