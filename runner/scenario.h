// The scenario language: a plain-text script of what a user does at the bench and what the
// instrument must show, one command a line, read into a list of commands. The language
// itself, every command with an example, is in the runner's --help (ScenarioLanguageHelp,
// runner/scenario_help.cpp) and in docs/scenarios.md.
#ifndef CORVANE_SIM_SCENARIO_H
#define CORVANE_SIM_SCENARIO_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/row_pattern.h"
#include "sim/clock.h"
#include "sim/user_input.h"

namespace corvane::runner {

enum class CommandKind {
  kWait,
  kWaitUntil,
  kWaitReady,
  kHold,
  kPress,
  kTap,
  kProbe,
  kMclk,
  kPowerCycle,
  kPowerCut,
  kTrace,
  kInvariants,
  kScreenshot,
  kExpectRow,
  kExpectDigits,
  kExpectOutput,
  kExpectCounter,
  kExpectDuty,
  kExpectCell,
  kExpectReg,
  kExpectDds,
  kSnapshotSave,
  kSnapshotRestore,
  kExpectPng,
};

// How `expect row` compares: the whole row, a substring of it, or a regular expression
// found anywhere in it.
enum class RowMatch { kExact, kSubstring, kRegex };

enum class Wave { kOff, kSine, kTriangle, kSquare };
// A Flash/EE cell: its index in the cells' description (platform/flash_cells.h).
using CellName = unsigned;
enum class DdsRegister { kControl, kFreq0, kFreq1, kPhase0, kPhase1 };

constexpr sim::Ticks kDefaultPress = sim::TicksFromMillis(100);
// How often `wait until` looks at its expectation, in virtual time.
constexpr sim::Ticks kWaitUntilStep = sim::TicksFromMillis(1);
// `wait ready`: how long it waits when no limit is given, and the stretch of virtual time in
// which the firmware must read the buttons twice, find none held and draw nothing.
constexpr sim::Ticks kDefaultReadyLimit = sim::TicksFromSeconds(10);
constexpr sim::Ticks kReadyStep = sim::TicksFromMicros(100);
constexpr double kDefaultHzTolerance = 0.5;
// What a bench can put on the AD9833's clock pin (the probe's limit is the bench's,
// sim/user_input.h): a value outside is a typing slip and refused where the line is read.
constexpr double kLowestMclkHz = 1e6;  // 1 MHz to 100 MHz
constexpr double kHighestMclkHz = 1e8;
constexpr std::size_t kLongestSnapshotName = 64;
// Which bits an interrupted Flash/EE command leaves, when power-cut names no seed.
constexpr std::uint32_t kDefaultCutSeed = 1;

// One command; only the fields of its kind are meaningful.
struct Command {
  CommandKind kind = CommandKind::kWait;
  int line = 0;
  std::string source;  // the line as written, without the comment

  sim::Ticks duration = 0;            // wait, press, tap; wait until, wait ready: the limit
  std::uint8_t buttons = 0;           // hold, press, tap: mask of ButtonMask bits
  std::optional<double> volts;        // probe; nullopt gives the output back
  bool on = false;                    // trace, invariants
  int row = 0;                        // expect row
  std::string text;                   // expect row (16 characters, or the part or pattern sought),
                                      // digits, screenshot and png path
  RowMatch match = RowMatch::kExact;  // expect row
  std::shared_ptr<const RowPattern> pattern;  // expect row =~
  std::vector<Command> condition;             // wait until: the one expectation awaited
  Wave wave = Wave::kOff;                     // expect output
  std::optional<double> hz;                   // expect output (absent for off), counter, mclk
  double percent = 0;                         // expect duty
  double tolerance = 0;                       // expect counter, duty; png: pixels or percent
  bool tolerance_percent = false;             // expect png: the tolerance is a share
  CellName cell = 0;                          // expect cell
  std::string name;           // expect reg: the register's name as written; snapshot: its name
  std::uint32_t address = 0;  // expect reg
  DdsRegister dds = DdsRegister::kControl;
  std::uint32_t value = 0;  // expect cell, reg, dds; power-cut: the seed
};

struct ParseError {
  int line;
  std::string reason;
};

struct Scenario {
  std::vector<Command> commands;
  std::vector<ParseError> errors;  // every malformed line; the scenario runs only when empty
};

Scenario ParseScenario(std::string_view text);

// Reads and parses a file; a file that cannot be read (missing, not a regular file, larger
// than kLargestScenarioBytes) gives one error on line 0.
constexpr std::size_t kLargestScenarioBytes = std::size_t{4} << 20;
Scenario LoadScenario(const std::string &path);

// True for the lines that end a power-up: power-cycle and power-cut.
inline bool EndsPowerUp(const Command &c) {
  return c.kind == CommandKind::kPowerCycle || c.kind == CommandKind::kPowerCut;
}

std::string_view WaveName(Wave wave);
std::string_view CellNameText(CellName cell);
std::string_view DdsRegisterName(DdsRegister reg);

}  // namespace corvane::runner

#endif
