/*
 * Turns a table of measured costs into lookups, and source positions into site names. The
 * constructor gives the table's names ids and builds means at three levels: by site pair, by
 * register pair and by target register. At run time FindSite makes a name of the same form from a
 * source line, and FindCost walks the levels; both refill the slots that the inline callers try
 * first. Record and WriteRecorded gather new measurements apart from the loaded costs.
 */
#include "sim/host/access_timing.h"

#include <algorithm>
#include <fstream>
#include <tuple>

namespace corvane::sim {

namespace {

// Every build's table, sim/host/access_costs_<maker>.inc (the list made in the build tree).
#include "display/display_build_costs.inc"

}  // namespace

AccessCostTable AccessCosts(DisplayKind kind) {
// Expands to one table per display build in the list's order, so DisplayKind's values must run in
// that order for the index below.
#define CORVANE_DISPLAY_COSTS(kind_name, maker, module, image) \
  {kind_name##AccessCosts, sizeof kind_name##AccessCosts / sizeof kind_name##AccessCosts[0]},
  static const AccessCostTable tables[] = {CORVANE_DISPLAY_BUILDS(CORVANE_DISPLAY_COSTS)};
#undef CORVANE_DISPLAY_COSTS
  return tables[static_cast<std::size_t>(kind)];
}

AccessTiming::AccessTiming(AccessCostTable table) {
  std::unordered_map<std::uint64_t, Sum> sites, accesses[8];
  std::unordered_map<std::uint32_t, Sum> into;
  const auto add = [](Sum &sum, const AccessCostEntry &e) {
    // Weighted by the pairs measured: 32 sixteenths seen 3 times and 64 seen once give 160 / 4 =
    // 40, not 48.
    sum.total += std::uint64_t{e.sixteenths} * e.count;
    sum.count += e.count;
  };
  for (std::size_t i = 0; i < table.size; ++i) {
    const AccessCostEntry &e = table.entries[i];
    // A sum with count 0 would make the means below divide by zero.
    if (e.count == 0) continue;
    add(sites[Key(NamedSite(e.from), NamedSite(e.to), e.context)], e);
    add(accesses[e.context & 7][AccessKey(e.from_access, e.to_access)], e);
    add(into[e.to_access], e);
  }
  for (const auto &[key, sum] : sites) costs_[key] = sum.total / sum.count;
  for (unsigned context = 0; context < 8; ++context) {
    for (const auto &[key, sum] : accesses[context]) {
      by_access_[context][key] = sum.total / sum.count;
    }
  }
  for (const auto &[key, sum] : into) into_access_[key] = sum.total / sum.count;
}

// Cuts the path at the rightmost known directory that starts a path component:
// /work/app/display/x.cpp gives display/x.cpp. A match inside a longer name, such as myapp/, is
// passed over and the search goes on to its left.
std::string AccessTiming::SourceName(const char *file) {
  const std::string path = file;
  std::size_t best = std::string::npos;
  for (const char *dir : {"app/", "display/", "platform/", "startup/"}) {
    for (std::size_t at = path.rfind(dir); at != std::string::npos;
         at = at == 0 ? std::string::npos : path.rfind(dir, at - 1)) {
      if (at == 0 || path[at - 1] == '/') {
        if (best == std::string::npos || at > best) best = at;
        break;
      }
    }
  }
  return best == std::string::npos ? path : path.substr(best);
}

// An id is the name's position in names_, so entries there must not be removed or reordered.
int AccessTiming::NamedSite(const std::string &name) {
  const auto found = ids_.find(name);
  if (found != ids_.end()) return found->second;
  const int id = static_cast<int>(names_.size());
  names_.push_back(name);
  ids_.emplace(name, id);
  return id;
}

std::vector<std::string> AccessTiming::LineNames(const std::string &path, const std::string &file) {
  std::ifstream in(path);
  std::vector<std::string> names;
  std::unordered_map<std::string, int> seen;
  for (std::string text; std::getline(in, text);) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    const std::size_t last = text.find_last_not_of(" \t\r");
    text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    // Repeats of a text count from 0, so its second line in the file ends in "|1".
    const int count = seen[text]++;
    names.push_back(file + "|" + text + "|" + std::to_string(count));
  }
  return names;
}

int AccessTiming::FindSite(const char *file, unsigned line, bool write) {
  // The key compares the file pointer, not its text. Two pointers to equal text get entries of
  // their own here, but NamedSite gives both the same id.
  const FileSite key{file, line, write};
  SiteSlot &slot = site_slots_[SlotOf(file, line, write)];
  const auto found = by_file_.find(key);
  if (found != by_file_.end()) {
    slot = {file, line, write, found->second};
    return found->second;
  }
  auto lines = lines_.find(file);
  if (lines == lines_.end()) {
    // The compiler may have been handed the file by a path relative to its build tree.
    const std::string name = SourceName(file);
    std::vector<std::string> names = LineNames(std::string(CORVANE_SOURCE_DIR) + "/" + name, name);
    if (names.empty()) names = LineNames(file, name);
    // Kept even when empty, so that an unreadable file is tried once per pointer and its sites are
    // then named by line number.
    lines = lines_.emplace(file, std::move(names)).first;
  }
  const std::string where = line >= 1 && line <= lines->second.size()
                                ? lines->second[line - 1]
                                : SourceName(file) + "|line " + std::to_string(line) + "|0";
  const int id = NamedSite(where + (write ? "|w" : "|r"));
  by_file_.emplace(key, id);
  slot = {file, line, write, id};
  return id;
}

std::uint64_t AccessTiming::FindCost(int from, std::uint32_t from_access, int to,
                                     std::uint32_t to_access, unsigned context) {
  const std::uint64_t key = Key(from, to, context);
  CostSlot &slot = cost_slots_[CostSlotOf(key)];
  const auto found = costs_.find(key);
  if (found != costs_.end()) {
    ++site_hits_;
    slot = {key, found->second};
    return found->second;
  }
  ++site_misses_;
  // Resolved once: the same sites in a plainer context, then the same register accesses,
  // then the `to` register alone.
  std::uint64_t cost = std::uint64_t{kUnknownCycles} * 16;
  // Drops the stream bits first, then the spin bit as well: context 3 tries 1, then 0.
  const unsigned plainer[] = {context & kSpun, 0};
  const auto resolve = [&]() {
    for (unsigned c : plainer) {
      const auto same_sites = costs_.find(Key(from, to, c));
      if (same_sites != costs_.end()) return same_sites->second;
    }
    const std::uint64_t accesses = AccessKey(from_access, to_access);
    for (unsigned c : {context & 7, context & kSpun, 0u}) {
      const auto same = by_access_[c].find(accesses);
      if (same != by_access_[c].end()) return same->second;
    }
    const auto into = into_access_.find(to_access);
    return into != into_access_.end() ? into->second : cost;
  };
  cost = resolve();
  // The fallback is stored under the exact key, so the pair counts as a miss once and as a hit
  // from then on.
  costs_.emplace(key, cost);
  slot = {key, cost};
  return cost;
}

void AccessTiming::Record(int from, std::uint32_t from_access, int to, std::uint32_t to_access,
                          unsigned context, std::uint64_t sixteenths) {
  Sum &sum = recorded_[{from, to, from_access, to_access, context}];
  sum.total += sixteenths;
  ++sum.count;
}

void AccessTiming::WriteRecorded(std::ostream &out) const {
  // Sorted by name, so that the file is the same from run to run.
  using Row = std::tuple<std::string, std::uint32_t, std::string, std::uint32_t, unsigned,
                         std::uint64_t, std::uint64_t>;
  std::vector<Row> rows;
  for (const auto &[key, sum] : recorded_) {
    // Ids depend on the order in which sites were first met, so the rows carry names instead.
    rows.emplace_back(names_[static_cast<std::size_t>(key.from)], key.from_access,
                      names_[static_cast<std::size_t>(key.to)], key.to_access, key.context,
                      sum.total, sum.count);
  }
  std::sort(rows.begin(), rows.end());
  for (const auto &[from, from_access, to, to_access, context, total, count] : rows) {
    out << from << '\t' << from_access << '\t' << to << '\t' << to_access << '\t' << context << '\t'
        << total << '\t' << count << '\n';
  }
}

}  // namespace corvane::sim
