// The scenario language's commands, one entry each: the words that start its line, how the
// rest of the line is read, what running it does, and its help with an example. The parser,
// the runner, the bench set-up carried over a power cycle, --help and the test that keeps
// docs/scenarios.md in step all take the commands from here.
//
// A new command: its CommandKind (runner/scenario.h) and its entry in
// runner/scenario_commands.cpp, with a test. docs/scenarios.md's two tables of commands are
// made from the entries: `CORVANE_UPDATE_DOCS=1 ./corvane test runner/` writes them anew.
#ifndef CORVANE_RUNNER_SCENARIO_COMMANDS_H
#define CORVANE_RUNNER_SCENARIO_COMMANDS_H

#include <string>
#include <string_view>
#include <vector>

#include "runner/scenario.h"

namespace corvane::runner {

class LineParser;  // runner/scenario_line.h
class ScenarioRunner;
struct BenchSetup;

// Whether an expectation holds now, with what it expected and what it found.
struct Verdict {
  bool held;
  std::string expected;
  std::string found;
};

// One way of writing a command, as --help shows it.
struct CommandForm {
  std::string_view usage;    // "tap BUTTON [D]"
  std::string_view meaning;  // what it does; '\n' where --help breaks the line
  std::string_view example;  // a line that uses it
};

// Which part of --help a command is listed in.
enum class CommandGroup { kUserDoes, kInstrumentShows };

struct CommandEntry {
  CommandKind kind;
  // The words that start the line: "wait", "wait until", "expect row". An expectation
  // ("expect ...") may also follow "wait until" without the word expect.
  std::string_view name;
  CommandGroup group;
  // Reads the rest of the line (after the name's words) into `c`; throws Bad.
  void (*parse)(LineParser &p, Command &c);
  // What running the line does; an expectation has none and is checked instead.
  void (*run)(ScenarioRunner &runner, const Command &c);
  // An expectation: whether it holds now. `explain` when the run reports a failure (and not
  // a wait until looking again), so that the check may leave what explains it behind.
  Verdict (*check)(ScenarioRunner &runner, const Command &c, bool explain);
  // The physical set-up the line leaves behind, carried over a power cycle.
  void (*setup)(BenchSetup &setup, const Command &c);
  std::vector<CommandForm> forms;
};

// Every command, in the order --help lists them.
const std::vector<CommandEntry> &ScenarioCommands();
const CommandEntry &CommandEntryOf(CommandKind kind);

// Reads one tokenized line into `c`: the command its first words name, then the rest.
void ParseCommandLine(LineParser &p, Command &c);

// docs/scenarios.md's table of a group's commands, one row a form, in Markdown.
std::string CommandsMarkdown(CommandGroup group);

// The --help part on the commands: "What the user does" and "What the instrument must show".
std::string CommandsHelp();

}  // namespace corvane::runner

#endif
