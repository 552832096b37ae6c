#include "runner/scenario.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/flash_cells.h"
#include "runner/echoed_text.h"
#include "sim/buttons.h"
#include "sim/file_io.h"
#include "sim/register_names.h"

namespace corvane::sim {

namespace {

struct Token {
  std::string text;
  bool quoted = false;
  bool regex = false;  // a /pattern/ after =~
};

// A malformed line: the reason travels up to the line's error entry.
struct Bad {
  std::string reason;
};

constexpr std::array<std::string_view, 4> kWaveNames = {"off", "sine", "triangle", "square"};
constexpr std::array<std::string_view, cells::kCellCount> kCellNames = [] {
  std::array<std::string_view, cells::kCellCount> names{};
  for (unsigned i = 0; i < cells::kCellCount; ++i) names[i] = cells::kCells[i].name;
  return names;
}();
constexpr std::array<std::string_view, 5> kDdsNames = {"control", "freq0", "freq1", "phase0",
                                                       "phase1"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Splits a line into words and quoted texts; a '#' outside quotes ends the line. Inside
// quotes \" and \\ stand for a quote and a backslash, so any screen text can be written.
std::optional<std::vector<Token>> Tokenize(std::string_view line, std::string &source,
                                           std::string &reason) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  std::size_t end_of_code = line.size();
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      end_of_code = i;
      break;
    } else if (c == '/' && !tokens.empty() && !tokens.back().quoted && tokens.back().text == "=~") {
      // A pattern runs to the next '/' that no backslash escapes; \/ stands for a slash,
      // every other escape goes to the pattern as written.
      Token t{"", false, true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char q = line[i++];
        if (q == '/') {
          closed = true;
          break;
        }
        if (q == '\\' && i < line.size()) {
          if (line[i] != '/') t.text += q;
          t.text += line[i++];
        } else {
          t.text += q;
        }
      }
      if (!closed) {
        reason = "unterminated /pattern/";
        return std::nullopt;
      }
      tokens.push_back(std::move(t));
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          t.text += line[i++];
        } else {
          t.text += q;
        }
      }
      if (!closed) {
        reason = "unterminated quoted text";
        return std::nullopt;
      }
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
          line[i] != '#') {
        reason = "a quoted text must be followed by a blank";
        return std::nullopt;
      }
      tokens.push_back(std::move(t));
    } else {
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        t.text += line[i++];
      }
      tokens.push_back(std::move(t));
    }
  }
  std::string_view code = line.substr(0, end_of_code);
  while (!code.empty() && std::isspace(static_cast<unsigned char>(code.back()))) {
    code.remove_suffix(1);
  }
  while (!code.empty() && std::isspace(static_cast<unsigned char>(code.front()))) {
    code.remove_prefix(1);
  }
  source = std::string(code);
  return tokens;
}

std::optional<double> ParseNumber(std::string_view text) { return PlainNumber(text); }

class LineParser {
 public:
  explicit LineParser(std::vector<Token> tokens)
      : tokens_(std::move(tokens)), end_(tokens_.size()) {}

  bool done() const { return next_ >= end_; }

  // Stops the line short of the last unquoted `word` after the next token: what follows it
  // is read once Resume() lifts the stop. False when there is no such word.
  bool StopAt(std::string_view word) {
    for (std::size_t i = tokens_.size(); i > next_ + 1; --i) {
      if (!tokens_[i - 1].quoted && !tokens_[i - 1].regex && tokens_[i - 1].text == word) {
        end_ = i - 1;
        return true;
      }
    }
    return false;
  }
  void Resume() {
    next_ = end_ + 1;
    end_ = tokens_.size();
  }
  std::string_view Peek() const {
    return done() || tokens_[next_].quoted ? std::string_view{} : tokens_[next_].text;
  }

  const Token &Next(std::string_view what) {
    if (done()) throw Bad{"missing " + std::string(what)};
    return tokens_[next_++];
  }

  const std::string &Word(std::string_view what) {
    const Token &t = Next(what);
    if (t.quoted) throw Bad{"expected " + std::string(what) + ", found a quoted text"};
    return t.text;
  }

