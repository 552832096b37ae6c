// Runs the host-built firmware against the simulated board.
//
// The firmware's register layer ends in the corvane_bus_* functions, which this engine
// implements. Each access names its site, and before it is made the clock advances by what
// the ARM image spends from the previous access's site to this one (sim/host/access_timing.h,
// measured on the emulated image), so the firmware's accesses come at about the times they
// come on the image. Delay's busy-wait advances the clock by the loop's exact cycle count.
// An FIQ is delivered, by calling the firmware's handler, before an access once the board
// asserts it (and within a busy-wait when it comes due), unless the handler is running.
//
// Polls: an ADCSTA read that finds no result yet, repeated at the same site (the sampling
// loop's empty wait), and an SPISTA read that finds the byte still going, are answered by
// advancing the clock pass by pass inside the engine until the flag changes, the FIQ is due
// or the run's end comes: the same accesses at the same times as the firmware's own passes,
// without the round trips.
//
// C_Entry never returns, so the firmware runs on a thread of its own, and control passes
// strictly back and forth: the caller's RunUntil lets the firmware run until the clock
// reaches the target (the firmware then waits inside the access that would come at or after
// it, before making it). Only one side ever runs, so every run is deterministic. The
// firmware's globals start fresh only with a new process, as with a real reset: run one
// firmware per process.
//
// Firmware functions may also be called directly on the caller's thread (before the first
// RunUntil): their accesses then just advance the clock.
//
// Measuring (tools/access_costs): Replay() makes the engine take every access's time from
// a trace of the emulated image running the same session, and deliver the FIQ where the
// image took it; the cost of each pair of sites is then recorded (timing().WriteRecorded)
// instead of charged.
#ifndef CORVANE_SIM_HOST_HOST_ENGINE_H
#define CORVANE_SIM_HOST_HOST_ENGINE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/engine.h"
#include "sim/host/access_timing.h"

namespace corvane::sim {

struct HostFirmware {
  void (*entry)();  // C_Entry
  void (*fiq)();    // FiqHandler
};

// One step of the image's run, for Replay.
struct ReplayEvent {
  // kStop: the image's run returned to its caller there (before the next access).
  enum class Kind { kAccess, kFiqEntry, kFiqReturn, kStop };
  Kind kind;
  Ticks when;
  std::uint32_t address = 0;
  bool write = false;
};

class HostEngine : public Engine {
 public:
  static constexpr unsigned kSpinCycles = 5;  // one pass of Delay's loop
  // Code between two accesses longer than this is split at the board's next event.
  static constexpr std::uint64_t kFiqCheckCycles = 16;
  // A memory write longer than any character's (a double-size one is 512 pixels) is a
  // whole-screen stream, which the image sends from loops of their own.
  static constexpr std::uint64_t kLongStreamFrames = 600;

  HostEngine(Board &board, HostFirmware firmware);
  ~HostEngine() override;
  HostEngine(const HostEngine &) = delete;
  HostEngine &operator=(const HostEngine &) = delete;

  Board &board() override { return board_; }
  void RunUntil(Ticks t) override;

  std::uint64_t spin_iterations() const { return spin_iterations_; }
  std::uint64_t fiq_count() const { return fiq_count_; }
  std::uint64_t accesses() const { return accesses_; }
  // Poll passes answered inside the engine (see above).
  std::uint64_t skipped_polls() const { return skipped_polls_; }

  void Replay(std::vector<ReplayEvent> events);
  // Where a replay stopped matching the trace (the event's index), or -1.
  long replay_divergence() const { return replay_divergence_; }
  // The host's access that did not match there (when it was an access).
  const ReplayEvent &replay_mismatch() const { return replay_mismatch_; }
  const AccessTiming &timing() const { return timing_; }

  // The bus, as the firmware's register layer calls it.
  std::uint32_t BusRead(std::uint32_t address, unsigned width, int site);
  void BusWrite(std::uint32_t address, std::uint32_t value, unsigned width, int site);
  void BusSpin(std::uint32_t iterations);
  int Site(const char *file, unsigned line, bool write) { return timing_.Site(file, line, write); }

 private:
  enum class Turn { kCaller, kFirmware };
  // Everything that comes before an access at `site`: its time, the FIQ, the run's end.
  void BeforeAccess(std::uint32_t address, bool write, int site);
  void Charge(std::uint64_t sixteenths);
  unsigned Context() const;
  bool FiqDue();
  void DeliverFiq();
  void ReplayDeliverFiq();
  bool MayYield() const;
  void YieldToCaller();
  void FirmwareThread();
  std::uint32_t SkipPoll(std::uint32_t address, unsigned width, int site, std::uint32_t value);

  Board &board_;
  HostFirmware firmware_;
  AccessTiming timing_;
  int previous_site_;
  std::uint32_t previous_access_ = 0;
  bool spun_ = false;
  std::uint64_t spin_cycles_ = 0;  // since the previous access (replay)
  std::uint64_t fraction_ = 0;     // sixteenths of a cycle carried over
  std::uint64_t spin_iterations_ = 0;
  std::uint64_t fiq_count_ = 0;
  std::uint64_t accesses_ = 0;
  std::uint64_t skipped_polls_ = 0;
  bool in_fiq_ = false;

  // Replay.
  bool replaying_ = false;
  std::vector<ReplayEvent> replay_;
  std::size_t replay_at_ = 0;
  long replay_divergence_ = -1;
  ReplayEvent replay_mismatch_{ReplayEvent::Kind::kStop, 0};
  Ticks previous_when_ = 0;  // time of the previous access of the current context
  Ticks fiq_time_ = 0;       // FIQ time to leave out of the interrupted context's next pair

  // Hand-off between the caller and the firmware thread.
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  Turn turn_ = Turn::kCaller;
  Ticks target_;
  bool shutdown_ = false;
  std::thread thread_;
  std::thread::id firmware_thread_id_;
};

}  // namespace corvane::sim

#endif
