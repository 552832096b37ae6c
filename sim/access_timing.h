// What the ARM image spends between two register accesses, for the host engine to charge.
//
// The host-built firmware makes the same accesses in the same order as the image, and each
// one knows its access site (the source line that named the register, and read or write).
// The cost of the code from one access to the next is therefore a property of the pair of
// sites: measured on the emulated image (tools/access_costs), checked in as a table per
// display build (sim/access_costs_*.inc), and looked up here for every access.
//
// Keys: (from site, to site, spun), where `spun` says that Delay's busy-wait ran in between
// (its passes are charged exactly on their own and are not part of the cost). Pseudo sites
// stand for the reset (the first access's `from`), the FIQ's entry (the `from` of the
// handler's first access) and its return (the `to` after its last). A pair the table does
// not hold falls back to the mean cost into the `to` site, then to kUnknownCycles.
//
// Costs are in sixteenths of a cycle; the engine carries the fraction over, so that a loop
// costs its measured mean over many passes. Everything here is deterministic.
#ifndef CORVANE_SIM_ACCESS_TIMING_H
#define CORVANE_SIM_ACCESS_TIMING_H

#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/display_panel.h"

namespace corvane::sim {

struct AccessCostEntry {
  const char *from;
  const char *to;
  bool spun;
  std::uint32_t sixteenths;  // mean cost
  std::uint32_t count;       // pairs measured
};

// The checked-in table of a display build.
struct AccessCostTable {
  const AccessCostEntry *entries;
  std::size_t size;
};
AccessCostTable AccessCosts(DisplayKind kind);

class AccessTiming {
 public:
  static constexpr std::uint32_t kUnknownCycles = 8;
  static constexpr const char *kResetSite = "<reset>";
  static constexpr const char *kFiqEntrySite = "<fiq-entry>";
  static constexpr const char *kFiqReturnSite = "<fiq-return>";

  explicit AccessTiming(AccessCostTable table);

  // The id of a firmware access site; `file` as __builtin_FILE gives it.
  int Site(const char *file, unsigned line, bool write);
  int NamedSite(const std::string &name);
  const std::string &SiteName(int id) const { return names_[static_cast<std::size_t>(id)]; }

  std::uint64_t Cost(int from, int to, bool spun) const;

  // Measuring: adds one observed pair, and writes what was added in the tool's format.
  void Record(int from, int to, bool spun, std::uint64_t sixteenths);
  void WriteRecorded(std::ostream &out) const;

  // "app/spine.cpp" from wherever the build tree saw the source.
  static std::string SourceName(const char *file);

 private:
  static std::uint64_t Key(int from, int to, bool spun) {
    return (std::uint64_t(std::uint32_t(from)) << 33) | (std::uint64_t(std::uint32_t(to)) << 1) |
           (spun ? 1u : 0u);
  }
  struct Sum {
    std::uint64_t total = 0, count = 0;
  };

  std::vector<std::string> names_;
  std::unordered_map<std::string, int> ids_;
  struct FileSite {
    const char *file;
    unsigned line;
    bool write;
    bool operator==(const FileSite &o) const {
      return file == o.file && line == o.line && write == o.write;
    }
  };
  struct FileSiteHash {
    std::size_t operator()(const FileSite &s) const {
      return std::hash<const void *>()(s.file) ^ (std::size_t{s.line} << 1) ^ (s.write ? 1 : 0);
    }
  };
  std::unordered_map<FileSite, int, FileSiteHash> by_file_;
  std::unordered_map<std::uint64_t, std::uint64_t> costs_;
  std::vector<std::uint64_t> into_;  // by `to` site: mean cost of every pair into it
  std::unordered_map<std::uint64_t, Sum> recorded_;
};

}  // namespace corvane::sim

#endif
