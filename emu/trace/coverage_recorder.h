// Records which instructions of the image run and which way its conditional branches go,
// as the core's trace sink (emu/core/trace_sink.h): EmuEngine::set_trace(&recorder).
#ifndef CORVANE_EMU_TRACE_COVERAGE_RECORDER_H
#define CORVANE_EMU_TRACE_COVERAGE_RECORDER_H

#include "emu/core/trace_sink.h"
#include "emu/firmware_image.h"
#include "emu/trace/coverage_data.h"
#include "emu/trace/instruction_kind.h"

namespace corvane::emu::trace {

class CoverageRecorder : public core::TraceSink {
 public:
  explicit CoverageRecorder(const FirmwareImage &image);

  void Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
           std::uint64_t cycles, std::uint64_t instructions) override;
  void Entered(core::Trap, std::uint32_t, std::uint32_t, std::uint64_t) override {}

  // The counts so far.
  const CoverageData &data();

 private:
  // The last run seen from each Thumb address, and how many times in a row it ran so: a
  // block runs the same way over and over, so the counts are added up once it changes.
  struct LastRun {
    std::uint16_t count = 0;
    bool taken = false;
    std::uint64_t times = 0;
  };
  void Count(std::uint32_t address, unsigned count, bool thumb, bool taken, std::uint64_t times);
  void Flush(std::uint32_t address, LastRun &run);

  CodeView code_;
  std::vector<LastRun> last_runs_;  // by address / 2
  CoverageData data_;
};

}  // namespace corvane::emu::trace

#endif
