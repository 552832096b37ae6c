/*
 * Turns one line of a scenario into tokens, and tokens into typed values. Tokenize marks each
 * token as a plain word, a quoted text or a pattern, and reports a bad line through its return
 * value and reason. The LineParser methods then take their tokens through Word or Next, check them
 * and convert them, throwing Bad with a message that tells the user what was expected.
 */
#include "runner/scenario_line.h"

#include <cctype>
#include <cmath>

#include "runner/echoed_text.h"
#include "sim/parts/buttons.h"
#include "sim/user_input.h"

namespace corvane::runner {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, so the loop can index b with a's positions.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the casts.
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
  // A blank or comment-only line gives an empty list, not nullopt. source is set only on success,
  // reason only on failure.
  std::vector<Token> tokens;
  std::size_t i = 0;
  std::size_t end_of_code = line.size();
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      end_of_code = i;
      // A slash opens a pattern only right after an unquoted =~ word; elsewhere it is an ordinary
      // character, so file paths stay words.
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
        // The backslash and the character after it are consumed together: a\/b\d becomes a/b\d,
        // and in \\/ the slash closes the pattern.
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
        // Other escapes stay as written: \n in quotes is a backslash and an n.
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
      // Refuses "ab"cd, which would otherwise split silently into two tokens.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
          line[i] != '#') {
        reason = "a quoted text must be followed by a blank";
        return std::nullopt;
      }
      tokens.push_back(std::move(t));
    } else {
      Token t;
      // A quote inside a word does not end it, but a '#' does, even without a blank before it.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '#') {
        t.text += line[i++];
      }
      tokens.push_back(std::move(t));
    }
  }
  // source keeps the line as typed, quotes and escapes included, without its comment and outer
  // blanks.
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

sim::Ticks LineParser::Duration() {
  // The same text tells Word what is expected here; DurationNamed supplies the rest of the message
  // in why.
  const std::string &w = Word("a duration (e.g. 20ms)");
  std::string why;
  const std::optional<sim::Ticks> d = sim::DurationNamed(w, &why);
  if (!d) throw Bad{EchoQuoted(w) + " is " + why};
  return *d;
}

double LineParser::Number(std::string_view what) {
  const std::string &w = Word(what);
  const std::optional<double> v = sim::PlainNumber(w);
  if (!v) throw Bad{EchoQuoted(w) + " is not " + std::string(what)};
  return *v;
}

double LineParser::NonNegative(std::string_view what) {
  const double v = Number(what);
  // Zero is accepted.
  if (v < 0) throw Bad{std::string(what) + " must not be negative"};
  return v;
}

// The bench's one reading of a probe voltage (sim/user_input.h), as the panels and the GDB
// monitor take it, with the unit that a scenario always writes.
double LineParser::Volts() {
  const std::string &w = Word("a voltage (e.g. 12V) or off");
  if (const std::optional<double> v = sim::ProbeVolts(w, sim::VoltUnit::kRequired)) return *v;
  // The word is already refused; what follows only picks the message. 12 lacks its unit and is not
  // a voltage, while a number with V can only be out of range.
  const bool has_unit = w.size() >= 2 && (w.back() == 'V' || w.back() == 'v');
  if (!has_unit || !sim::PlainNumber(std::string_view(w).substr(0, w.size() - 1))) {
    throw Bad{EchoQuoted(w) + " is not a voltage: give a number with V, or off"};
  }
  // The cast to int keeps to_string from printing six decimals.
  const std::string limit = std::to_string(static_cast<int>(sim::kProbeLimitVolts));
  throw Bad{EchoQuoted(w) + " is out of the probe's range (-" + limit + "V to " + limit + "V)"};
}

// Decimal, or hex with 0x; 32 bits at most.
std::uint32_t LineParser::Value() {
  const std::string &w = Word("a value");
  std::string_view digits = w;
  int base = 10;
  // A bare 0x is too short for the prefix, stays decimal and is refused at the x.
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
      // Digits were handled above, so only letters get here: 'c' gives 2 + 10 = 12.
      d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      throw Bad{EchoQuoted(w) + " is not a value (decimal or 0x hex)"};
    }
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checked after each digit, so v never nears the 64-bit limit, however long the word.
    // 4294967295 passes, 4294967296 throws.
    if (v > 0xFFFFFFFFu) throw Bad{EchoQuoted(w) + " does not fit in 32 bits"};
  }
  return static_cast<std::uint32_t>(v);
}

std::uint8_t LineParser::ButtonWord() {
  const std::string &w = Word("a button");
  const std::optional<sim::Button> b = sim::ParseButton(w);
  if (!b) throw Bad{EchoQuoted(w) + " is not a button (" + sim::ButtonNameList() + ")"};
  return sim::ButtonMask(*b);
}

const std::string &LineParser::Pattern() {
  const Token &t = Next("a /pattern/");
  // Tokenize sets regex only for a slashed pattern after =~, so a quoted text here is refused.
  if (!t.regex) throw Bad{"=~ takes a /pattern/ between slashes"};
  return t.text;
}

const std::string &LineParser::Quoted(std::string_view what) {
  const Token &t = Next(what);
  // Tests the flag and not the text, so an empty "" is accepted.
  if (!t.quoted) throw Bad{std::string(what) + " must be in double quotes"};
  return t.text;
}

}  // namespace corvane::runner
