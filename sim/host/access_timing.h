// What the ARM image spends between two register accesses, for the host engine to charge.
//
// The host-built firmware makes the same accesses in the same order as the image, and each
// one knows its access site: the source line that named the register, and read or write.
// A site is named by its file and the line's text (trimmed; with a count for a text that
// comes again in the file), not its number, so that lines added or removed elsewhere in a
// file leave its sites' names alone; where the source cannot be read, by its number.
// The cost of the code from one access to the next is therefore a property of the pair of
// sites: measured on the emulated image (tools/access_costs), checked in as a table per
// display build (sim/host/access_costs_*.inc), and looked up here for every access.
//
// Keys: (from site, to site, context). The context's bit 0 says that Delay's busy-wait ran
// in between (its passes are charged exactly on their own and are not part of the cost);
// bits 1 and 2 the display link's stream at the time (kLongWhiteStream, kLongStream: a
// memory write far beyond any character's window, which the image sends from loops of
// their own, cheaper than the characters'). Pseudo sites
// stand for the reset (the first access's `from`), the FIQ's entry (the `from` of the
// handler's first access) and its return (the `to` after its last). Each entry also names
// the two registers, so that a pair of sites the table does not hold (the code there has
// changed since the table was made) falls back to the mean over the same pair of register
// accesses, then to the mean into the `to` register, then to kUnknownCycles.
//
// Costs are in sixteenths of a cycle; the engine carries the fraction over, so that a loop
// costs its measured mean over many passes. Everything here is deterministic.
#ifndef CORVANE_SIM_HOST_ACCESS_TIMING_H
#define CORVANE_SIM_HOST_ACCESS_TIMING_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/parts/display_panel.h"

namespace corvane::sim {

struct AccessCostEntry {
  const char *from;
  std::uint32_t from_access;  // the register's address, bit 0 set for a write; 0 for none
  const char *to;
  std::uint32_t to_access;
  unsigned context;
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
  static constexpr unsigned kSpun = 1;
  static constexpr unsigned kLongWhiteStream = 2;
  static constexpr unsigned kLongStream = 4;
  static constexpr const char *kResetSite = "<reset>";
  static constexpr const char *kFiqEntrySite = "<fiq-entry>";
  static constexpr const char *kFiqReturnSite = "<fiq-return>";

  explicit AccessTiming(AccessCostTable table);

  // The id of a firmware access site; `file` as __builtin_FILE gives it.
  int Site(const char *file, unsigned line, bool write) {
    SiteSlot &slot = site_slots_[SlotOf(file, line, write)];
    if (slot.file == file && slot.line == line && slot.write == write) return slot.id;
    return FindSite(file, line, write);
  }
  int NamedSite(const std::string &name);
  const std::string &SiteName(int id) const { return names_[static_cast<std::size_t>(id)]; }

  // An access as the keys name it: the address with bit 0 set for a write.
  static std::uint32_t Access(std::uint32_t address, bool write) {
    return (address & ~1u) | (write ? 1u : 0u);
  }

  std::uint64_t Cost(int from, std::uint32_t from_access, int to, std::uint32_t to_access,
                     unsigned context) {
    const std::uint64_t key = Key(from, to, context);
    const CostSlot &slot = cost_slots_[CostSlotOf(key)];
    if (slot.key == key) {
      ++site_hits_;
      return slot.sixteenths;
    }
    return FindCost(from, from_access, to, to_access, context);
  }
  // Lookups of pairs that the table holds by their sites, and of pairs it does not: many of
  // those are a sign that the table wants regenerating.
  std::uint64_t site_hits() const { return site_hits_; }
  std::uint64_t site_misses() const { return site_misses_; }

  // Measuring: adds one observed pair, and writes what was added in the tool's format (a
  // line a pair, tab-separated: from, its access, to, its access, context, sum, count).
  void Record(int from, std::uint32_t from_access, int to, std::uint32_t to_access,
              unsigned context, std::uint64_t sixteenths);
  void WriteRecorded(std::ostream &out) const;

  // "app/spine.cpp" from wherever the build tree saw the source.
  static std::string SourceName(const char *file);
  // The names of the sites on each line of `path` ("file|text|count"), index 0 for line 1;
  // empty when the file cannot be read.
  static std::vector<std::string> LineNames(const std::string &path, const std::string &file);

 private:
  // Every access asks for its site and for the cost from the previous one: both are first
  // looked for in a small table of slots, each holding the last answer that hashed there,
  // and only then in the maps (the hash lookups were most of the host engine's time).
  static constexpr std::size_t kSiteSlots = 1024, kCostSlots = 4096;
  struct SiteSlot {
    const char *file = nullptr;
    unsigned line = 0;
    bool write = false;
    int id = 0;
  };
  struct CostSlot {
    std::uint64_t key = ~std::uint64_t{0};  // no pair has it: site ids are below 2^29
    std::uint64_t sixteenths = 0;
  };
  static std::size_t SlotOf(const char *file, unsigned line, bool write) {
    const std::uint64_t bits =
        reinterpret_cast<std::uintptr_t>(file) ^ (std::uint64_t{line} << 1) ^ (write ? 1 : 0);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 54);  // 10 bits
  }
  static std::size_t CostSlotOf(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 52);  // 12 bits
  }
  int FindSite(const char *file, unsigned line, bool write);
  std::uint64_t FindCost(int from, std::uint32_t from_access, int to, std::uint32_t to_access,
                         unsigned context);
  std::array<SiteSlot, kSiteSlots> site_slots_{};
  std::array<CostSlot, kCostSlots> cost_slots_{};

  static std::uint64_t Key(int from, int to, unsigned context) {
    return (std::uint64_t(std::uint32_t(from)) << 35) | (std::uint64_t(std::uint32_t(to)) << 3) |
           (context & 7);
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
  std::unordered_map<const char *, std::vector<std::string>> lines_;
  static std::uint64_t AccessKey(std::uint32_t from, std::uint32_t to) {
    return (std::uint64_t{from} << 32) | to;
  }
  struct Recorded {
    int from, to;
    std::uint32_t from_access, to_access;
    unsigned context;
    bool operator==(const Recorded &o) const {
      return from == o.from && to == o.to && from_access == o.from_access &&
             to_access == o.to_access && context == o.context;
    }
  };
  struct RecordedHash {
    std::size_t operator()(const Recorded &r) const {
      return Key(r.from, r.to, r.context) * 31 + AccessKey(r.from_access, r.to_access);
    }
  };

  std::unordered_map<std::uint64_t, std::uint64_t> costs_;
  std::unordered_map<std::uint64_t, std::uint64_t> by_access_[8];  // by context
  std::unordered_map<std::uint32_t, std::uint64_t> into_access_;
  std::unordered_map<Recorded, Sum, RecordedHash> recorded_;
  mutable std::uint64_t site_hits_ = 0, site_misses_ = 0;
};

}  // namespace corvane::sim

#endif
