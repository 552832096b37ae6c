#include "emu/trace/coverage_recorder.h"

#include <algorithm>

namespace corvane::emu::trace {

CoverageRecorder::CoverageRecorder(const FirmwareImage &image)
    : code_(std::vector<std::uint8_t>(
          image.bin.begin(),
          image.bin.begin() + std::min<std::size_t>(image.bin.size(), kCodeAreaSize))) {
  last_runs_.resize(kCodeAreaSize / 2);
  data_.image_hash = ImageHash(image.bin);
  data_.image_path = image.bin_path;
}

void CoverageRecorder::Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
                           std::uint64_t /*cycles*/, std::uint64_t /*instructions*/) {
  const std::uint32_t size = thumb ? 2 : 4;
  const std::uint32_t address = CodeAddress(first);
  const bool taken = CodeAddress(next) != address + count * size;
  if (!thumb || address >= kCodeAreaSize || count > 0xFFFF) {
    Count(address, count, thumb, taken, 1);
    return;
  }
  LastRun &run = last_runs_[address / 2];
  if (run.count == count && run.taken == taken) {
    ++run.times;
    return;
  }
  Flush(address, run);
  run = {static_cast<std::uint16_t>(count), taken, 1};
}

void CoverageRecorder::Flush(std::uint32_t address, LastRun &run) {
  if (run.times != 0) Count(address, run.count, true, run.taken, run.times);
  run.times = 0;
}

const CoverageData &CoverageRecorder::data() {
  for (std::uint32_t address = 0; address < kCodeAreaSize; address += 2) {
    Flush(address, last_runs_[address / 2]);
  }
  return data_;
}

// Every instruction of a run counts; a conditional branch was taken when it is the run's
// last and the core went on elsewhere than the next instruction, and not taken else.
void CoverageRecorder::Count(std::uint32_t address, unsigned count, bool thumb, bool taken,
                             std::uint64_t times) {
  const std::uint32_t size = thumb ? 2 : 4;
  for (unsigned i = 0; i < count; ++i, address += size) {
    if (address >= kCodeAreaSize) return;  // code in SRAM: not the image's
    const std::uint32_t index = address / 2;
    data_.hits[index] += times;
    if (code_.ConditionalBranch(address, thumb)) {
      (i + 1 == count && taken ? data_.taken : data_.not_taken)[index] += times;
    }
  }
}

}  // namespace corvane::emu::trace