  void End() {
    if (!done())
      throw Bad{"unexpected " + EchoQuoted(tokens_[next_].text) + " at the end of the line"};
  }
  void EndOf(std::string_view what) {
    if (!done())
      throw Bad{"unexpected " + EchoQuoted(tokens_[next_].text) + " before " + std::string(what)};
  }

  Ticks Duration() {
    const std::string &w = Word("a duration (e.g. 20ms)");
    std::string why;
    const std::optional<Ticks> d = DurationNamed(w, &why);
    if (!d) throw Bad{EchoQuoted(w) + " is " + why};
    return *d;
  }

  double Number(std::string_view what) {
    const std::string &w = Word(what);
    const std::optional<double> v = ParseNumber(w);
    if (!v) throw Bad{EchoQuoted(w) + " is not " + std::string(what)};
    return *v;
  }

  double NonNegative(std::string_view what) {
    const double v = Number(what);
    if (v < 0) throw Bad{std::string(what) + " must not be negative"};
    return v;
  }

  double Volts() {
    const std::string &w = Word("a voltage (e.g. 12V) or off");
    if (w.size() < 2 || w.back() != 'V') {
      throw Bad{EchoQuoted(w) + " is not a voltage: give a number with V, or off"};
    }
    const std::optional<double> v = ParseNumber(std::string_view(w).substr(0, w.size() - 1));
    if (!v) throw Bad{EchoQuoted(w) + " is not a voltage: give a number with V, or off"};
    if (std::fabs(*v) > kProbeVoltsLimit) {
      throw Bad{EchoQuoted(w) + " is out of the probe's range (-30V to 30V)"};
    }
    return *v;
  }

  // Decimal, or hex with 0x; 32 bits at most.
  std::uint32_t Value() {
    const std::string &w = Word("a value");
    std::string_view digits = w;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    std::uint64_t v = 0;
    if (digits.empty()) throw Bad{EchoQuoted(w) + " is not a value (decimal or 0x hex)"};
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
        d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      } else {
        throw Bad{EchoQuoted(w) + " is not a value (decimal or 0x hex)"};
      }
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      if (v > 0xFFFFFFFFu) throw Bad{EchoQuoted(w) + " does not fit in 32 bits"};
    }
    return static_cast<std::uint32_t>(v);
  }

  std::uint8_t ButtonWord() {
    const std::string &w = Word("a button");
    const std::optional<Button> b = ParseButton(w);
    if (!b)
      throw Bad{EchoQuoted(w) + " is not a button (set, right, left, up, down, mode, sweep, cal)"};
    return ButtonMask(*b);
  }

  const std::string &Pattern() {
    const Token &t = Next("a /pattern/");
    if (!t.regex) throw Bad{"=~ takes a /pattern/ between slashes"};
    return t.text;
  }

  const std::string &Quoted(std::string_view what) {
    const Token &t = Next(what);
    if (!t.quoted) throw Bad{std::string(what) + " must be in double quotes"};
    return t.text;
  }

  template <std::size_t N>
  std::size_t OneOf(const std::array<std::string_view, N> &names, std::string_view what) {
    const std::string &w = Word(what);
    for (std::size_t i = 0; i < N; ++i) {
      if (SameIgnoringCase(w, names[i])) return i;
    }
    std::string list;
    for (std::size_t i = 0; i < N; ++i) list += (i ? ", " : "") + std::string(names[i]);
    throw Bad{EchoQuoted(w) + " is not " + std::string(what) + " (" + list + ")"};
  }

 private:
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  std::size_t end_;
};

