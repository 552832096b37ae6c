// The emulated core on the board with a run loop of the tests' own, as small as it gets:
// the image's flash and the SRAM as host memory, everything else on the board's bus, the
// core clock undivided (one tick a cycle), and the GDB session called where an engine
// calls it. It runs the broken test images, whose code is all the start-up code and a few
// functions.
#ifndef CORVANE_TESTS_GDB_CORE_MACHINE_H
#define CORVANE_TESTS_GDB_CORE_MACHINE_H

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/core/arm7tdmi.h"
#include "emu/fault_report.h"
#include "emu/gdb/gdb_session.h"
#include "sim/board.h"

namespace corvane::emu::gdb {

class CoreMachine : public emu::core::CoreBus {
 public:
  explicit CoreMachine(const std::string &bin)
      : flash_(0x10000, 0xFF), sram_(0x2000, 0), core_(*this) {
    std::ifstream in(bin, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    std::copy(bytes.begin(), bytes.end(), flash_.begin());
    loaded_ = !bytes.empty();
    board_.clock().set_clock_divider(0);
    core_.MapMemory(0, 0xF000, flash_.data(), false);
    core_.MapMemory(0x10000, 0x2000, sram_.data(), true);
    core_.Reset();
  }

  bool loaded() const { return loaded_; }
  sim::Board &board() { return board_; }
  emu::core::Arm7tdmi &core() { return core_; }
  const std::optional<emu::FaultRecord> &fault() const { return fault_; }

  GdbSession &AttachSession() {
    session_ = std::make_unique<GdbSession>(core_, board_, [this](std::uint32_t a, std::uint8_t v) {
      sram_[a - 0x10000] = v;
      core_.HostMemoryChanged(sram_.data() + (a - 0x10000), 1);
    });
    return *session_;
  }

  // Runs to virtual time `t`; false when the client killed the run.
  bool RunUntil(sim::Ticks t) {
    while (core_.cycles() < t) {
      const sim::Ticks limit = session_ ? session_->RunLimit(t) : t;
      core_.set_limit(limit);
      const emu::core::Stop stop = core_.Run();
      Sync();
      if (session_ && stop.reason != emu::core::StopReason::kLimit &&
          session_->Stopped(stop) == GdbSession::Next::kKill) {
        return false;
      }
      if (session_ && session_->Poll() == GdbSession::Next::kKill) return false;
    }
    return true;
  }

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override {
    Sync();
    bool ok = false;
    value = board_.Read(address, width, &ok);
    return ok;
  }
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override {
    Sync();
    bool ok = false;
    board_.Write(address, value, width, &ok);
    return ok;
  }
  bool Boundary() override { return false; }
  void TrapTaken(const emu::core::TrapRecord &record) override {
    if (!fault_) fault_ = emu::FaultOfTrap(record, core_, core_.cycles());
  }

 private:
  void Sync() { board_.clock().AdvanceTo(core_.cycles()); }

  sim::Board board_;
  std::vector<std::uint8_t> flash_, sram_;
  bool loaded_ = false;
  emu::core::Arm7tdmi core_;
  std::unique_ptr<GdbSession> session_;
  std::optional<emu::FaultRecord> fault_;
};

}  // namespace corvane::emu::gdb

#endif
