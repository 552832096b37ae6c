#include "runner/invariants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/flash_cells.h"
#include "runner/row_pattern.h"
#include "sim/register_names.h"

namespace corvane::runner {

namespace {

const std::uint32_t kButtonPort = sim::RegisterAddress("GP4DAT").value_or(0);
const std::uint32_t kAdcData = sim::RegisterAddress("ADCDAT").value_or(0);

std::string Seconds(sim::Ticks t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", sim::SecondsFromTicks(t));
  return text;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
  return text;
}

std::string Values(const CellPageValues &values) {
  std::string text;
  for (std::uint16_t v : values) text += (text.empty() ? "" : "/") + std::to_string(v);
  return text;
}

// The texts the firmware can draw on each row, as they fall on the grid (a row of 16
// characters). A voltage is a sign, two digits, a point, two digits and a v; the large
// frequency digits read as ink ('?') or blank cells on rows 2 and 3. Rows 3 to 6 of any
// screen may carry the calibration menu's cursor column (' ' or '>') over them: a Cal
// released within the contrast procedure's last wait leaves the menu running over it. A
// full duty cycle takes the percent sign's cell: "100".
const std::vector<std::shared_ptr<const RowPattern>> &RowTexts(int row) {
  static const std::vector<std::vector<std::shared_ptr<const RowPattern>>> texts = [] {
    const std::string volts = "([ -][0-9]{2}\\.[0-9]{2}v| {7})";
    const std::string digit7 = "[0-9 ]{7}";
    const std::vector<std::vector<std::string>> rows = {
        // row 1: the mode line, the menu's title, the trim's first line
        {" {16}", " {5}sine {7}", " {4}square {6}", " {4}triangle {4}", " calibration {4}"},
        // row 2: the digits' upper halves, the sweep status, the procedures' first lines
        {"[? ]{14}  ", "   sweep (stop|run ) {3}", "press \\+ - button", "    set low {5}",
         "    set high {4}", "  calibration {3}", " press set for  ", "  with up and {3}", " {16}"},
        // row 3
        {"[? ]{14}Hz", "start: " + digit7 + "  ", ">LcdContrast {4}", "     press {6}",
         "   voltage at {3}", "    complete {4}", "    refused {5}", "  calibration {3}",
         "  down button {3}", " {16}"},
        // row 4
        {"  Measurements  ", "stop:  " + digit7 + "  ", ">Measurements {3}", "  calibration {3}",
         "     00\\.00v {5}", "     12\\.00v {5}", "     press {6}", " or calibration ",
         " set the output ", " {16}"},
        // row 5
        {"(" + volts + " |clipping)   Max  ", "msec:  " + digit7 + "  ", ">Frequency {6}",
         "    to  exit {4}", " and then press ", "  calibration {3}", "    for exit {4}",
         "  frequency at  ", " {16}"},
        // row 6
        {volts + "    Pk-Pk", "mode:   (linear |log    | {7}) ", ">FactoryPreset  ",
         "   set button {3}", "    for exit {4}", "   100\\.000 Hz   ", " {16}"},
        // row 7: the minimum, the contrast bar, the trim's last line
        {volts + "    Min  ", "#{0,16} *", " then press set ", " {16}"},
        // row 8: the duty cycle and its label in square mode
        {"  ([0-9]{2}%|100| {3}) {6}DutyC", " {16}"},
    };
    std::vector<std::vector<std::shared_ptr<const RowPattern>>> compiled;
    for (const auto &alternatives : rows) {
      compiled.emplace_back();
      for (const std::string &text : alternatives) {
        std::string error;
        compiled.back().push_back(RowPattern::Compile("^(" + text + ")$", &error));
        if (!compiled.back().back()) {
          std::fprintf(stderr, "the row text /%s/ does not compile: %s\n", text.c_str(),
                       error.c_str());
          std::abort();
        }
      }
    }
    return compiled;
  }();
  return texts[static_cast<std::size_t>(row - 1)];
}

bool Drawable(int row, const std::string &text) {
  for (const auto &pattern : RowTexts(row)) {
    if (pattern->FoundIn(text)) return true;
    // The menu's cursor column over another screen's row.
    if (row >= 3 && row <= 6 && (text[0] == ' ' || text[0] == '>')) {
      for (char first : {' ', '>'}) {
        std::string other = text;
        other[0] = first;
        if (pattern->FoundIn(other)) return true;
      }
    }
  }
  return false;
}

std::optional<std::uint32_t> Number(const std::string &text) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

// The AD9833 frequency word of f hertz with the multiplier cell: bits 16 to 43 of the
// product (the register keeps 28 bits).
std::uint32_t FrequencyWord(std::uint32_t hz, std::uint32_t multiplier) {
  return static_cast<std::uint32_t>((std::uint64_t{hz} * multiplier) >> 16) & 0x0FFFFFFFu;
}

// AD9833 control word bits (D15 and D14 both 0 for a control word).
constexpr std::uint16_t kFselect = 1u << 11;
constexpr std::uint16_t kControlReserved = (1u << 9) | (1u << 4) | (1u << 2) | (1u << 0);
constexpr std::uint16_t kPhaseReserved = 1u << 12;  // in a phase word (D15, D14 = 1, 1)
// The sweep's timer periods in a millisecond: 262 periods in 32 ms.
constexpr double kSweepPeriodsPerMs = 262.0 / 32.0;

// Longer than any Flash/EE command: an erase and write takes 20.05 ms.
constexpr sim::Ticks kCommandsFinished = sim::TicksFromMillis(100);
// Pages change only when the firmware writes them: a handful a session.
constexpr std::size_t kPagesRemembered = 64;

}  // namespace

std::vector<CellPageValues> ReadCellPages(const std::vector<std::uint8_t> &array) {
  std::vector<CellPageValues> pages;
  for (const sim::FactoryCellPage &page : sim::FactoryCellPages()) {
    CellPageValues values;
    for (std::size_t i = 0; i < page.cells.size(); ++i) {
      const std::size_t at = page.address - sim::FlashEe::kArrayBase + 2 * i;
      values.push_back(static_cast<std::uint16_t>(array[at] | (array[at + 1] << 8)));
    }
    pages.push_back(std::move(values));
  }
  return pages;
}

bool CellPageChecked(const std::vector<std::uint8_t> &array, std::size_t page) {
  const sim::FactoryCellPage &layout = sim::FactoryCellPages()[page];
  const CellPageValues values = ReadCellPages(array)[page];
  const std::size_t at = layout.address - sim::FlashEe::kArrayBase + 2 * values.size();
  return static_cast<std::uint16_t>(array[at] | (array[at + 1] << 8)) == sim::CellCheck(values);
}

AllowedPages AllowedFromArray(const std::vector<std::uint8_t> &array) {
  AllowedPages allowed(sim::FactoryCellPages().size());
  const std::vector<CellPageValues> now = ReadCellPages(array);
  for (std::size_t p = 0; p < allowed.size(); ++p) {
    allowed[p].insert(sim::FactoryCellPages()[p].cells);
    if (CellPageChecked(array, p)) allowed[p].insert(now[p]);
  }
  return allowed;
}

InvariantChecker::InvariantChecker(sim::Board &board, sim::Engine &engine, AllowedPages allowed,
                                   std::function<std::uint64_t()> own_faults)
    : board_(board),
      engine_(engine),
      allowed_(std::move(allowed)),
      seen_(sim::FactoryCellPages().size()),
      own_faults_(std::move(own_faults)),
      start_(board.clock().now()),
      last_poll_(board.clock().now()),
      // Started after the power-up's first button read: its checks are past.
      first_poll_done_(board.gpio().dat_reads(sim::Buttons::kPort) > 0) {
  board_.set_access_observer([this](const sim::BusAccess &access) { OnAccess(access); });
}

InvariantChecker::~InvariantChecker() { board_.set_access_observer(nullptr); }

void InvariantChecker::Fail(const std::string &invariant, const std::string &message) {
  if (violation_) return;
  violation_ = Violation{invariant, message, board_.clock().now()};
}

void InvariantChecker::OnAccess(const sim::BusAccess &access) {
  // A read of the button port that the next access writes back was a change of the port's
  // pins (the power-up's), not a look at the buttons; any other access after it means the
  // firmware is acting on what it read.
  if (poll_pending_) {
    poll_pending_ = false;
    if (!(access.write && access.address == kButtonPort)) AtButtonRead();
  }
  if (access.write) return;
  if (access.address == kAdcData) {
    ++adc_reads_;
  } else if (access.address == kButtonPort) {
    const sim::Ticks now = board_.clock().now();
    if (now - last_poll_ > longest_gap_ && polls_ > 0) longest_gap_ = now - last_poll_;
    last_poll_ = now;
    ++polls_;
    poll_pending_ = true;
  }
}

void InvariantChecker::AtButtonRead() {
  const sim::Ticks now = board_.clock().now();
  sampling_ = adc_reads_ != adc_reads_at_poll_;
  adc_reads_at_poll_ = adc_reads_;
  if (violation_) return;
  if (first_poll_done_ && now - last_screen_check_ < kScreenCheckEvery) return;
  last_screen_check_ = now;

  std::array<std::string, 8> rows;
  for (int r = 1; r <= 8; ++r) rows[static_cast<std::size_t>(r - 1)] = board_.display().Row(r);
  if (!first_poll_done_) {
    first_poll_done_ = true;
    CheckCellsAfterPowerUp(rows);
  }
  CheckScreen(rows);
  CheckOutput(rows);
  RememberPages();
}

void InvariantChecker::CheckCellsAfterPowerUp(const std::array<std::string, 8> &rows) {
  if (rows[3] != "  Measurements  " || board_.display().Digits() != "0001000") {
    Fail("cells",
         "the main screen is not up at the first button read after the power-up (row 4 \"" +
             rows[3] + "\", digits \"" + board_.display().Digits() + "\")");
    return;
  }
  const std::vector<CellPageValues> now = ReadCellPages(board_.flash().array());
  for (std::size_t p = 0; p < now.size(); ++p) {
    const std::set<CellPageValues> &allowed = allowed_[p];
    bool sound = allowed.count(now[p]) > 0;
    if (p == 0 && !sound) {
      // The power-up counts itself: the counter is one more than a value it may hold.
      CellPageValues before = now[p];
      before[0] = static_cast<std::uint16_t>(before[0] - 1);
      sound = allowed.count(before) > 0;
    }
    if (!sound) {
      std::string may;
      for (const CellPageValues &v : allowed) may += (may.empty() ? "" : ", ") + Values(v);
      Fail("cells", "after the power-up the cell page at " +
                        Hex(sim::FactoryCellPages()[p].address) + " holds " + Values(now[p]) +
                        ", none of " + may + (p == 0 ? " (or one more)" : ""));
      return;
    }
  }
}

void InvariantChecker::RememberPages() {
  if (board_.flash().busy()) return;
  const std::vector<std::uint8_t> &array = board_.flash().array();
  const std::vector<CellPageValues> now = ReadCellPages(array);
  for (std::size_t p = 0; p < now.size(); ++p) {
    if (seen_[p].size() < kPagesRemembered && CellPageChecked(array, p)) seen_[p].insert(now[p]);
  }
}

AllowedPages InvariantChecker::AllowedAfterPowerLoss() const {
  AllowedPages next(sim::FactoryCellPages().size());
  for (std::size_t p = 0; p < next.size(); ++p) {
    next[p].insert(sim::FactoryCellPages()[p].cells);
    next[p].insert(seen_[p].begin(), seen_[p].end());
    // Cut before the power-up's first button read: what it was allowed to find still holds.
    if (!first_poll_done_) next[p].insert(allowed_[p].begin(), allowed_[p].end());
  }
  // The command under way, had it finished: a page that its write completes is new.
  const std::vector<std::uint8_t> finished =
      board_.flash().ArrayIfCutAt(board_.clock().now() + kCommandsFinished);
  const std::vector<CellPageValues> pages = ReadCellPages(finished);
  for (std::size_t p = 0; p < next.size(); ++p) {
    if (CellPageChecked(finished, p)) next[p].insert(pages[p]);
  }
  return next;
}

void InvariantChecker::CheckScreen(const std::array<std::string, 8> &rows) {
  for (int r = 1; r <= 8; ++r) {
    const std::string &text = rows[static_cast<std::size_t>(r - 1)];
    if (!Drawable(r, text)) {
      Fail("screen", "row " + std::to_string(r) + " reads \"" + text +
                         "\", which the firmware cannot draw there");
      return;
    }
  }
}

void InvariantChecker::CheckOutput(const std::array<std::string, 8> &rows) {
  const sim::Ad9833 &dds = board_.dds();
  const std::uint32_t multiplier = board_.flash().word(cells::multiplier_ADDR);
  if (sampling_ && rows[3] == "  Measurements  ") {
    // The main loop on the main screen: the output is what the screen says.
    const std::optional<std::uint32_t> hz = Number(board_.display().Digits());
    if (!hz) return;  // a digit blinked away: an edit is open
    const std::uint32_t expected = FrequencyWord(*hz, multiplier);
    if ((dds.control() & kFselect) != 0 || dds.freq(0) != expected) {
      Fail("dds", "the main screen shows " + std::to_string(*hz) + " Hz (FREQ0 word " +
                      Hex(expected) + " with the multiplier " + std::to_string(multiplier) +
                      ") but the AD9833 has FREQ0 " + Hex(dds.freq(0)) + ", control " +
                      Hex(dds.control()));
      return;
    }
    const sim::OutputWave wave = board_.analog().output_wave();
    const std::string &name = rows[0];
    // 0 Hz is a steady level, which the output's model calls off.
    const bool agrees =
        (*hz == 0 && wave == sim::OutputWave::kOff) ||
        (name == "     sine       " && wave == sim::OutputWave::kSine) ||
        (name == "    triangle    " && wave == sim::OutputWave::kTriangle) ||
        // A threshold beyond the triangle's swing leaves the comparator's output flat.
        (name == "    square      " &&
         (wave == sim::OutputWave::kSquare || wave == sim::OutputWave::kOff));
    if (!agrees) {
      Fail("dds", "row 1 reads \"" + name + "\" but the output is " + sim::Name(wave));
    }
    return;
  }
  if (rows[1] == "   sweep run    ") {
    const std::optional<std::uint32_t> start = Number(rows[2].substr(7, 7));
    const std::optional<std::uint32_t> stop = Number(rows[3].substr(7, 7));
    const std::optional<std::uint32_t> ms = Number(rows[4].substr(7, 7));
    if (!start || !stop || !ms) return;
    const double low_hz = std::min(*start, *stop), high_hz = std::max(*start, *stop);
    // A pass ends with the first value at or past the stop frequency, so the output may
    // go one step of the plan beyond the range (twice that, for the rounding of the
    // steps). A linear step is the range over the sweep's timer periods; a logarithmic one
    // the ratio of one period (at least the table's hundredth of an octave), on values
    // that the table holds in 128ths.
    const double periods = std::max(1.0, *ms * kSweepPeriodsPerMs);
    const bool logarithmic = rows[5].find("log") != std::string::npos;
    double step = (high_hz - low_hz) / periods;
    if (logarithmic) {
      const double octaves = std::log2(high_hz / std::max(low_hz, 1.0));
      const double ratio = std::pow(2.0, std::max(octaves / periods, 0.01));
      step = high_hz * (ratio * (1 + 1.0 / 128) - 1);
    }
    const double beyond = 2 * step + 1;
    const double least = std::max(0.0, low_hz - beyond), most = high_hz + beyond;
    const std::uint32_t word = dds.freq((dds.control() & kFselect) != 0 ? 1 : 0);
    const double hz = static_cast<double>(word) * 65536.0 / std::max(multiplier, 1u);
    if (hz < least || hz > most) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the sweep runs from %u Hz to %u Hz in %u ms (%.0f Hz to %.0f Hz with its "
                    "last step) but the output's word 0x%X is %.1f Hz",
                    *start, *stop, *ms, least, most, static_cast<unsigned>(word), hz);
      Fail("dds", text);
    }
  }
}

