// The commands' registry against what is written about it: --help and docs/scenarios.md
// list every command the parser knows, and nothing it does not.
#include "runner/scenario_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "runner/scenario.h"
#include "runner/scenario_help.h"

namespace corvane::runner {
namespace {

// The registry's name that the line's first words spell, the longest one; empty for none.
std::string NameOf(const std::string &line) {
  std::string found;
  for (const CommandEntry &e : ScenarioCommands()) {
    const std::string name(e.name);
    const std::string expectation = name.rfind("expect ", 0) == 0 ? name.substr(7) : "";
    for (const std::string &start : {name, "wait until " + expectation}) {
      if (start == "wait until ") continue;
      if (line.compare(0, start.size(), start) == 0 &&
          (line.size() == start.size() || line[start.size()] == ' ') &&
          start.size() > found.size()) {
        found = start.rfind("wait until ", 0) == 0 ? "wait until" : name;
      }
    }
  }
  return found;
}

// The first `code` of each table row under a heading, and of the Example column for the
// expectations' table (its first column describes, the example names the command).
std::set<std::string> CommandsInDocs() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/docs/scenarios.md");
  std::set<std::string> names;
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) section = line;
    const bool users = section == "## What the user does";
    const bool shows = section == "## What the instrument must show";
    if ((!users && !shows) || line.rfind("| ", 0) != 0) continue;
    std::size_t column = line.find('|');
    if (shows) column = line.find('|', column + 1);
    const std::size_t open = line.find('`', column);
    const std::size_t close = line.find('`', open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string code = line.substr(open + 1, close - open - 1);
    const std::string name = NameOf(code);
    EXPECT_FALSE(name.empty()) << "docs/scenarios.md lists " << code << ", no command";
    names.insert(name);
  }
  return names;
}

TEST(ScenarioCommands, DocsListExactlyTheRegistrysCommands) {
  std::set<std::string> registry;
  for (const CommandEntry &e : ScenarioCommands()) registry.insert(std::string(e.name));
  EXPECT_EQ(CommandsInDocs(), registry);
}

// Every form's example is a line the parser takes as that very command, and --help shows
// the form and its example.
TEST(ScenarioCommands, EveryExampleParsesAsItsCommandAndIsInHelp) {
  const std::string help = ScenarioHelp();
  std::set<CommandKind> kinds;
  for (const CommandEntry &e : ScenarioCommands()) {
    EXPECT_TRUE(kinds.insert(e.kind).second) << e.name << ": a second entry of its kind";
    EXPECT_EQ(&CommandEntryOf(e.kind), &e);
    ASSERT_FALSE(e.forms.empty()) << e.name;
    EXPECT_TRUE((e.run == nullptr) != (e.check == nullptr)) << e.name << ": run or check";
    for (const CommandForm &f : e.forms) {
      EXPECT_NE(help.find(std::string(f.usage)), std::string::npos) << f.usage;
      EXPECT_NE(help.find(std::string(f.example)), std::string::npos) << f.example;
      // "hold up   /   hold": each of the alternatives.
      std::string example(f.example);
      example = example.substr(0, example.find("   /   "));
      // A restore needs its save before it in the file.
      const std::string text =
          (e.kind == CommandKind::kSnapshotRestore ? "snapshot save menu\n" : "") + example + "\n";
      const Scenario s = ParseScenario(text);
      ASSERT_TRUE(s.errors.empty()) << example << ": " << s.errors.front().reason;
      EXPECT_EQ(s.commands.back().kind, e.kind) << example;
    }
  }
}

// The help keeps its lines within a terminal's width.
TEST(ScenarioCommands, HelpLinesFitATerminal) {
  std::istringstream help(ScenarioHelp());
  std::string line;
  while (std::getline(help, line)) EXPECT_LE(line.size(), 100u) << line;
}

}  // namespace
}  // namespace corvane::runner
