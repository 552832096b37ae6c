// What runs the firmware against the board: the host-built firmware (HostEngine) or the
// emulated ARM image (emu/). Scenarios, tests and the front panel drive either alike.
#ifndef CORVANE_SIM_ENGINE_H
#define CORVANE_SIM_ENGINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/clock.h"

namespace corvane::sim {

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Board &board() = 0;
  // Runs the firmware from where it stands until virtual time `t`; returns at once when
  // the board's clock is already there. The first run starts the firmware from reset.
  virtual void RunUntil(Ticks t) = 0;
  void RunFor(Ticks duration) { RunUntil(board().clock().now() + duration); }
  // The first trap the firmware took (an undefined instruction, an abort, a software
  // interrupt) as its one-line report; nothing when there was none or the engine cannot tell.
  virtual std::optional<std::string> FaultReport() const { return std::nullopt; }
  // A stack that has gone beyond its area (the lowest stack pointer of a mode below the
  // area's bottom), as a one-line report; nothing when none has or the engine cannot tell.
  virtual std::optional<std::string> StackOverrun() const { return std::nullopt; }

  // Snapshots of the whole bench (emu/snapshot.h), for an engine that can take them: the
  // emulated image. (The host build's firmware runs natively, its state on a thread's stack.)
  // In memory a snapshot file's bytes (checked on restore as a file is), and back; on disk a
  // snapshot file, and back. Each is false with a one-line `error` when it cannot be done,
  // and then changes nothing.
  virtual bool TakeSnapshot(std::vector<std::uint8_t> &state, std::string &error) {
    (void)state;
    return NoSnapshots(error);
  }
  virtual bool RestoreSnapshot(const std::vector<std::uint8_t> &state, std::string &error) {
    (void)state;
    return NoSnapshots(error);
  }
  virtual bool SaveSnapshotFile(const std::string &path, std::string &error) {
    (void)path;
    return NoSnapshots(error);
  }
  virtual bool LoadSnapshotFile(const std::string &path, std::string &error) {
    (void)path;
    return NoSnapshots(error);
  }

 private:
  static bool NoSnapshots(std::string &error) {
    error = "snapshots are of the emulated image: this engine takes none (--engine emu)";
    return false;
  }
};

}  // namespace corvane::sim

#endif