void ParseExpect(LineParser &p, Command &c) {
  const std::string what = p.Word("what to expect");
  if (what == "row") {
    c.kind = CommandKind::kExpectRow;
    const double row = p.Number("a row number");
    if (row != std::floor(row) || row < 1 || row > 8) throw Bad{"a row is 1 to 8"};
    c.row = static_cast<int>(row);
    const std::string_view how = p.Peek();
    if (how == "~" || how == "=~") {
      p.Word("~ or =~");
      c.match = how == "~" ? RowMatch::kSubstring : RowMatch::kRegex;
    }
    if (c.match == RowMatch::kRegex) {
      c.text = p.Pattern();
      std::string reason;
      c.pattern = RowPattern::Compile(c.text, &reason);
      if (!c.pattern) throw Bad{"/" + Echo(c.text) + "/ is not a pattern: " + reason};
    } else {
      c.text = p.Quoted("the row's text");
      if (c.text.size() > 16) {
        throw Bad{"a row holds 16 characters; the text has " + std::to_string(c.text.size())};
      }
      if (c.match == RowMatch::kExact) c.text.resize(16, ' ');
      if (c.text.empty()) throw Bad{"~ needs a text to look for"};
    }
  } else if (what == "digits") {
    c.kind = CommandKind::kExpectDigits;
    c.text = p.Quoted("the seven digits");
    if (c.text.size() != 7) throw Bad{"the digits are exactly 7 characters, digit or blank"};
    for (char d : c.text) {
      if (d != ' ' && !std::isdigit(static_cast<unsigned char>(d))) {
        throw Bad{"the digits are exactly 7 characters, digit or blank"};
      }
    }
  } else if (what == "output") {
    c.kind = CommandKind::kExpectOutput;
    c.wave = static_cast<Wave>(p.OneOf(kWaveNames, "a waveform"));
    // Without a frequency only the waveform counts: a sweep moves the frequency on.
    if (!p.done()) c.hz = p.NonNegative("a frequency in Hz");
  } else if (what == "counter") {
    c.kind = CommandKind::kExpectCounter;
    c.hz = p.NonNegative("a frequency in Hz");
    c.tolerance = p.done() ? kDefaultHzTolerance : p.NonNegative("a tolerance in Hz");
  } else if (what == "duty") {
    c.kind = CommandKind::kExpectDuty;
    c.percent = p.NonNegative("a duty cycle in percent");
    c.tolerance = p.NonNegative("a tolerance in percent");
  } else if (what == "cell") {
    c.kind = CommandKind::kExpectCell;
    c.cell = static_cast<CellName>(p.OneOf(kCellNames, "a Flash/EE cell"));
    c.value = p.Value();
  } else if (what == "reg") {
    c.kind = CommandKind::kExpectReg;
    c.name = p.Word("a register name");
    const std::optional<std::uint32_t> address = RegisterAddress(c.name);
    if (!address) throw Bad{EchoQuoted(c.name) + " is not an ADuC7024 register"};
    c.address = *address;
    c.value = p.Value();
  } else if (what == "dds") {
    c.kind = CommandKind::kExpectDds;
    c.dds = static_cast<DdsRegister>(p.OneOf(kDdsNames, "an AD9833 register"));
    c.value = p.Value();
  } else if (what == "png") {
    c.kind = CommandKind::kExpectPng;
    c.text = p.Next("a file name").text;
    if (c.text.empty()) throw Bad{"the file name is empty"};
    if (!p.done()) {
      std::string w = p.Word("a tolerance (pixels, or a percentage such as 0.5%)");
      c.tolerance_percent = !w.empty() && w.back() == '%';
      if (c.tolerance_percent) w.pop_back();
      char *end = nullptr;
      const double value = std::strtod(w.c_str(), &end);
      const bool number = !w.empty() && *end == '\0' && std::isfinite(value) && value >= 0 &&
                          w.find_first_not_of("0123456789.") == std::string::npos;
      if (!number || (c.tolerance_percent ? value > 100 : value != std::floor(value))) {
        throw Bad{"the tolerance is a number of pixels or a percentage from 0% to 100%"};
      }
      c.tolerance = value;
    }
  } else {
    throw Bad{"cannot expect " + EchoQuoted(what) +
              " (row, digits, output, counter, duty, cell, reg, dds or png)"};
  }
}

