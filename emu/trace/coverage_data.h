// What a run of the image executed: for every instruction address of the code area how many
// times it ran, and for every conditional branch how many times it was taken and not taken.
// Kept per image (its .bin's hash names it), merged across runs, and written as a small
// text file so that every process that runs the image (scenario workers, tests) can leave
// its share in one directory (CORVANE_COVERAGE_DIR) for corvane-coverage to merge.
#ifndef CORVANE_EMU_TRACE_COVERAGE_DATA_H
#define CORVANE_EMU_TRACE_COVERAGE_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::emu::trace {

// The program's part of Flash/EE, below the cell pages, where the image's code lies.
constexpr std::uint32_t kCodeAreaSize = 0xF000;

// The hash that names an image's contents (FNV-1a over its .bin).
std::uint64_t ImageHash(const std::vector<std::uint8_t> &bin);

struct CoverageData {
  std::uint64_t image_hash = 0;
  std::string image_path;  // the .bin it was recorded on
  // Indexed by address / 2 over the code area; an ARM instruction counts at its first half.
  std::vector<std::uint64_t> hits, taken, not_taken;

  CoverageData()
      : hits(kCodeAreaSize / 2), taken(kCodeAreaSize / 2), not_taken(kCodeAreaSize / 2) {}
  // Adds `other`'s counts (of the same image).
  void Merge(const CoverageData &other);
  bool empty() const;
};

// Writes `data` to `path` (aside, then renamed); false with `error` set when it cannot.
bool WriteCoverageData(const CoverageData &data, const std::string &path, std::string &error);
// Reads one file that WriteCoverageData wrote; false with `error` set for anything else.
bool ReadCoverageData(const std::string &path, CoverageData &data, std::string &error);

// The environment variable that asks every engine of a process to leave its coverage in a
// directory, and the file name each engine takes there.
constexpr const char *kCoverageDirVariable = "CORVANE_COVERAGE_DIR";
std::string CoverageFileName(const std::string &directory);

}  // namespace corvane::emu::trace

#endif
