/*
 * Collects front panel events as lines of scenario text and writes them out as one replayable
 * script. Each recording call appends an event with its start and end time; Scenario then walks
 * the list and turns the gaps between events into waits. Nothing sorts the list, so calls are
 * expected in time order.
 */
#include "bench/session_recorder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/parts/buttons.h"

namespace corvane::bench {

// Six decimals of a millisecond are nanoseconds: kMasterHz / 1000 ticks give "1.000000ms".
std::string ScenarioDuration(sim::Ticks ticks) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6fms",
                static_cast<double>(ticks) * 1e3 / static_cast<double>(sim::kMasterHz));
  return text;
}

// A backslash goes before each quote and backslash, so a"b becomes "a\"b".
std::string ScenarioQuoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void SessionRecorder::Add(sim::Ticks at, std::string line) {
  events_.push_back({at, std::move(line), at});
}

void SessionRecorder::Console(sim::Ticks at, const std::string &line, sim::Ticks end) {
  events_.push_back({at, line, std::max(at, end)});
}

void SessionRecorder::Buttons(sim::Ticks at, std::uint8_t mask) {
  // Only changes are recorded. As `buttons_` starts at 0, a first mask of 0 leaves no event.
  if (mask == buttons_) return;
  buttons_ = mask;
  std::string line = "hold";
  // Mask 0x05 names buttons 0 and 2; mask 0 leaves the bare word "hold".
  for (int b = 0; b < 8; ++b) {
    if (mask & (1u << b)) {
      line += " " + std::string(sim::ButtonName(static_cast<sim::Button>(b)));
    }
  }
  Add(at, line);
}

void SessionRecorder::Probe(sim::Ticks at, std::optional<double> volts) {
  char text[48] = "probe off";
  if (volts) std::snprintf(text, sizeof text, "probe %.15gV", *volts);
  Add(at, text);
}

void SessionRecorder::Mclk(sim::Ticks at, double hz) {
  char text[48];
  // Seventeen significant digits bring back exactly the same double when read.
  std::snprintf(text, sizeof text, "mclk %.17g", hz);
  Add(at, text);
}

std::string SessionRecorder::Scenario(const std::vector<std::string> &header, sim::Ticks end,
                                      const std::array<std::string, 8> &rows,
                                      const std::string &digits) const {
  std::string out;
  for (const std::string &line : header) out += "# " + line + "\n";
  out += "\n";
  sim::Ticks now = 0;
  for (const Event &e : events_) {
    // With a console line from 100 to 250 and the next event at 300, the wait covers 50 ticks. An
    // event at 200 would get no wait, and `now` would stay at 250.
    if (e.at > now) out += "wait " + ScenarioDuration(e.at - now) + "\n";
    now = std::max(now, e.end);
    out += e.line + "\n";
  }
  if (end > now) out += "wait " + ScenarioDuration(end - now) + "\n";
  out += "\n# The screen at the end of the session.\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += "expect row " + std::to_string(i + 1) + " " + ScenarioQuoted(rows[i]) + "\n";
  }
  // Away from the main screen the digits' place holds other things, which the language's
  // seven digits or blanks cannot say; the rows say it then.
  bool digits_only = digits.size() == 7;
  for (const char c : digits)
    digits_only = digits_only && (c == ' ' || std::isdigit(static_cast<unsigned char>(c)));
  if (digits_only) out += "expect digits " + ScenarioQuoted(digits) + "\n";
  return out;
}

}  // namespace corvane::bench
