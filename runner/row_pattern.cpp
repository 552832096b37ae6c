#include "runner/row_pattern.h"

// GCC 12 sees uninitialised members in libstdc++'s regex automaton where there are none
// (GCC bug 105562); the warning is switched off for the library's code only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace corvane::sim {

struct RowPattern::Compiled {
  std::regex regex;
};

RowPattern::RowPattern(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
RowPattern::~RowPattern() = default;

std::shared_ptr<const RowPattern> RowPattern::Compile(const std::string &text, std::string *error) {
  try {
    auto compiled = std::make_unique<Compiled>(Compiled{std::regex(text, std::regex::ECMAScript)});
    return std::shared_ptr<const RowPattern>(new RowPattern(std::move(compiled)));
  } catch (const std::regex_error &e) {
    *error = e.what();
    return nullptr;
  }
}

bool RowPattern::FoundIn(const std::string &row) const {
  return std::regex_search(row, compiled_->regex);
}

}  // namespace corvane::sim
