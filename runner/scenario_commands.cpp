/*
 * Keeps the scenario language as one table, in which an entry joins a command's words, its parser,
 * its action or its check, its effect on the bench's setup and its help text. A line's first words
 * select the entry, whose parser fills the Command; throwing Bad rejects the line. The kind stored
 * in the Command leads back to the same entry later, so parsing and running cannot disagree about
 * it. The help text and the Markdown tables are printed from the same entries, in table order.
 */
#include "runner/scenario_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/flash_cells.h"
#include "runner/echoed_text.h"
#include "runner/scenario_line.h"
#include "runner/scenario_runner.h"
#include "sim/board.h"
#include "sim/register_names.h"

namespace corvane::runner {

namespace {

// In the order of Wave: ParseOutput casts a position in this array to Wave, and WaveName indexes
// it with one.
constexpr std::array<std::string_view, 4> kWaveNames = {"off", "sine", "triangle", "square"};
// Filled from the cells' description, so that a position here is also the index into cells::kCells
// that ReadCell uses.
constexpr std::array<std::string_view, cells::kCellCount> kCellNames = [] {
  std::array<std::string_view, cells::kCellCount> names{};
  for (unsigned i = 0; i < cells::kCellCount; ++i) names[i] = cells::kCells[i].name;
  return names;
}();
// In the order of DdsRegister, for the same casts in ParseDds and DdsRegisterName.
constexpr std::array<std::string_view, 5> kDdsNames = {"control", "freq0", "freq1", "phase0",
                                                       "phase1"};
// The position of "on" must stay 1: ParseOnOff compares with it.
constexpr std::array<std::string_view, 2> kOffOn = {"off", "on"};

// Padded to eight digits, so that the expected and the found value line up: 0x2000 is shown as
// 0x00002000.
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// The longest text, 4294967295 (0xFFFFFFFF), is 23 characters and fits the buffer.
std::string DecimalAndHex(std::uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "%u (0x%X)", static_cast<unsigned>(v), static_cast<unsigned>(v));
  return text;
}

// A text too long for the buffer is cut at 63 characters, since snprintf writes no more than it is
// given room for.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// A width of 4 reads a word, any other width a half-word. The index is not checked here: it must
// be below kCellCount, as the position found by ParseCell is.
std::uint32_t ReadCell(sim::FlashEe &flash, CellName index) {
  const cells::Cell &cell = cells::kCells[index];
  return cell.width == 4 ? flash.word(cell.address) : flash.half(cell.address);
}

std::uint32_t ReadDds(const sim::Ad9833 &dds, DdsRegister reg) {
  switch (reg) {
    case DdsRegister::kControl:
      return dds.control();
    case DdsRegister::kFreq0:
      return dds.freq(0);
    case DdsRegister::kFreq1:
      return dds.freq(1);
    case DdsRegister::kPhase0:
      return dds.phase(0);
    case DdsRegister::kPhase1:
      return dds.phase(1);
  }
  return 0;
}

// --- What the user does ------------------------------------------------------------------

void ParseWait(LineParser &p, Command &c) { c.duration = p.Duration(); }

void ParseWaitUntil(LineParser &p, Command &c) {
  // The expectation's own parser runs between StopAt and Resume, so that its optional arguments
  // end at "within". In `output sine within 2s` the frequency is absent, and "within" is not taken
  // for it.
  if (!p.StopAt("within")) throw Bad{"wait until EXPECTATION needs 'within DURATION'"};
  Command awaited;
  // The awaited expectation is a Command of its own, so its fields do not mix with the limit in
  // c.duration. It takes over the line and its source, so that a report made from it still points
  // at the scenario.
  awaited.line = c.line;
  awaited.source = c.source;
  const std::string what = p.Word("what to expect");
  const CommandEntry *entry = nullptr;
  for (const CommandEntry &e : ScenarioCommands()) {
    // Only entries with a check can be awaited, which also keeps `wait until` from being nested in
    // itself. The name after its first space is compared: "row" for "expect row".
    if (e.check != nullptr && e.name.substr(e.name.find(' ') + 1) == what) entry = &e;
  }
  if (entry == nullptr) {
    std::string names;
    std::vector<std::string_view> expectations;
    for (const CommandEntry &e : ScenarioCommands()) {
      if (e.check != nullptr) expectations.push_back(e.name.substr(e.name.find(' ') + 1));
    }
    for (std::size_t i = 0; i < expectations.size(); ++i) {
      // Gives "a, b or c": nothing before the first name, " or " before the last and a comma
      // before the others.
      names += (i == 0 ? "" : i + 1 == expectations.size() ? " or " : ", ");
      names += expectations[i];
    }
    throw Bad{"cannot expect " + EchoQuoted(what) + " (" + names + ")"};
  }
  awaited.kind = entry->kind;
  entry->parse(p, awaited);
  // Refuses words left between the expectation and "within"; those after the duration are refused
  // by ParseCommandLine.
  p.EndOf("'within'");
  p.Resume();
  c.duration = p.Duration();
  c.condition.push_back(std::move(awaited));
}

void ParseWaitReady(LineParser &p, Command &c) {
  // The default comes first, so a bare `wait ready` is complete. If anything follows, it must be
  // "within" and a duration.
  c.duration = kDefaultReadyLimit;
  if (!p.done()) {
    if (p.Word("'within'") != "within") throw Bad{"wait ready takes only 'within DURATION'"};
    c.duration = p.Duration();
  }
}

// No words leave the mask at 0, which is how a bare `hold` lets go of all the buttons. Naming a
// button twice changes nothing, as the bits are or-ed.
void ParseButtons(LineParser &p, Command &c) {
  while (!p.done()) c.buttons |= p.ButtonWord();
}

void ParseButtonFor(LineParser &p, Command &c) {
  c.buttons = p.ButtonWord();
  c.duration = p.done() ? kDefaultPress : p.Duration();
}

void ParseProbe(LineParser &p, Command &c) {
  // For "off" the word is consumed and c.volts stays empty, which is the value that gives the
  // output back. Leaving the word unread would make the final p.End() refuse the line.
  if (p.Peek() == "off") {
    p.Word("off");
  } else {
    c.volts = p.Volts();
  }
}

void ParseMclk(LineParser &p, Command &c) {
  c.hz = p.Number("a clock frequency in Hz");
  // Written as a negated range, so that a NaN, which fails both comparisons, would be refused as
  // well. Both limits are allowed.
  if (!(*c.hz >= kLowestMclkHz && *c.hz <= kHighestMclkHz)) {
    throw Bad{"the clock frequency is 1000000 to 100000000 Hz (1 MHz to 100 MHz)"};
  }
}

void ParseNothing(LineParser &, Command &) {}

void ParsePowerCut(LineParser &p, Command &c) {
  // The seed is always set, so a power-cut without one repeats with the same value from run to
  // run.
  c.value = kDefaultCutSeed;
  if (!p.done()) c.value = p.Value();
}

void ParseOnOff(LineParser &p, Command &c) { c.on = p.OneOf(kOffOn, "on or off") == 1; }

void ParseFileName(LineParser &p, Command &c) {
  c.text = p.Next("a file name").text;
  if (c.text.empty()) throw Bad{"the file name is empty"};
}

void ParseSnapshotName(LineParser &p, Command &c) {
  c.name = p.Word("a snapshot's name");
  if (c.name.size() > kLongestSnapshotName) throw Bad{"a snapshot's name is at most 64 characters"};
}

void RunWait(ScenarioRunner &r, const Command &c) { r.Advance(c.duration); }
void RunWaitUntil(ScenarioRunner &r, const Command &c) { r.WaitUntil(c); }
void RunWaitReady(ScenarioRunner &r, const Command &c) { r.WaitReady(c); }
void RunHold(ScenarioRunner &r, const Command &c) { r.board().buttons().HoldMask(c.buttons); }
void RunPress(ScenarioRunner &r, const Command &c) { r.Press(c); }
// A finger that lifts after its time, whether or not the firmware looked meanwhile.
void RunTap(ScenarioRunner &r, const Command &c) {
  r.board().buttons().HoldMask(c.buttons);
  r.Advance(c.duration);
  // Releases every button, those of an earlier `hold` included. SetReleased records the same for
  // the setup, so the two must change together.
  r.board().buttons().ReleaseAll();
}
void RunProbe(ScenarioRunner &r, const Command &c) { r.board().analog().set_probe(c.volts); }
// The frequency can be dereferenced without a test because ParseMclk always sets it before the
// line is accepted.
void RunMclk(ScenarioRunner &r, const Command &c) { r.board().dds().set_mclk_hz(*c.hz); }
// The runner stops before it: the next power-up is another process.
void RunNothing(ScenarioRunner &, const Command &) {}
void RunTrace(ScenarioRunner &r, const Command &c) {
  // Without a trace there is nothing to switch, and the command has no effect.
  if (r.trace() != nullptr) r.trace()->set_enabled(c.on);
}
void RunInvariants(ScenarioRunner &r, const Command &c) { r.SetInvariants(c.on); }
void RunScreenshot(ScenarioRunner &r, const Command &c) {
  // The outcome of writing the file is reported as an expectation, so a picture that cannot be
  // written counts as one that did not hold.
  r.Expect(c, r.board().display().WritePng(c.text), "a picture written to " + c.text,
           "the file could not be written");
}
void RunSnapshot(ScenarioRunner &r, const Command &c) { r.Snapshot(c); }

// The Set functions write a command's lasting effect into a BenchSetup and touch no board. They
// must agree with the Run functions: `tap` and `press` end with no button held, so both record 0,
// while `hold` records its mask.
void SetHeld(BenchSetup &s, const Command &c) { s.held = c.buttons; }
void SetReleased(BenchSetup &s, const Command &) { s.held = 0; }
void SetProbe(BenchSetup &s, const Command &c) { s.probe = c.volts; }
void SetMclk(BenchSetup &s, const Command &c) { s.mclk_hz = c.hz; }
void SetTrace(BenchSetup &s, const Command &c) { s.trace_on = c.on; }
void SetInvariantsOn(BenchSetup &s, const Command &c) { s.invariants = c.on; }

// --- What the instrument must show -------------------------------------------------------

void ParseRow(LineParser &p, Command &c) {
  const double row = p.Number("a row number");
  // The comparison with floor refuses fractions such as 2.5 before the cast to int would silently
  // turn them into row 2.
  if (row != std::floor(row) || row < 1 || row > 8) throw Bad{"a row is 1 to 8"};
  c.row = static_cast<int>(row);
  const std::string_view how = p.Peek();
  // Peek leaves the word in place, so a line without an operator goes on to its quoted text and
  // keeps the default, an exact match.
  if (how == "~" || how == "=~") {
    p.Word("~ or =~");
    c.match = how == "~" ? RowMatch::kSubstring : RowMatch::kRegex;
  }
  if (c.match == RowMatch::kRegex) {
    c.text = p.Pattern();
    std::string reason;
    // Compiled while the line is read, so a bad pattern is an error of the scenario before
    // anything runs. The check then uses the finished pattern, however often `wait until` repeats
    // it.
    c.pattern = RowPattern::Compile(c.text, &reason);
    if (!c.pattern) throw Bad{"/" + Echo(c.text) + "/ is not a pattern: " + reason};
  } else {
    c.text = p.Quoted("the row's text");
    if (c.text.size() > 16) {
      throw Bad{"a row holds 16 characters; the text has " + std::to_string(c.text.size())};
    }
    // An exact text is filled up on the right: "sine" means sine and twelve blanks, and blanks on
    // the left must be written out. The padding comes before the test for empty text, so "" with
    // an exact match asks for a blank row, while ~ "" is refused, as it would be found in any row.
    if (c.match == RowMatch::kExact) c.text.resize(16, ' ');
    if (c.text.empty()) throw Bad{"~ needs a text to look for"};
  }
}

void ParseDigits(LineParser &p, Command &c) {
  c.text = p.Quoted("the seven digits");
  // The length is fixed because CheckDigits compares the whole text: 1000 Hz with leading zeros is
  // "0001000", not "1000".
  if (c.text.size() != 7) throw Bad{"the digits are exactly 7 characters, digit or blank"};
  for (char d : c.text) {
    // The cast is needed because isdigit is undefined for a negative char, which a byte above 0x7F
    // can be.
    if (d != ' ' && !std::isdigit(static_cast<unsigned char>(d))) {
      throw Bad{"the digits are exactly 7 characters, digit or blank"};
    }
  }
}

void ParseOutput(LineParser &p, Command &c) {
  // OneOf returns the position in kWaveNames, which is the value of Wave.
  c.wave = static_cast<Wave>(p.OneOf(kWaveNames, "a waveform"));
  // Without a frequency only the waveform counts: a sweep moves the frequency on.
  if (!p.done()) c.hz = p.NonNegative("a frequency in Hz");
}

void ParseCounter(LineParser &p, Command &c) {
  // Always set here, which lets CheckCounter dereference it; ParseOutput may leave the same field
  // empty, so CheckOutput has to test it.
  c.hz = p.NonNegative("a frequency in Hz");
  c.tolerance = p.done() ? kDefaultHzTolerance : p.NonNegative("a tolerance in Hz");
}

void ParseDuty(LineParser &p, Command &c) {
  c.percent = p.NonNegative("a duty cycle in percent");
  // Unlike the counter's, this tolerance has no default, and a line without it is refused.
  c.tolerance = p.NonNegative("a tolerance in percent");
}

void ParseCell(LineParser &p, Command &c) {
  c.cell = static_cast<CellName>(p.OneOf(kCellNames, "a Flash/EE cell"));
  c.value = p.Value();
}

void ParseReg(LineParser &p, Command &c) {
  c.name = p.Word("a register name");
  // The name is resolved while the line is read, so a misspelt register is an error of the
  // scenario and not a failed expectation. The name is kept beside the address as it was written.
  const std::optional<std::uint32_t> address = sim::RegisterAddress(c.name);
  if (!address) throw Bad{EchoQuoted(c.name) + " is not an ADuC7024 register"};
  c.address = *address;
  c.value = p.Value();
}

void ParseDds(LineParser &p, Command &c) {
  c.dds = static_cast<DdsRegister>(p.OneOf(kDdsNames, "an AD9833 register"));
  c.value = p.Value();
}

void ParsePng(LineParser &p, Command &c) {
  ParseFileName(p, c);
  // Without a tolerance the fields keep their defaults, 0 and not a share: zero pixels may differ.
  if (p.done()) return;
  std::string w = p.Word("a tolerance (pixels, or a percentage such as 0.5%)");
  // The sign is noted and then removed, so that "0.5%" leaves "0.5" to convert. A lone "%" leaves
  // an empty text, which is refused below.
  c.tolerance_percent = !w.empty() && w.back() == '%';
  if (c.tolerance_percent) w.pop_back();
  char *end = nullptr;
  const double value = std::strtod(w.c_str(), &end);
  // strtod alone would also take "1e3", "0x10", "+5" and "inf", so the characters are limited to
  // digits and points; the test of *end then refuses "1.2.3", where the conversion stops early.
  const bool number = !w.empty() && *end == '\0' && std::isfinite(value) && value >= 0 &&
                      w.find_first_not_of("0123456789.") == std::string::npos;
  // A share may have a fraction but not exceed 100, and a pixel count must be whole: "0.5%" and
  // "12" pass, "150%" and "1.5" do not.
  if (!number || (c.tolerance_percent ? value > 100 : value != std::floor(value))) {
    throw Bad{"the tolerance is a number of pixels or a percentage from 0% to 100%"};
  }
  c.tolerance = value;
}

// The checks share one signature so that the table can hold them. Of the functions here only
// CheckPng uses the last parameter, which it hands on to ComparePicture.
Verdict CheckRow(ScenarioRunner &r, const Command &c, bool) {
  return r.CheckRow(c, r.board().display().Row(c.row));
}

Verdict CheckDigits(ScenarioRunner &r, const Command &c, bool) {
  const std::string digits = r.board().display().Digits();
  // A Verdict is built in the order held, expected, found; the two texts begin alike so that they
  // can be compared by eye.
  return {digits == c.text, "digits " + Quoted(c.text), "digits " + Quoted(digits)};
}

Verdict CheckOutput(ScenarioRunner &r, const Command &c, bool) {
  // The output's waves are declared in the same order: off, sine, triangle, square.
  const auto wave = static_cast<Wave>(static_cast<int>(r.board().analog().output_wave()));
  const double hz = r.board().analog().output_hz();
  // The frequency counts only if the line gave one. The limit itself is allowed: for 1000 Hz, a
  // found 1000.5 holds and 1000.6 does not.
  const bool held = wave == c.wave && (!c.hz || std::fabs(hz - *c.hz) <= kDefaultHzTolerance);
  std::string expected(WaveName(c.wave));
  if (c.hz) expected += " " + Fixed(*c.hz, 3) + " Hz";
  std::string found(WaveName(wave));
  // The frequency is left out only when the output is off and none was asked for. If the line
  // named one, it is shown even for "off", so that the report has a value to set against it.
  if (wave != Wave::kOff || c.hz) found += " " + Fixed(hz, 3) + " Hz";
  return {held, expected, found};
}

Verdict CheckCounter(ScenarioRunner &r, const Command &c, bool) {
  const double hz = r.board().analog().counter_hz();
  // The tolerance applies to both sides and includes its limits: `expect counter 100000 1` holds
  // from 99999 to 100001 Hz.
  return {std::fabs(hz - *c.hz) <= c.tolerance,
          "counter " + Fixed(*c.hz, 3) + " Hz within " + Fixed(c.tolerance, 3) + " Hz",
          "counter " + Fixed(hz, 3) + " Hz"};
}

Verdict CheckDuty(ScenarioRunner &r, const Command &c, bool) {
  // The bench gives a fraction and the scenario speaks in percent: 0.5 becomes 50, and `expect
  // duty 50 2` accepts 48 to 52.
  const double percent = r.board().analog().duty_cycle() * 100;
  return {std::fabs(percent - c.percent) <= c.tolerance,
          "duty cycle " + Fixed(c.percent, 2) + " % within " + Fixed(c.tolerance, 2) + " %",
          "duty cycle " + Fixed(percent, 2) + " %"};
}

Verdict CheckCell(ScenarioRunner &r, const Command &c, bool) {
  const std::uint32_t value = ReadCell(r.board().flash(), c.cell);
  const std::string name(CellNameText(c.cell));
  return {value == c.value, name + " = " + DecimalAndHex(c.value),
          name + " = " + DecimalAndHex(value)};
}

Verdict CheckReg(ScenarioRunner &r, const Command &c, bool) { return r.CheckRegister(c); }

Verdict CheckDds(ScenarioRunner &r, const Command &c, bool) {
  const std::uint32_t value = ReadDds(r.board().dds(), c.dds);
  const std::string name = "AD9833 " + std::string(DdsRegisterName(c.dds));
  return {value == c.value, name + " = " + Hex(c.value), name + " = " + Hex(value)};
}

Verdict CheckPng(ScenarioRunner &r, const Command &c, bool explain) {
  return r.ComparePicture(c, explain);
}

using G = CommandGroup;
using K = CommandKind;

// The fields are the kind, the name, the group, the parser, the action, the check, the effect on
// the setup and the help forms. An entry has either an action or a check, and the check is what
// makes it an expectation that `wait until` can await. The group only decides the section of the
// help, which is why `wait until` stands among the expectations with an action. A name has at most
// two words, as ParseCommandLine looks no further. The order of the entries is the order in the
// help and in the error messages.
std::vector<CommandEntry> MakeCommands() {
  return {
      {K::kWait,
       "wait",
       G::kUserDoes,
       ParseWait,
       RunWait,
       nullptr,
       nullptr,
       {{"wait D", "let the firmware run for D", "wait 7s"}}},
      {K::kWaitReady,
       "wait ready",
       G::kUserDoes,
       ParseWaitReady,
       RunWaitReady,
       nullptr,
       nullptr,
       {{"wait ready [within D]",
         "until the firmware waits for a button: it reads the buttons\n"
         "over and over, finds none held and draws nothing between\n"
         "(the boot done, a screen drawn whole, a step ready for its\n"
         "button); fails after D (default 10s)",
         "wait ready"}}},
      {K::kHold,
       "hold",
       G::kUserDoes,
       ParseButtons,
       RunHold,
       nullptr,
       SetHeld,
       {{"hold [BUTTON...]", "exactly these buttons held from now on; none lets go of all",
         "hold up   /   hold"}}},
      {K::kTap,
       "tap",
       G::kUserDoes,
       ParseButtonFor,
       RunTap,
       nullptr,
       SetReleased,
       {{"tap BUTTON [D]",
         "held for D (default 100ms), then let go, whatever the firmware\n"
         "did meanwhile: a tap that falls into one of its busy waits is\n"
         "missed, as on the unit",
         "tap up 50ms"}}},
      {K::kPress,
       "press",
       G::kUserDoes,
       ParseButtonFor,
       RunPress,
       nullptr,
       SetReleased,
       {{"press BUTTON [D]",
         "held for D (default 100ms) and then on until the firmware has\n"
         "read the buttons (at most 10 s more), then let go: a press\n"
         "that cannot be missed; a read by a wait for the buttons\n"
         "to be let go counts too: press when the step is ready",
         "press set"}}},
      {K::kProbe,
       "probe",
       G::kUserDoes,
       ParseProbe,
       RunProbe,
       nullptr,
       SetProbe,
       {{"probe VOLTS | probe off",
         "an external voltage (-30V to 30V) on the measuring input\n"
         "instead of the output, or the output back",
         "probe 12V"}}},
      {K::kMclk,
       "mclk",
       G::kUserDoes,
       ParseMclk,
       RunMclk,
       nullptr,
       SetMclk,
       {{"mclk HZ",
         "the AD9833's master clock, as a trimmed or drifting crystal\n"
         "(1 MHz to 100 MHz)",
         "mclk 25000250"}}},
      {K::kPowerCycle,
       "power-cycle",
       G::kUserDoes,
       ParseNothing,
       RunNothing,
       nullptr,
       nullptr,
       {{"power-cycle",
         "switch off and on again; the Flash/EE array, the held\n"
         "buttons and the probe stay",
         "power-cycle"}}},
      {K::kPowerCut,
       "power-cut",
       G::kUserDoes,
       ParsePowerCut,
       RunNothing,
       nullptr,
       nullptr,
       {{"power-cut [SEED]",
         "the power fails now, wherever the Flash/EE controller is: an\n"
         "erase under way has turned only some of its page's bits to\n"
         "1, a half-word program cleared only some of its bits (SEED,\n"
         "default 1, picks which); then on again with those cells",
         "power-cut 7"}}},
      {K::kTrace,
       "trace",
       G::kUserDoes,
       ParseOnOff,
       RunTrace,
       nullptr,
       SetTrace,
       {{"trace on | trace off", "pause or resume the --vcd trace", "trace off"}}},
      {K::kSnapshotSave,
       "snapshot save",
       G::kUserDoes,
       ParseSnapshotName,
       RunSnapshot,
       nullptr,
       nullptr,
       {{"snapshot save NAME",
         "the whole bench as it is now, kept as NAME until the power-up\n"
         "ends (the emulated image only)",
         "snapshot save menu"}}},
      {K::kSnapshotRestore,
       "snapshot restore",
       G::kUserDoes,
       ParseSnapshotName,
       RunSnapshot,
       nullptr,
       nullptr,
       {{"snapshot restore NAME",
         "the bench back to the moment of that save; the lines after it\n"
         "go on from there, so that one file tries several paths from\n"
         "one moment (not with --vcd)",
         "snapshot restore menu"}}},
      {K::kInvariants,
       "invariants",
       G::kUserDoes,
       ParseOnOff,
       RunInvariants,
       nullptr,
       SetInvariantsOn,
       {{"invariants on | off",
         "from here on, check all the time what must hold whatever the\n"
         "user does (no trap, no stack overrun, no hang, the output and\n"
         "the screen agreeing, sound cells after a power-up, no fault);\n"
         "the first break fails the run and stops it",
         "invariants on"}}},
      {K::kScreenshot,
       "screenshot",
       G::kUserDoes,
       ParseFileName,
       RunScreenshot,
       nullptr,
       nullptr,
       {{"screenshot FILE", "a PNG of the display", "screenshot boot.png"}}},

      {K::kExpectRow,
       "expect row",
       G::kInstrumentShows,
       ParseRow,
       nullptr,
       CheckRow,
       nullptr,
       {{"expect row N \"TEXT\"", "screen row N (1 to 8) is TEXT, padded with blanks to 16",
         "expect row 1 \"     sine       \""},
        {"expect row N ~ \"TEXT\"", "row N contains TEXT", "expect row 4 ~ \"Measurements\""},
        {"expect row N =~ /RE/",
         "row N matches the regular expression RE (ECMAScript's syntax:\n"
         ". [a-z] [^ ] \\d \\w \\s ^ $ \\b ( ) (?: ) | * + ? {n,m}; \\/ for a\n"
         "slash; see the limits below)",
         "expect row 5 =~ /^ 0[0-9]\\.[0-9]+v/"}}},
      {K::kExpectDigits,
       "expect digits",
       G::kInstrumentShows,
       ParseDigits,
       nullptr,
       CheckDigits,
       nullptr,
       {{"expect digits \"DDDDDDD\"", "the seven large frequency digits, blank as a space",
         "expect digits \"0001000\""}}},
      {K::kExpectOutput,
       "expect output",
       G::kInstrumentShows,
       ParseOutput,
       nullptr,
       CheckOutput,
       nullptr,
       {{"expect output WAVE [HZ]",
         "sine, triangle, square or off on the output, and its frequency\n"
         "within 0.5 Hz",
         "expect output sine 1000"}}},
      {K::kExpectCounter,
       "expect counter",
       G::kInstrumentShows,
       ParseCounter,
       nullptr,
       CheckCounter,
       nullptr,
       {{"expect counter HZ [TOL]", "the bench's frequency counter on the output (TOL 0.5 Hz)",
         "expect counter 100000 1"}}},
      {K::kExpectDuty,
       "expect duty",
       G::kInstrumentShows,
       ParseDuty,
       nullptr,
       CheckDuty,
       nullptr,
       {{"expect duty PERCENT TOL", "the square wave's duty cycle", "expect duty 50 2"}}},
      {K::kExpectCell,
       "expect cell",
       G::kInstrumentShows,
       ParseCell,
       nullptr,
       CheckCell,
       nullptr,
       {{"expect cell NAME VALUE",
         "a Flash/EE cell: POWERON, multiplier, LCDCONTRAST, GROUND,\n"
         "TWELVEVOLT or STEP (decimal or 0x hex)",
         "expect cell multiplier 234562"}}},
      {K::kExpectReg,
       "expect reg",
       G::kInstrumentShows,
       ParseReg,
       nullptr,
       CheckReg,
       nullptr,
       {{"expect reg NAME VALUE",
         "a register by its ADuC7024 name, read without side effects\n"
         "(FEESTA keeps its flags, ADCDAT its result)",
         "expect reg GP4DAT 0xFF"}}},
      {K::kExpectDds,
       "expect dds",
       G::kInstrumentShows,
       ParseDds,
       nullptr,
       CheckDds,
       nullptr,
       {{"expect dds NAME VALUE", "an AD9833 register: control, freq0, freq1, phase0, phase1",
         "expect dds control 0x2000"}}},
      {K::kExpectPng,
       "expect png",
       G::kInstrumentShows,
       ParsePng,
       nullptr,
       CheckPng,
       nullptr,
       {{"expect png FILE [TOL]",
         "the display is the picture FILE (a screenshot of it), but for\n"
         "TOL pixels (a number, or a share: 0.5%); a failure writes\n"
         "NAME.actual.png (the display) and NAME.diff.png (the pixels\n"
         "that differ in red) here",
         "expect png main.png 0.5%"}}},
      {K::kWaitUntil,
       "wait until",
       G::kInstrumentShows,
       ParseWaitUntil,
       RunWaitUntil,
       nullptr,
       nullptr,
       {{"wait until EXPECTATION within D",
         "runs until the expectation (any of the above, without the\n"
         "word expect) holds, looking every millisecond, and tells how\n"
         "long that took; fails after D",
         "wait until row 4 ~ \"Measurements\" within 10s"}}},
  };
}

// The first word of a name ("snapshot" of "snapshot save").
std::string_view Verb(std::string_view name) { return name.substr(0, name.find(' ')); }

}  // namespace

