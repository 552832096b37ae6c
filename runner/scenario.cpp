/*
 * Turns scenario text into a list of commands and a list of errors, each tied to its line. A line
 * goes through the tokenizer and then the command parser; one that fails adds an error and the
 * next line is read all the same. A second pass over the accepted commands checks the one rule
 * that spans lines, a restore needing its save. Loading a file only fetches the bytes and hands
 * them to the same parser.
 */
#include "runner/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/flash_cells.h"
#include "runner/echoed_text.h"
#include "runner/scenario_commands.h"
#include "runner/scenario_line.h"
#include "sim/files/file_io.h"
#include "sim/parts/buttons.h"
#include "sim/register_names.h"

namespace corvane::runner {

Scenario ParseScenario(std::string_view text) {
  Scenario scenario;
  // Editors on some systems start a UTF-8 file with a byte-order mark: it is no command.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  int number = 0;
  while (!text.empty() || number == 0) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    ++number;
    Command c;
    c.line = number;
    std::string reason;
    std::optional<std::vector<Token>> tokens = Tokenize(line, c.source, reason);
    if (!tokens) {
      scenario.errors.push_back({number, reason});
      continue;
    }
    if (tokens->empty()) continue;
    try {
      LineParser p(std::move(*tokens));
      ParseCommandLine(p, c);
      scenario.commands.push_back(std::move(c));
    } catch (const Bad &bad) {
      scenario.errors.push_back({number, bad.reason});
    }
  }
  // A snapshot lives in the process of its power-up: a restore needs a save before it there.
  std::vector<std::string> saved;
  // So save a, power-cycle, restore a gives an error on the restore. A malformed save is not among
  // the commands, so its restore is reported too.
  for (const Command &c : scenario.commands) {
    if (EndsPowerUp(c)) saved.clear();
    if (c.kind == CommandKind::kSnapshotSave) saved.push_back(c.name);
    if (c.kind == CommandKind::kSnapshotRestore &&
        std::find(saved.begin(), saved.end(), c.name) == saved.end()) {
      scenario.errors.push_back(
          {c.line, "no 'snapshot save " + c.name + "' before it since the power-up"});
    }
  }
  // The second pass appends after the parse errors. A line has at most one error, so the order
  // among equals does not matter.
  std::sort(scenario.errors.begin(), scenario.errors.end(),
            [](const ParseError &a, const ParseError &b) { return a.line < b.line; });
  return scenario;
}

Scenario LoadScenario(const std::string &path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (sim::ReadRegularFile(path, {kLargestScenarioBytes}, bytes, error) != sim::ReadStatus::kOk) {
    // The reason without the path: the caller puts the file's name in front.
    Scenario s;
    const std::string prefix = path + ": ";
    s.errors.push_back(
        {0, error.compare(0, prefix.size(), prefix) == 0 ? error.substr(prefix.size()) : error});
    return s;
  }
  return ParseScenario(
      std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

}  // namespace corvane::runner
