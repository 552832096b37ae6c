/*
 * Reduces an image's counts per half-word to counts per source line, branch and function, and
 * keeps the sums of the images in files_, from which the tracefile and the summary are written.
 * Add first settles the counts within one image and only then adds them to files_, because a line
 * takes the maximum inside an image but the sum across images. CoverageTotals counts what was hit,
 * for the tracefile's records as well as for the folders. The counts are indexed by address / 2.
 */
#include "emu/trace/line_coverage.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "emu/trace/instruction_kind.h"

namespace corvane::emu::trace {

// Adds to what is already there, so one object can sum the files of a folder.
void CoverageTotals::Add(const FileCoverage &file) {
  for (const auto &[line, count] : file.lines) {
    ++lines;
    if (count > 0) ++lines_hit;
  }
  for (const auto &[line, list] : file.branches) {
    for (const BranchCounts &b : list) {
      branches += 2;
      // Each comparison counts as 0 or 1: a branch taken 5 times and never passed by adds 2 to
      // branches and 1 to branches_hit.
      branches_hit += (b.taken > 0) + (b.not_taken > 0);
    }
  }
  for (const auto &[name, place] : file.functions) {
    ++functions;
    if (place.second > 0) ++functions_hit;
  }
}

void LineCoverage::Add(const DebugInfo &debug, const std::vector<std::uint8_t> &code,
                       const CoverageData &data) {
  // Lines: within the image the most any instruction of the line ran.
  std::map<std::pair<int, int>, std::uint64_t> lines;
  for (const LineRange &range : debug.ranges()) {
    bool has_code = false;
    std::uint64_t most = 0;
    for (std::uint32_t a = range.begin & ~1u; a < range.end && a < kCodeAreaSize; a += 2) {
      // Only addresses where an instruction begins count, so data between the code does not make a
      // line look unrun.
      if (!debug.InstructionAt(a)) continue;
      has_code = true;
      most = std::max(most, data.hits[a / 2]);
    }
    if (!has_code) continue;
    std::uint64_t &count = lines[{range.file, range.line}];
    // A line may have several ranges. With 3 and 7 runs it counts 7 in this image; a second image
    // with 2 makes it 9 in files_.
    count = std::max(count, most);
  }
  for (const auto &[place, count] : lines) {
    // A count of 0 is entered too, which is how a line with code that never ran gets into the
    // report.
    files_[debug.files()[place.first]].lines[place.second] += count;
  }

  // Branches: each conditional branch in its line, by address.
  const CodeView view(code);
  std::map<std::pair<int, int>, std::vector<BranchCounts>> branches;
  for (std::uint32_t a = 0; a < kCodeAreaSize && a < view.size(); a += 2) {
    const CodeKind kind = debug.KindAt(a);
    // The same bits mean different things in ARM and Thumb code, so the mapping symbols decide how
    // they are read.
    if (!debug.InstructionAt(a) || !view.ConditionalBranch(a, kind == CodeKind::kThumb)) continue;
    const LineRange *range = debug.LineAt(a);
    if (range == nullptr) continue;
    // Addresses ascend here, which gives the branches of a line their order and so their numbers.
    branches[{range->file, range->line}].push_back(
        {data.hits[a / 2] > 0, data.taken[a / 2], data.not_taken[a / 2]});
  }
  for (const auto &[place, list] : branches) {
    std::vector<BranchCounts> &merged = files_[debug.files()[place.first]].branches[place.second];
    // Branches of several images are matched by their position in the line; the image with the
    // most sets the length.
    if (merged.size() < list.size()) merged.resize(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      merged[i].ran = merged[i].ran || list[i].ran;
      merged[i].taken += list[i].taken;
      merged[i].not_taken += list[i].not_taken;
    }
  }

  // Functions: entered as often as their entries (out of line and inlined) ran.
  for (const DebugFunction &function : debug.functions()) {
    // -1 stands for no known file and must not index files().
    if (function.file < 0) continue;
    std::uint64_t entered = 0;
    // Bit 0 is cleared so that an odd entry address still finds its half-word.
    for (const std::uint32_t entry : function.entries) entered += data.hits[(entry & ~1u) / 2];
    auto &place = files_[debug.files()[function.file]].functions[function.name];
    place.first = function.line;
    place.second += entered;
  }
}

void LineCoverage::WriteTracefile(std::ostream &out, const std::string &test_name) const {
  for (const auto &[path, file] : files_) {
    if (file.lines.empty()) continue;  // only functions declared there: no code of its own
    out << "TN:" << test_name << "\nSF:" << path << '\n';
    CoverageTotals totals;
    totals.Add(file);
    for (const auto &[name, place] : file.functions)
      out << "FN:" << place.first << ',' << name << '\n';
    for (const auto &[name, place] : file.functions) {
      out << "FNDA:" << place.second << ',' << name << '\n';
    }
    out << "FNF:" << totals.functions << "\nFNH:" << totals.functions_hit << '\n';
    for (const auto &[line, list] : file.branches) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        for (const int way : {0, 1}) {
          out << "BRDA:" << line << ',' << i << ',' << way << ',';
          // Way 0 is taken, way 1 not taken. A 0 says that the branch ran but never went that way,
          // '-' that it was not reached.
          if (list[i].ran) {
            out << (way == 0 ? list[i].taken : list[i].not_taken);
          } else {
            out << '-';
          }
          out << '\n';
        }
      }
    }
    out << "BRF:" << totals.branches << "\nBRH:" << totals.branches_hit << '\n';
    for (const auto &[line, count] : file.lines) out << "DA:" << line << ',' << count << '\n';
    out << "LF:" << totals.lines << "\nLH:" << totals.lines_hit << "\nend_of_record\n";
  }
}

