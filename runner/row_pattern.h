// The regular expression of `expect row N =~ /RE/`: the ECMAScript syntax that a screen row
// needs, run by a matcher whose cost is bounded, whatever the pattern.
//
// A row is 16 characters, so a useful pattern is short. The matcher simulates the pattern's
// automaton over all its states at once (no backtracking): a check costs at most the row's
// length times the compiled pattern's size, so that /(.*)*x/ costs what /x/ costs, and the
// parser's recursion is bounded by the nesting limit, so that no pattern can exhaust the
// stack. What the limits below refuse is refused with one line that says which limit.
//
// The syntax: literals; `.`; classes `[a-z0-9]`, `[^ ]` with \d \w \s inside; escapes \d \D
// \w \W \s \S \t \n \r \f \v \0 \xHH and any punctuation escaped; anchors ^ $ \b \B; groups
// (...) and (?:...); alternation |; quantifiers * + ? {n} {n,} {n,m}, each also lazy with a
// `?` after it (a lazy quantifier finds a match where the greedy one does). Back-references
// and lookaround need backtracking and are refused.
#ifndef CORVANE_RUNNER_ROW_PATTERN_H
#define CORVANE_RUNNER_ROW_PATTERN_H

#include <bitset>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane::runner {

// The limits of a pattern, printed in the runner's --help and in docs/scenarios.md.
inline constexpr std::size_t kLongestPattern = 256;          // characters between the slashes
inline constexpr int kDeepestPattern = 16;                   // groups inside groups
inline constexpr int kLargestPatternCount = 16;              // n and m of {n,m}: a row's width
inline constexpr std::size_t kLargestPatternProgram = 4096;  // steps once counts are expanded

class RowPattern {
 public:
  // The pattern, or null with `error` set (one line) when `text` is no pattern or is beyond
  // the limits.
  static std::shared_ptr<const RowPattern> Compile(const std::string &text, std::string *error);
  // Whether the pattern matches anywhere in `row`.
  bool FoundIn(const std::string &row) const;
  // The compiled size: a check costs at most this many steps a character of the row.
  std::size_t size() const { return program_.size(); }

  enum class Op : unsigned char {
    kByte,
    kSplit,
    kJump,
    kBegin,
    kEnd,
    kWordEdge,
    kNotWordEdge,
    kMatch
  };
  struct Step {
    Op op;
    int x = 0;  // kByte: the class; kSplit and kJump: the next step; kSplit: the first choice
    int y = 0;  // kSplit: the second choice
  };
  using ByteClass = std::bitset<256>;

 private:
  RowPattern(std::vector<Step> program, std::vector<ByteClass> classes)
      : program_(std::move(program)), classes_(std::move(classes)) {}
  void AddState(std::vector<int> &states, std::vector<unsigned> &mark, unsigned stamp, int start,
                const std::string &row, std::size_t at, bool &matched,
                std::vector<int> &stack) const;

  std::vector<Step> program_;
  std::vector<ByteClass> classes_;
};

}  // namespace corvane::runner

#endif
