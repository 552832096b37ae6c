// One line of a scenario: its words, quoted texts and /patterns/ (Tokenize), and the reader
// that each command's parse takes them from (LineParser), with the messages a malformed line
// gets.
#ifndef CORVANE_RUNNER_SCENARIO_LINE_H
#define CORVANE_RUNNER_SCENARIO_LINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/echoed_text.h"
#include "sim/clock.h"

namespace corvane::runner {

struct Token {
  std::string text;
  bool quoted = false;
  bool regex = false;  // a /pattern/ after =~
};

// A malformed line: the reason travels up to the line's error entry.
struct Bad {
  std::string reason;
};

bool SameIgnoringCase(std::string_view a, std::string_view b);

// Splits a line into words and quoted texts; a '#' outside quotes ends the line, and
// `source` gets the line without it. Nullopt with `reason` for an unterminated text.
std::optional<std::vector<Token>> Tokenize(std::string_view line, std::string &source,
                                           std::string &reason);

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

  sim::Ticks Duration();
  double Number(std::string_view what);
  double NonNegative(std::string_view what);
  double Volts();
  std::uint32_t Value();
  std::uint8_t ButtonWord();
  const std::string &Pattern();
  const std::string &Quoted(std::string_view what);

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

}  // namespace corvane::runner

#endif