std::map<std::string, CoverageTotals> LineCoverage::TotalsByFolder(const std::string &root) const {
  std::map<std::string, CoverageTotals> folders;
  // The closing slash keeps a root of /src/fw from also matching /src/fw2/a.cpp.
  const std::string prefix = root.empty() || root.back() == '/' ? root : root + "/";
  for (const auto &[path, file] : files_) {
    if (file.lines.empty()) continue;
    std::string relative =
        path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    const std::size_t slash = relative.find('/');
    // A file right in the root goes to "./". One outside it keeps its absolute path, whose first
    // slash is at 0, and so goes to "/".
    folders[slash == std::string::npos ? "./" : relative.substr(0, slash + 1)].Add(file);
  }
  return folders;
}

namespace {

// 3 of 4 gives " 75.0 % (3 of 4)"; with nothing to count there is no division.
std::string Share(unsigned hit, unsigned all) {
  char text[64];
  if (all == 0) {
    std::snprintf(text, sizeof text, "no code");
  } else {
    std::snprintf(text, sizeof text, "%5.1f %% (%u of %u)", 100.0 * hit / all, hit, all);
  }
  return text;
}

}  // namespace

void LineCoverage::WriteSummary(std::ostream &out, const std::string &root) const {
  std::map<std::string, CoverageTotals> folders = TotalsByFolder(root);
  std::vector<std::string> order = {"startup/", "app/", "display/", "platform/"};
  for (const auto &[folder, totals] : folders) {
    if (std::find(order.begin(), order.end(), folder) == order.end()) order.push_back(folder);
  }
  CoverageTotals all;
  for (const std::string &folder : order) {
    // operator[] makes empty totals for a listed folder that has no files, which then prints as
    // "no code".
    const CoverageTotals &t = folders[folder];
    out << folder << ": lines " << Share(t.lines_hit, t.lines) << ", branches "
        << Share(t.branches_hit, t.branches) << '\n';
    // The whole is computed from the counts, not from the folders' percentages, so large folders
    // weigh more.
    all.lines += t.lines;
    all.lines_hit += t.lines_hit;
    all.branches += t.branches;
    all.branches_hit += t.branches_hit;
  }
  out << "all: lines " << Share(all.lines_hit, all.lines) << ", branches "
      << Share(all.branches_hit, all.branches) << '\n';
}

}  // namespace corvane::emu::trace
