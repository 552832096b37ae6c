/*
 * Turns a table of measured costs into lookups by small integer ids, and gathers new measurements.
 * Sites from the table and sites met at run time get their ids by name from NamedSite, so both
 * sides of a lookup agree; an id indexes names_ and into_. What Record adds is kept apart and
 * changes no answer of Cost.
 */
#include "sim/access_timing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace corvane::sim {

namespace {

#include "sim/access_costs_epson.inc"
#include "sim/access_costs_philips.inc"

}  // namespace

AccessCostTable AccessCosts(DisplayKind kind) {
  if (kind == DisplayKind::kPhilips) {
    return {kPhilipsAccessCosts, sizeof kPhilipsAccessCosts / sizeof kPhilipsAccessCosts[0]};
  }
  return {kEpsonAccessCosts, sizeof kEpsonAccessCosts / sizeof kEpsonAccessCosts[0]};
}

AccessTiming::AccessTiming(AccessCostTable table) {
  std::map<int, Sum> into;
  for (std::size_t i = 0; i < table.size; ++i) {
    const AccessCostEntry &e = table.entries[i];
    // An entry with no pairs behind it has no weight in the mean, and alone would leave a count of
    // 0 to divide by.
    if (e.count == 0) continue;
    const int from = NamedSite(e.from);
    const int to = NamedSite(e.to);
    costs_[Key(from, to, e.spun)] = e.sixteenths;
    Sum &sum = into[to];
    // Weighted by count: 32 sixteenths seen 3 times and 64 seen once give 160 / 4 = 40.
    sum.total += std::uint64_t{e.sixteenths} * e.count;
    sum.count += e.count;
  }
  into_.assign(names_.size(), std::uint64_t{kUnknownCycles} * 16);
  for (const auto &[to, sum] : into) into_[static_cast<std::size_t>(to)] = sum.total / sum.count;
}

std::string AccessTiming::SourceName(const char *file) {
  const std::string path = file;
  std::size_t best = std::string::npos;
  for (const char *dir : {"app/", "display/", "platform/", "startup/"}) {
    for (std::size_t at = path.rfind(dir); at != std::string::npos;
         at = at == 0 ? std::string::npos : path.rfind(dir, at - 1)) {
      // Only a whole directory name counts: in /w/app/myapp/a.cpp the match inside myapp is passed
      // over, giving app/myapp/a.cpp.
      if (at == 0 || path[at - 1] == '/') {
        if (best == std::string::npos || at > best) best = at;
        break;
      }
    }
  }
  return best == std::string::npos ? path : path.substr(best);
}

int AccessTiming::NamedSite(const std::string &name) {
  const auto found = ids_.find(name);
  if (found != ids_.end()) return found->second;
  const int id = static_cast<int>(names_.size());
  names_.push_back(name);
  ids_.emplace(name, id);
  // Once the constructor has filled into_, it grows with names_; while it is empty, as with an
  // empty table, Cost supplies the default itself.
  if (!into_.empty()) into_.push_back(std::uint64_t{kUnknownCycles} * 16);
  return id;
}

int AccessTiming::Site(const char *file, unsigned line, bool write) {
  // The key compares the file pointer, not its text; a second pointer to the same text still
  // reaches the same id through its name.
  const FileSite key{file, line, write};
  const auto found = by_file_.find(key);
  if (found != by_file_.end()) return found->second;
  const int id = NamedSite(SourceName(file) + ":" + std::to_string(line) + (write ? ":w" : ":r"));
  by_file_.emplace(key, id);
  return id;
}

std::uint64_t AccessTiming::Cost(int from, int to, bool spun) const {
  const auto found = costs_.find(Key(from, to, spun));
  if (found != costs_.end()) return found->second;
  if (spun) {
    const auto plain = costs_.find(Key(from, to, false));
    if (plain != costs_.end()) return plain->second;
  }
  const auto index = static_cast<std::size_t>(to);
  return index < into_.size() ? into_[index] : std::uint64_t{kUnknownCycles} * 16;
}

void AccessTiming::Record(int from, int to, bool spun, std::uint64_t sixteenths) {
  Sum &sum = recorded_[Key(from, to, spun)];
  sum.total += sixteenths;
  ++sum.count;
}

void AccessTiming::WriteRecorded(std::ostream &out) const {
  // Sorted by name, so that the file is the same from run to run.
  std::vector<std::tuple<std::string, std::string, bool, std::uint64_t, std::uint64_t>> rows;
  for (const auto &[key, sum] : recorded_) {
    // Undoes Key: spun is bit 0, `to` the next 32 bits, `from` the rest, so (2, 5, true) is packed
    // as 2 << 33 | 11.
    const auto from = static_cast<std::size_t>(key >> 33);
    const auto to = static_cast<std::size_t>((key >> 1) & 0xFFFFFFFFu);
    rows.emplace_back(names_[from], names_[to], (key & 1) != 0, sum.total, sum.count);
  }
  std::sort(rows.begin(), rows.end());
  for (const auto &[from, to, spun, total, count] : rows) {
    out << from << ' ' << to << ' ' << (spun ? 1 : 0) << ' ' << total << ' ' << count << '\n';
  }
}

}  // namespace corvane::sim
