// The regular expression of `expect row N =~ /RE/` (ECMAScript, as std::regex reads it), kept
// apart so that only one file of the runner pulls in <regex>.
#ifndef CORVANE_RUNNER_ROW_PATTERN_H
#define CORVANE_RUNNER_ROW_PATTERN_H

#include <memory>
#include <string>

namespace corvane::sim {

class RowPattern {
 public:
  // The pattern, or null with `error` set when `text` is no regular expression.
  static std::shared_ptr<const RowPattern> Compile(const std::string &text, std::string *error);
  // Whether the pattern matches anywhere in `row`.
  bool FoundIn(const std::string &row) const;

  ~RowPattern();
  RowPattern(const RowPattern &) = delete;
  RowPattern &operator=(const RowPattern &) = delete;

 private:
  struct Compiled;
  explicit RowPattern(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace corvane::sim

#endif
