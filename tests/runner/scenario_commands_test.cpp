// The commands' registry against what is written about it: --help and docs/scenarios.md
// list every command the parser knows, and nothing it does not.
#include "runner/scenario_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "runner/scenario.h"
#include "runner/scenario_help.h"

namespace corvane::runner {
namespace {

// docs/scenarios.md as it stands, and as it is with its two tables of commands made from
// the registry. With CORVANE_UPDATE_DOCS set, the file is written anew.
struct DocsTables {
  std::string now;
  std::string made;
};

DocsTables ReadDocsTables() {
  const std::string path = std::string(CORVANE_SOURCE_DIR) + "/docs/scenarios.md";
  std::ifstream in(path);
  DocsTables docs;
  std::string line;
  bool in_table = false;
  std::optional<CommandGroup> section;
  while (std::getline(in, line)) {
    docs.now += line + '\n';
    if (line == "## What the user does") section = CommandGroup::kUserDoes;
    if (line == "## What the instrument must show") section = CommandGroup::kInstrumentShows;
    const bool row = line.rfind("|", 0) == 0;
    if (section && row) {
      if (!in_table) docs.made += CommandsMarkdown(*section);
      in_table = true;
      continue;
    }
    if (in_table) section.reset();
    in_table = false;
    docs.made += line + '\n';
  }
  if (std::getenv("CORVANE_UPDATE_DOCS") != nullptr && docs.made != docs.now) {
    std::ofstream(path) << docs.made;
  }
  return docs;
}

// A command added, changed or dropped shows in the docs as it does in --help.
TEST(ScenarioCommands, DocsTablesAreMadeFromTheRegistry) {
  const DocsTables docs = ReadDocsTables();
  EXPECT_NE(docs.made.find("| `wait D` |"), std::string::npos) << "the table of what the user does";
  EXPECT_NE(docs.made.find("| `expect png FILE [TOL]` |"), std::string::npos)
      << "the table of what the instrument must show";
  EXPECT_EQ(docs.now, docs.made)
      << "docs/scenarios.md's tables differ from runner/scenario_commands.cpp's entries; "
         "CORVANE_UPDATE_DOCS=1 ./corvane test runner/ writes them anew";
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
