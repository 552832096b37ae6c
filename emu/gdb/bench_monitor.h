// The `monitor` commands of the GDB server: the bench around the halted core. Time stands
// still while the core is halted, so what takes time (a button press) starts when the core
// runs on; the engine asks next_event() to stop exactly there and calls AdvanceTo().
#ifndef CORVANE_EMU_GDB_BENCH_MONITOR_H
#define CORVANE_EMU_GDB_BENCH_MONITOR_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/board.h"

namespace corvane::emu::gdb {

class BenchMonitor {
 public:
  explicit BenchMonitor(sim::Board &board) : board_(board) {}

  // One command line (without the word `monitor`); returns what it prints.
  std::string Run(std::string_view line);

  // The virtual time of the next thing the monitor has to do (a press's release), if any.
  std::optional<sim::Ticks> next_event() const { return release_at_; }
  // Does what is due at `now`.
  void AdvanceTo(sim::Ticks now);

  static constexpr sim::Ticks kDefaultPress = sim::TicksFromMillis(100);

  // `snapshot save FILE` and `snapshot restore FILE`: what the engine does with a snapshot
  // file (false with a one-line `error`). Without it the monitor has no snapshot command.
  using SnapshotFiles = std::function<bool(bool save, const std::string &path, std::string &error)>;
  void set_snapshot_files(SnapshotFiles files) { snapshot_files_ = std::move(files); }
  // `history`: what reverse execution can go back through, as the engine tells it.
  void set_history_report(std::function<std::string()> report) {
    history_report_ = std::move(report);
  }

 private:
  std::string Help() const;
  std::string Time() const;
  std::string Press(std::string_view args);
  std::string Hold(std::string_view args);
  std::string Probe(std::string_view args);
  std::string Screen() const;
  std::string Output() const;
  std::string Png(std::string_view args) const;
  std::string Snapshot(std::string_view args);

  sim::Board &board_;
  std::optional<sim::Ticks> release_at_;
  std::uint8_t pressed_ = 0;  // the buttons that release_at_ lets go
  SnapshotFiles snapshot_files_;
  std::function<std::string()> history_report_;
};

}  // namespace corvane::emu::gdb

#endif
