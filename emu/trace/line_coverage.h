// The coverage of the firmware's source lines: the recorded counts of one or more images
// mapped through their debug information (emu/trace/debug_info.h) and added up per source
// file, as lcov's tracefile has them (lines, branches, functions), with a summary per folder.
//
// A line's count is the most times any of its instructions ran (a loop's body counts its
// passes; a busy-wait pass that the engine skips counts only when it runs); a line that
// has no instruction in any image is not there at all. A conditional branch gives two
// branches of its line, taken and not taken, numbered in its line by address; a branch
// whose instruction never ran is "-". Images of the same sources (both display builds)
// add up line by line.
#ifndef CORVANE_EMU_TRACE_LINE_COVERAGE_H
#define CORVANE_EMU_TRACE_LINE_COVERAGE_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "emu/trace/coverage_data.h"
#include "emu/trace/debug_info.h"

namespace corvane::emu::trace {

struct BranchCounts {
  bool ran = false;  // the branch instruction itself
  std::uint64_t taken = 0, not_taken = 0;
};

struct FileCoverage {
  std::map<int, std::uint64_t> lines;                              // line: count
  std::map<int, std::vector<BranchCounts>> branches;               // line: its branches in order
  std::map<std::string, std::pair<int, std::uint64_t>> functions;  // name: line, entries
};

struct CoverageTotals {
  unsigned lines = 0, lines_hit = 0, branches = 0, branches_hit = 0;
  unsigned functions = 0, functions_hit = 0;
  void Add(const FileCoverage &file);
};

class LineCoverage {
 public:
  // Adds one image's counts: `code` its bytes from 0, `debug` its .elf's information.
  void Add(const DebugInfo &debug, const std::vector<std::uint8_t> &code, const CoverageData &data);

  const std::map<std::string, FileCoverage> &files() const { return files_; }
  // The lcov tracefile of everything added.
  void WriteTracefile(std::ostream &out, const std::string &test_name) const;
  // One line per folder of `root` (startup/, app/, display/, platform/ first, then any
  // other that holds code), then the whole.
  void WriteSummary(std::ostream &out, const std::string &root) const;
  // The totals per folder of `root` (the first part of each file's path below it).
  std::map<std::string, CoverageTotals> TotalsByFolder(const std::string &root) const;

 private:
  std::map<std::string, FileCoverage> files_;  // by absolute path
};

}  // namespace corvane::emu::trace

#endif