void InvariantChecker::CheckWords() {
  const sim::BoundedLog<sim::DdsWord> &words = board_.dds().words();
  for (auto it = words.Since(words_checked_); it != words.end(); ++it) {
    const std::uint16_t w = it->word;
    const unsigned kind = w >> 14;
    if ((kind == 0 && (w & kControlReserved) != 0) || (kind == 3 && (w & kPhaseReserved) != 0)) {
      Fail("dds", "the AD9833 received " + Hex(w) + " at " + Seconds(it->when) + ", a " +
                      (kind == 0 ? "control" : "phase") + " word with a reserved bit set");
      break;
    }
  }
  words_checked_ = words.total();
}

void InvariantChecker::AfterRun() {
  if (violation_) return;
  const sim::Ticks now = board_.clock().now();
  // A stack that ran over is told first: the trap it leads to is its consequence.
  if (const std::optional<std::string> overrun = engine_.StackOverrun()) {
    Fail("stack", *overrun);
    return;
  }
  if (const std::optional<std::string> trap = engine_.FaultReport()) {
    Fail("trap", *trap);
    return;
  }
  const std::uint64_t faults = board_.faults().total() - (own_faults_ ? own_faults_() : 0);
  if (faults > 0) {
    Fail("faults", "the firmware made a bus fault: " +
                       sim::Describe(board_.faults()[board_.faults().size() - 1]));
    return;
  }
  if (board_.display().link_faults().total() > 0) {
    Fail("faults", "display link: " + sim::Describe(board_.display().link_faults()[0]));
    return;
  }
  if (board_.dds().link_faults().total() > 0) {
    Fail("faults", "AD9833 link: " + sim::Describe(board_.dds().link_faults()[0]));
    return;
  }
  CheckWords();
  if (violation_) return;
  if (!board_.powered()) return;
  const sim::Ticks gap = now - last_poll_;
  const sim::Ticks limit = first_poll_done_ ? kPollGap : kFirstPollGap;
  if (gap > limit) {
    Fail("hang", std::string("the firmware has not read the buttons for ") + Seconds(gap) +
                     (first_poll_done_ ? " (since " + Seconds(last_poll_) + ")"
                                       : " since the power-up at " + Seconds(start_)));
  }
}

}  // namespace corvane::runner