// Built at the first call and not changed afterwards, so references and pointers to its entries
// stay valid; CommandEntryOf and the parser rely on that.
const std::vector<CommandEntry> &ScenarioCommands() {
  static const std::vector<CommandEntry> commands = MakeCommands();
  return commands;
}

const CommandEntry &CommandEntryOf(CommandKind kind) {
  static const std::vector<const CommandEntry *> by_kind = [] {
    std::vector<const CommandEntry *> table;
    for (const CommandEntry &e : ScenarioCommands()) {
      const auto k = static_cast<std::size_t>(e.kind);
      // The table grows to the highest kind met, so the entries need not follow the order of
      // CommandKind. Slots between them stay null until their entry comes.
      if (table.size() <= k) table.resize(k + 1, nullptr);
      table[k] = &e;
    }
    return table;
  }();
  // Each kind of the enum has its entry above, which the dereference relies on: a new kind needs
  // one too. A kind beyond the table makes at() throw.
  return *by_kind.at(static_cast<std::size_t>(kind));
}

// A line's command is the longest name its first words spell. Two families take their
// second word as a choice: "expect WHAT" and "snapshot save|restore", each with the message
// it has always given for a word it does not know.
void ParseCommandLine(LineParser &p, Command &c) {
  const std::string verb = p.Word("a command");
  const CommandEntry *plain = nullptr;
  std::vector<const CommandEntry *> family;  // the names of two words starting with verb
  for (const CommandEntry &e : ScenarioCommands()) {
    if (e.name == verb) plain = &e;
    // For "wait", plain is the entry "wait" and the family holds "wait ready" and "wait until".
    // For "expect" there is a family but no plain entry, and for "tap" a plain entry and no
    // family.
    if (e.name.size() > verb.size() && Verb(e.name) == verb) family.push_back(&e);
  }
  const CommandEntry *entry = plain;
  if (!family.empty()) {
    const auto second = [](const CommandEntry *e) { return e->name.substr(e->name.find(' ') + 1); };
    if (plain != nullptr) {
      // "wait" alone, or "wait until" / "wait ready".
      for (const CommandEntry *e : family) {
        // The second word is only looked at until it matches: in `wait 7s` it fits no name, so it
        // stays for ParseWait to read as the duration.
        if (p.Peek() == second(e)) {
          p.Word(second(e));
          entry = e;
        }
      }
    } else if (verb == "expect") {
      const std::string what = p.Word("what to expect");
      std::string names;
      for (std::size_t i = 0; i < family.size(); ++i) {
        // The loop does not stop at a match because the same pass collects the names for the
        // message.
        if (second(family[i]) == what) entry = family[i];
        names += (i == 0 ? "" : i + 1 == family.size() ? " or " : ", ");
        names += second(family[i]);
      }
      if (entry == nullptr) throw Bad{"cannot expect " + EchoQuoted(what) + " (" + names + ")"};
    } else {
      // A choice of a few words, whatever their case: "snapshot save", "snapshot restore".
      std::string what, list;
      // Two spellings of the choice: "save or restore" tells Word what is wanted here, and the
      // list "save, restore" goes in brackets in the message. Both must be ready before the word
      // is read.
      for (std::size_t i = 0; i < family.size(); ++i) {
        what += (i == 0 ? "" : i + 1 == family.size() ? " or " : ", ");
        what += second(family[i]);
        list += (i == 0 ? "" : ", ");
        list += second(family[i]);
      }
      const std::string &w = p.Word(what);
      for (const CommandEntry *e : family) {
        if (SameIgnoringCase(w, second(e))) entry = e;
      }
      if (entry == nullptr) throw Bad{EchoQuoted(w) + " is not " + what + " (" + list + ")"};
    }
  }
  // Reached without an entry only when the verb is neither a whole name nor the first word of one;
  // an unknown second word has already been reported above.
  if (entry == nullptr) throw Bad{"unknown command " + EchoQuoted(verb)};
  c.kind = entry->kind;
  // A parser takes what it needs and may leave words behind: the call to End after it refuses
  // them, so the single parsers need no such test.
  entry->parse(p, c);
  p.End();
}

