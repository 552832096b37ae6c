// Fuzz target: the scenario parser on any bytes. It must neither crash nor hang, and what it
// returns must hold together: every malformed line reported once with its number, every
// command on a line of the text, in order, with only the values its kind allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runner/scenario.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace corvane::runner;
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const Scenario scenario = ParseScenario(text);
  int lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  int last = 0;
  for (const Command &c : scenario.commands) {
    Check(c.line > last && c.line <= lines);
    last = c.line;
    Check(c.source.find('\n') == std::string::npos);
    if (c.kind == CommandKind::kProbe && c.volts) {
      Check(*c.volts >= -corvane::sim::kProbeLimitVolts &&
            *c.volts <= corvane::sim::kProbeLimitVolts);
    }
    if (c.kind == CommandKind::kMclk)
      Check(c.hz && *c.hz >= kLowestMclkHz && *c.hz <= kHighestMclkHz);
    if (c.kind == CommandKind::kExpectRow) {
      Check(c.row >= 1 && c.row <= 8);
      if (c.match == RowMatch::kExact) Check(c.text.size() == 16);
      if (c.match == RowMatch::kRegex) {
        Check(c.pattern != nullptr);
        // The matcher on a row of the input's own bytes: bounded, whatever the pattern.
        c.pattern->FoundIn(std::string(text.substr(0, 16)));
      }
    }
  }
  last = 0;
  for (const ParseError &e : scenario.errors) {
    Check(e.line > last && e.line <= lines && !e.reason.empty());
    last = e.line;
  }
  return 0;
}
