// Runs the host-built firmware against the simulated board.
//
// The firmware's register layer ends in the corvane_bus_* functions, which this engine
// implements: every access goes to the board and costs a few core cycles of virtual time,
// and Delay's busy-wait advances the clock by the loop's cycle count. Between accesses the
// engine delivers the FIQ, by calling the firmware's handler, whenever the board asserts it
// and the handler is not already running.
//
// C_Entry never returns, so the firmware runs on a thread of its own, and control passes
// strictly back and forth: the caller's RunUntil lets the firmware run until the clock
// reaches the target, the firmware then waits inside its bus access. Only one side ever
// runs, so every run is deterministic. The firmware's globals start fresh only with a new
// process, as with a real reset: run one firmware per process.
//
// Firmware functions may also be called directly on the caller's thread (before the first
// RunUntil): their accesses then just advance the clock.
#ifndef CORVANE_SIM_HOST_ENGINE_H
#define CORVANE_SIM_HOST_ENGINE_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/engine.h"

namespace corvane::sim {

struct HostFirmware {
  void (*entry)();  // C_Entry
  void (*fiq)();    // FiqHandler
};

class HostEngine : public Engine {
 public:
  // Virtual cost of the firmware's own work, in core cycles: roughly what the ARM image
  // spends on one register access (address in a register, a store or load) and on the FIQ
  // entry and exit sequence; the busy-wait loop is exact.
  static constexpr unsigned kAccessCycles = 3;
  static constexpr unsigned kSpinCycles = 5;
  static constexpr unsigned kFiqEntryCycles = 40;

  HostEngine(Board &board, HostFirmware firmware);
  ~HostEngine() override;
  HostEngine(const HostEngine &) = delete;
  HostEngine &operator=(const HostEngine &) = delete;

  Board &board() override { return board_; }
  void RunUntil(Ticks t) override;

  std::uint64_t spin_iterations() const { return spin_iterations_; }
  std::uint64_t fiq_count() const { return fiq_count_; }

  // The bus, as the firmware's register layer calls it.
  std::uint32_t BusRead(std::uint32_t address, unsigned width);
  void BusWrite(std::uint32_t address, std::uint32_t value, unsigned width);
  void BusSpin(std::uint32_t iterations);

 private:
  enum class Turn { kCaller, kFirmware };
  void Service();
  void DeliverFiq();
  void YieldToCaller();
  void FirmwareThread();

  Board &board_;
  HostFirmware firmware_;
  std::uint64_t spin_iterations_ = 0;
  std::uint64_t fiq_count_ = 0;
  bool in_fiq_ = false;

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