std::string CommandsHelp() {
  constexpr std::size_t kMeaningColumn = 27;
  constexpr std::size_t kExampleColumn = 68;
  constexpr std::size_t kWidth = 96;
  std::string help;
  const auto group = [&](CommandGroup which) {
    for (const CommandEntry &e : ScenarioCommands()) {
      if (e.group != which) continue;
      for (const CommandForm &f : e.forms) {
        std::string line = "  " + std::string(f.usage);
        std::string_view meaning = f.meaning;
        bool first = true;
        // The flag gives the usage its line even if the meaning is empty.
        while (!meaning.empty() || first) {
          const std::size_t cut = meaning.find('\n');
          const std::string_view part = meaning.substr(0, cut);
          meaning = cut == std::string_view::npos ? std::string_view{} : meaning.substr(cut + 1);
          // A usage needs at least one blank before the meaning's column. "  wait until
          // EXPECTATION within D" has 33 characters and gets a line of its own, with the meaning
          // starting on the next.
          if (first && line.size() + 1 > kMeaningColumn) {
            help += line + '\n';
            line.clear();
          }
          line.resize(kMeaningColumn, ' ');
          line += part;
          first = false;
          // The last part is not written out yet, so that the example can still join its line.
          if (!meaning.empty()) {
            help += line + '\n';
            line.clear();
          }
        }
        // The example at the end of the last line, or on a line of its own.
        const std::size_t at = std::max(line.size() + 3, kExampleColumn);
        // For `wait 7s` the line ends at 53, so the example starts at column 68 and ends at 75,
        // within the width. The 35 characters of the example for =~ would end at 103, so it gets
        // its own line and starts at 61, to end exactly at 96. An example must not be longer than
        // kWidth, since the subtraction is unsigned.
        if (at + f.example.size() > kWidth) {
          help += line + '\n';
          line.assign(std::min(kExampleColumn, kWidth - f.example.size()), ' ');
        } else {
          line.resize(at, ' ');
        }
        help += line + std::string(f.example) + '\n';
      }
    }
  };
  help += "What the user does:\n";
  group(CommandGroup::kUserDoes);
  help +=
      "\nWhat the instrument must show (a failed expectation is reported with what was found, "
      "and\nthe run goes on):\n";
  group(CommandGroup::kInstrumentShows);
  return help;
}

