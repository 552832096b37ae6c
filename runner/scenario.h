// The scenario language: a plain-text script of what a user does at the bench and what the
// instrument must show, one command a line, read into a list of commands.
//
//   # a comment runs to the end of the line
//   wait D                      run the firmware for D of virtual time (D: 250us, 20ms, 1.5s)
//   hold [BUTTON...]            exactly these buttons held from now on; none releases all
//   press BUTTON [D]            hold one button for D (100ms), then release all
//   probe VOLTS | probe off     an external voltage (12V, -0.5V) on the measuring input
//   mclk HZ                     the AD9833's master clock (the frequency trim's reference)
//   power-cycle                 switch off and on again, keeping the Flash/EE array
//   trace on | trace off        start or pause the value-change trace (--vcd)
//   screenshot FILE             a PNG of the panel
//   expect row N "TEXT"         screen row N (1..8); TEXT up to 16 characters, padded with blanks
//   expect digits "DDDDDDD"     the seven double-size frequency digits, blank as a space
//   expect output WAVE [HZ]     sine, triangle, square or off as the output shows it (square:
//                               the triangle on the square path), and the frequency within 0.5 Hz
//   expect counter HZ [TOL]     the bench frequency counter on the output (TOL default 0.5 Hz)
//   expect duty PERCENT TOL     the square wave's duty cycle in percent
//   expect cell NAME VALUE      a Flash/EE cell: POWERON, multiplier, LCDCONTRAST, GROUND,
//                               TWELVEVOLT or STEP (decimal or 0x hex)
//   expect reg NAME VALUE       a register by its ADuC7024 name, read as the core would but
//                               without side effects, except ADCDAT with a result unread:
//                               reading it clears ADCSTA, as a debugger's read does
//   expect dds NAME VALUE       an AD9833 register: control, freq0, freq1, phase0, phase1
//
// BUTTON is one of set, right, left, up, down, mode, sweep, cal.
#ifndef CORVANE_SIM_SCENARIO_H
#define CORVANE_SIM_SCENARIO_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/clock.h"

namespace corvane::sim {

enum class CommandKind {
  kWait,
  kHold,
  kPress,
  kProbe,
  kMclk,
  kPowerCycle,
  kTrace,
  kScreenshot,
  kExpectRow,
  kExpectDigits,
  kExpectOutput,
  kExpectCounter,
  kExpectDuty,
  kExpectCell,
  kExpectReg,
  kExpectDds,
};

enum class Wave { kOff, kSine, kTriangle, kSquare };
enum class CellName { kPowerOn, kMultiplier, kLcdContrast, kGround, kTwelveVolt, kStep };
enum class DdsRegister { kControl, kFreq0, kFreq1, kPhase0, kPhase1 };

constexpr Ticks kDefaultPress = TicksFromMillis(100);
constexpr double kDefaultHzTolerance = 0.5;

// One command; only the fields of its kind are meaningful.
struct Command {
  CommandKind kind = CommandKind::kWait;
  int line = 0;
  std::string source;  // the line as written, without the comment

  Ticks duration = 0;           // wait, press
  std::uint8_t buttons = 0;     // hold, press: mask of ButtonMask bits
  std::optional<double> volts;  // probe; nullopt gives the output back
  bool on = false;              // trace
  int row = 0;                  // expect row
  std::string text;             // expect row (16 characters), digits, screenshot path
  Wave wave = Wave::kOff;       // expect output
  std::optional<double> hz;     // expect output (absent for off), counter, mclk
  double percent = 0;           // expect duty
  double tolerance = 0;         // expect counter, duty
  CellName cell = CellName::kPowerOn;
  std::string name;           // expect reg: the register's name as written
  std::uint32_t address = 0;  // expect reg
  DdsRegister dds = DdsRegister::kControl;
  std::uint32_t value = 0;  // expect cell, reg, dds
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

// Reads and parses a file; a file that cannot be read gives one error on line 0.
Scenario LoadScenario(const std::string &path);

std::string_view WaveName(Wave wave);
std::string_view CellNameText(CellName cell);
std::string_view DdsRegisterName(DdsRegister reg);

}  // namespace corvane::sim

#endif