void ParseCommand(LineParser &p, Command &c) {
  const std::string verb = p.Word("a command");
  if (verb == "wait" && p.Peek() == "until") {
    p.Word("until");
    c.kind = CommandKind::kWaitUntil;
    if (!p.StopAt("within")) throw Bad{"wait until EXPECTATION needs 'within DURATION'"};
    Command awaited;
    awaited.line = c.line;
    awaited.source = c.source;
    ParseExpect(p, awaited);
    p.EndOf("'within'");
    p.Resume();
    c.duration = p.Duration();
    c.condition.push_back(std::move(awaited));
  } else if (verb == "wait" && p.Peek() == "ready") {
    p.Word("ready");
    c.kind = CommandKind::kWaitReady;
    c.duration = kDefaultReadyLimit;
    if (!p.done()) {
      if (p.Word("'within'") != "within") throw Bad{"wait ready takes only 'within DURATION'"};
      c.duration = p.Duration();
    }
  } else if (verb == "wait") {
    c.kind = CommandKind::kWait;
    c.duration = p.Duration();
  } else if (verb == "hold") {
    c.kind = CommandKind::kHold;
    while (!p.done()) c.buttons |= p.ButtonWord();
  } else if (verb == "press") {
    c.kind = CommandKind::kPress;
    c.buttons = p.ButtonWord();
    c.duration = p.done() ? kDefaultPress : p.Duration();
  } else if (verb == "tap") {
    c.kind = CommandKind::kTap;
    c.buttons = p.ButtonWord();
    c.duration = p.done() ? kDefaultPress : p.Duration();
  } else if (verb == "probe") {
    c.kind = CommandKind::kProbe;
    if (p.Peek() == "off") {
      p.Word("off");
    } else {
      c.volts = p.Volts();
    }
  } else if (verb == "mclk") {
    c.kind = CommandKind::kMclk;
    c.hz = p.Number("a clock frequency in Hz");
    if (!(*c.hz >= kLowestMclkHz && *c.hz <= kHighestMclkHz)) {
      throw Bad{"the clock frequency is 1000000 to 100000000 Hz (1 MHz to 100 MHz)"};
    }
  } else if (verb == "power-cycle") {
    c.kind = CommandKind::kPowerCycle;
  } else if (verb == "power-cut") {
    c.kind = CommandKind::kPowerCut;
    c.value = kDefaultCutSeed;
    if (!p.done()) c.value = p.Value();
  } else if (verb == "trace") {
    c.kind = CommandKind::kTrace;
    c.on = p.OneOf(std::array<std::string_view, 2>{"off", "on"}, "on or off") == 1;
  } else if (verb == "invariants") {
    c.kind = CommandKind::kInvariants;
    c.on = p.OneOf(std::array<std::string_view, 2>{"off", "on"}, "on or off") == 1;
  } else if (verb == "screenshot") {
    c.kind = CommandKind::kScreenshot;
    c.text = p.Next("a file name").text;
    if (c.text.empty()) throw Bad{"the file name is empty"};
  } else if (verb == "snapshot") {
    c.kind = p.OneOf(std::array<std::string_view, 2>{"save", "restore"}, "save or restore") == 0
                 ? CommandKind::kSnapshotSave
                 : CommandKind::kSnapshotRestore;
    c.name = p.Word("a snapshot's name");
    if (c.name.size() > kLongestSnapshotName)
      throw Bad{"a snapshot's name is at most 64 characters"};
  } else if (verb == "expect") {
    ParseExpect(p, c);
  } else {
    throw Bad{"unknown command " + EchoQuoted(verb)};
  }
  p.End();
}

}  // namespace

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
      ParseCommand(p, c);
      scenario.commands.push_back(std::move(c));
    } catch (const Bad &bad) {
      scenario.errors.push_back({number, bad.reason});
    }
  }
  // A snapshot lives in the process of its power-up: a restore needs a save before it there.
  std::vector<std::string> saved;
  for (const Command &c : scenario.commands) {
    if (EndsPowerUp(c)) saved.clear();
    if (c.kind == CommandKind::kSnapshotSave) saved.push_back(c.name);
    if (c.kind == CommandKind::kSnapshotRestore &&
        std::find(saved.begin(), saved.end(), c.name) == saved.end()) {
      scenario.errors.push_back(
          {c.line, "no 'snapshot save " + c.name + "' before it since the power-up"});
    }
  }
  std::sort(scenario.errors.begin(), scenario.errors.end(),
            [](const ParseError &a, const ParseError &b) { return a.line < b.line; });
  return scenario;
}

Scenario LoadScenario(const std::string &path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (ReadRegularFile(path, {kLargestScenarioBytes}, bytes, error) != ReadStatus::kOk) {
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

std::string_view WaveName(Wave wave) { return kWaveNames[static_cast<std::size_t>(wave)]; }
std::string_view CellNameText(CellName cell) { return kCellNames[static_cast<std::size_t>(cell)]; }
std::string_view DdsRegisterName(DdsRegister reg) {
  return kDdsNames[static_cast<std::size_t>(reg)];
}

}  // namespace corvane::sim