namespace {

// A table cell: a '|' would end it.
std::string MarkdownCell(std::string_view text) {
  std::string cell;
  for (const char c : text) {
    if (c == '|') cell += '\\';
    // The line breaks in a meaning are made for the help's columns; a Markdown table row must stay
    // on one line, so they become blanks.
    cell += c == '\n' ? ' ' : c;
  }
  return cell;
}

}  // namespace

// Gives a table with a row for each form, so `expect row` takes three rows. The usage and the
// examples are set as code, the meaning as plain text.
std::string CommandsMarkdown(CommandGroup which) {
  std::string table = which == CommandGroup::kUserDoes ? "| Command | Example | Meaning |\n"
                                                       : "| Expectation | Example | Meaning |\n";
  table += "|---|---|---|\n";
  for (const CommandEntry &e : ScenarioCommands()) {
    if (e.group != which) continue;
    for (const CommandForm &f : e.forms) {
      // "hold up   /   hold": each alternative a code of its own.
      std::string examples;
      std::string_view rest = f.example;
      while (!rest.empty()) {
        const std::size_t cut = rest.find("   /   ");
        examples += (examples.empty() ? "`" : " / `") + MarkdownCell(rest.substr(0, cut)) + "`";
        // Seven is the length of the separator, a slash with three blanks on either side. A slash
        // without them, as in the example of a pattern, does not split.
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 7);
      }
      table += "| `" + MarkdownCell(f.usage) + "` | " + examples + " | " + MarkdownCell(f.meaning) +
               " |\n";
    }
  }
  return table;
}

// These three index their arrays without a check, so the value must be one of the enum or a valid
// cell index. The views point at constant data and stay valid.
std::string_view WaveName(Wave wave) { return kWaveNames[static_cast<std::size_t>(wave)]; }
std::string_view CellNameText(CellName cell) { return kCellNames[static_cast<std::size_t>(cell)]; }
std::string_view DdsRegisterName(DdsRegister reg) {
  return kDdsNames[static_cast<std::size_t>(reg)];
}

}  // namespace corvane::runner
