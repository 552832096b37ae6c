/*
 * Carries the firmware's bus calls to the one live engine, which makes the access on the board,
 * advances the clock and then deals with what has come due: first the FIQ, then the return of
 * control to the caller. The caller and the firmware thread share a turn value under a mutex, and
 * each sleeps until the turn is its own. The engine has to be constructed before any firmware code
 * touches the bus.
 */
#include "sim/host_engine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvane::sim {

namespace {
HostEngine *g_engine = nullptr;

HostEngine &CurrentEngine() {
  if (g_engine == nullptr) {
    std::fprintf(stderr, "corvane: firmware touched the bus with no host engine running\n");
    std::abort();
  }
  return *g_engine;
}
}  // namespace

HostEngine::HostEngine(Board &board, HostFirmware firmware)
    : board_(board), firmware_(firmware), target_(std::numeric_limits<Ticks>::max()) {
  if (g_engine != nullptr) {
    std::fprintf(stderr, "corvane: one host engine at a time\n");
    std::abort();
  }
  g_engine = this;
}

HostEngine::~HostEngine() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
      // The thread sleeps on the turn, not on shutdown_, so it must be handed the turn to wake and
      // see the flag.
      turn_ = Turn::kFirmware;
    }
    turn_changed_.notify_all();
    thread_.join();
  }
  g_engine = nullptr;
}

void HostEngine::RunUntil(Ticks t) {
  if (board_.clock().now() >= t) return;
  if (!thread_.joinable()) {
    // The new thread blocks until the turn passes to it, so the target below is set before any
    // firmware code runs.
    thread_ = std::thread([this] { FirmwareThread(); });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  target_ = t;
  turn_ = Turn::kFirmware;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return turn_ == Turn::kCaller; });
  target_ = std::numeric_limits<Ticks>::max();
}

void HostEngine::FirmwareThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_changed_.wait(lock, [this] { return turn_ == Turn::kFirmware; });
    if (shutdown_) return;
    firmware_thread_id_ = std::this_thread::get_id();
  }
  firmware_.entry();
  // C_Entry never returns on a working firmware; park the thread and let time stand still.
  for (;;) YieldToCaller();
}

void HostEngine::YieldToCaller() {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_ = Turn::kCaller;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return turn_ == Turn::kFirmware; });
  if (shutdown_) {
    lock.unlock();
    // Unwinds the firmware's frames; it holds nothing that needs releasing.
    pthread_exit(nullptr);
  }
}

// The handler's own accesses come back here through Service, and in_fiq_ keeps them from nesting a
// second FIQ.
void HostEngine::DeliverFiq() {
  if (in_fiq_ || firmware_.fiq == nullptr || !board_.FiqAsserted()) return;
  in_fiq_ = true;
  ++fiq_count_;
  board_.clock().AdvanceCycles(kFiqEntryCycles);
  firmware_.fiq();
  in_fiq_ = false;
}

void HostEngine::Service() {
  DeliverFiq();
  // A handler that runs past the target finishes first. The thread check keeps direct calls on the
  // caller's thread from waiting for a turn nobody would give.
  if (!in_fiq_ && board_.clock().now() >= target_ &&
      std::this_thread::get_id() == firmware_thread_id_) {
    YieldToCaller();
  }
}

std::uint32_t HostEngine::BusRead(std::uint32_t address, unsigned width) {
  const std::uint32_t value = board_.Read(address, width);
  board_.clock().AdvanceCycles(kAccessCycles);
  Service();
  return value;
}

void HostEngine::BusWrite(std::uint32_t address, std::uint32_t value, unsigned width) {
  board_.Write(address, value, width);
  board_.clock().AdvanceCycles(kAccessCycles);
  Service();
}

void HostEngine::BusSpin(std::uint32_t iterations) {
  spin_iterations_ += iterations;
  std::uint64_t remaining = std::uint64_t{iterations} * kSpinCycles;
  Clock &clock = board_.clock();
  while (remaining > 0) {
    const Ticks now = clock.now();
    Ticks limit = board_.NextEventTime();
    if (limit <= now) limit = std::numeric_limits<Ticks>::max();
    if (!in_fiq_) limit = std::min(limit, target_);
    std::uint64_t chunk = remaining;
    if (limit != std::numeric_limits<Ticks>::max() && limit > now) {
      const Ticks per_cycle = clock.CyclesToTicks(1);
      // Rounds up so that the chunk reaches the limit: 10 ticks away at 4 ticks a cycle gives (10
      // + 3) / 4 = 3 cycles.
      chunk = std::min<std::uint64_t>(chunk, (limit - now + per_cycle - 1) / per_cycle);
    }
    clock.AdvanceCycles(chunk);
    remaining -= chunk;
    // Time spent in the handler here is not taken off remaining, so an FIQ lengthens the wait.
    Service();
  }
}

}  // namespace corvane::sim

extern "C" {
std::uint32_t corvane_bus_read(std::uint32_t address, unsigned width_bytes) {
  return corvane::sim::CurrentEngine().BusRead(address, width_bytes);
}
void corvane_bus_write(std::uint32_t address, std::uint32_t value, unsigned width_bytes) {
  corvane::sim::CurrentEngine().BusWrite(address, value, width_bytes);
}
void corvane_bus_spin(std::uint32_t iterations) {
  corvane::sim::CurrentEngine().BusSpin(iterations);
}
}
