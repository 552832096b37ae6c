// Runs the real ARM image on the emulated ARM7TDMI (emu/core/) against the simulated board.
//
// Memory: Flash/EE at 0x80000 and mirrored at 0, held in a copy of the board's array that a
// change listener keeps current (the core's decoded code follows it); the four Flash/EE cell
// pages (0x8F000..0x8F7FF and their mirror) are served by the board on every access, so the
// firmware sees a command's result when the model applies it. SRAM at 0x10000..0x11FFF is
// plain memory, code may run from it. The peripheral window from 0xFFFF0000 goes to
// board.Read/Write, each access at the cycle at which its instruction began. Any other
// access, and any access the board refuses, is a data abort; a fetch from anywhere but
// flash and SRAM is a prefetch abort.
//
// Time: the core counts its cycles (emu/core/arm7tdmi_timing.h); the board's clock is brought up
// to them before every board access and at every boundary, so a register access sees the
// virtual time at which its instruction starts. The FIQ is taken at the first instruction
// boundary at which the board asserts it and the CPSR's F bit is clear; the board is asked
// after a write to the interrupt controller, the timers or power control, after a CPSR
// change, and when the core's cycles reach the board's next event. Delay's loop (adds, cmp,
// blt or bgt), `b .` and the polls of SPISTA and ADCSTA may be fast-forwarded: whole passes
// are skipped in one step, stopping short of the next event, the run's end or the status
// register's change, so every register write and every FIQ still comes at its exact time.
//
// Tracing: set_trace() hands every instruction executed and exception taken to a sink (the
// coverage recorder, the cycle profiler; emu/core/trace_sink.h). With CORVANE_COVERAGE_DIR in
// the environment, every engine records its coverage from the start and leaves it in that
// directory when it ends (emu/trace/coverage_data.h), whatever else traces it.
//
// Debugging: core() gives the breakpoints, watchpoints, single step and stop-on-exception of
// the core; when one of them stops it, RunUntil returns early and debug_stop() says why.
//
// One engine per board; engines of separate boards are independent (unlike the host engine,
// several may live in one process).
#ifndef CORVANE_EMU_EMU_ENGINE_H
#define CORVANE_EMU_EMU_ENGINE_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/busy_wait.h"
#include "emu/core/arm7tdmi.h"
#include "emu/fault_report.h"
#include "emu/firmware_image.h"
#include "emu/trace/coverage_recorder.h"
#include "platform/aduc7024_registers.h"
#include "sim/engine.h"
#include "sim/files/sha256.h"
#include "sim/part_state.h"

namespace corvane::emu {

struct EmuOptions {
  // Skip recognised busy-waits in whole passes instead of executing every instruction.
  bool fast_forward = true;
};

enum class Exception { kUndefined, kSoftwareInterrupt, kPrefetchAbort, kDataAbort, kFiq };

// Processor modes (CPSR bits 0-4) and mask bits.
constexpr std::uint32_t kModeUser = 0x10;
constexpr std::uint32_t kModeFiq = 0x11;
constexpr std::uint32_t kModeSupervisor = 0x13;
constexpr std::uint32_t kModeAbort = 0x17;
constexpr std::uint32_t kModeUndefined = 0x1B;
constexpr std::uint32_t kModeSystem = 0x1F;
constexpr std::uint32_t kModeMask = 0x1F;
constexpr std::uint32_t kThumbBit = 0x20;
constexpr std::uint32_t kFiqMaskBit = 0x40;
constexpr std::uint32_t kIrqMaskBit = 0x80;

struct EmuStats {
  std::uint64_t instructions = 0;  // executed, skipped busy-wait passes included
  std::uint64_t cycles = 0;        // core cycles, exception entries included
  std::uint64_t fast_forwarded_passes = 0;
  std::uint64_t fast_forwarded_instructions = 0;  // of those passes (not kept in snapshots)
  std::uint64_t peripheral_accesses = 0;  // through the board (Flash/EE cell reads included)
  std::uint64_t exceptions = 0;
  std::uint64_t fiq_count = 0;
  std::uint64_t fiq_cycles_total = 0;  // from the FIQ's entry to the return from its vector
  std::uint64_t fiq_cycles_max = 0;
  // Lowest stack pointer seen in User (or System) mode and in FIQ mode; 0 until seen.
  std::uint32_t lowest_user_sp = 0;
  std::uint32_t lowest_fiq_sp = 0;
};

// An exception as the core took it: where (the instruction that faulted, or for the FIQ the
// one it came before; for a prefetch abort the address that could not be fetched) and when
// (once its entry is done).
struct ExceptionRecord {
  Exception exception;
  std::uint32_t address;
  sim::Ticks when;
};

// One FIQ, from its entry to its return.
struct FiqTick {
  sim::Ticks start;
  std::uint64_t cycles;
};

// What the core adds to an access to one of the chip's memories: its wait states as the
// chip's description gives them.
constexpr core::AccessCost AccessCostOf(const hw::Memory &memory) {
  return {memory.narrow_wait, memory.word_wait};
}

// The core's bus first among the bases, so that its calls (millions a virtual second) reach
// the engine without an adjusting thunk.
class EmuEngine : private core::CoreBus, public sim::Engine, private StatusSource {
 public:
  EmuEngine(sim::Board &board, const FirmwareImage &image, EmuOptions options = {});
  ~EmuEngine() override;
  EmuEngine(const EmuEngine &) = delete;
  EmuEngine &operator=(const EmuEngine &) = delete;

  // False when the image could not be loaded (error() says why); such an engine only lets
  // time pass.
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

  sim::Board &board() override { return board_; }
  void RunUntil(sim::Ticks t) override;

  // Runs until the core is about to execute `address`, or until `deadline`; true if it got
  // there. A later run goes on from that instruction.
  bool RunToAddress(std::uint32_t address, sim::Ticks deadline);
  // Calls a Thumb function of the image with up to four arguments on the current stack,
  // from wherever the core stands, and puts every register back afterwards: r0 on return,
  // nullopt if it did not return before `deadline`.
  std::optional<std::uint32_t> Call(std::uint32_t function,
                                    std::initializer_list<std::uint32_t> args, sim::Ticks deadline);

  // The core's state between runs.
  std::uint32_t Register(unsigned n) const;  // r0..r15 of the current mode
  void SetRegister(unsigned n, std::uint32_t value);
  std::uint32_t Cpsr() const;
  std::uint32_t Spsr() const;
  // Reads memory as the core sees it (flash below the cell pages, SRAM; zeros elsewhere).
  std::uint32_t ReadWord(std::uint32_t address) const;
  std::vector<std::uint8_t> ReadBytes(std::uint32_t address, std::uint32_t size) const;
  void WriteBytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes);  // SRAM only

  // The machine's state between runs, for a snapshot (emu/snapshot.h): the core, SRAM and
  // what the engine keeps of the run (the FIQ in hand, the counts, the exceptions, the first
  // fault), then the whole board. Restore is all or nothing: false, with everything as it
  // was, when `in` (all of it) is not a whole machine of this build.
  void SaveState(sim::StateWriter &out);
  bool RestoreState(sim::StateReader &in);
  // sim::Engine's snapshots (emu/snapshot.h).
  bool TakeSnapshot(std::vector<std::uint8_t> &state, std::string &error) override;
  bool RestoreSnapshot(const std::vector<std::uint8_t> &state, std::string &error) override;
  bool SaveSnapshotFile(const std::string &path, std::string &error) override;
  bool LoadSnapshotFile(const std::string &path, std::string &error) override;
  // The SHA-256 of the image's .bin: what a snapshot names as the image it belongs to.
  const sim::Sha256Digest &image_digest() const { return image_digest_; }

  // The busy-wait fast-forward may be switched between runs; both ways give the same result.
  void set_fast_forward(bool on);

  const EmuStats &stats() const;
  std::optional<std::uint32_t> first_instruction() const { return first_instruction_; }
  // The latest exceptions taken (at most kExceptionsKept), oldest first, FIQs included;
  // exception_count() counts them all.
  static constexpr std::size_t kExceptionsKept = 64;
  std::vector<ExceptionRecord> exceptions() const;
  std::uint64_t exception_count() const { return exception_count_; }
  // The last exception in full (kind, faulting address, pc, lr, sp, cpsr), for fault reports.
  const core::TrapRecord &last_trap() const { return core_.last_trap(); }
  // The first trap the firmware took (not the FIQ), as it stood, and its one-line report.
  const std::optional<FaultRecord> &first_fault() const { return first_fault_; }
  std::optional<std::string> FaultReport() const override;
  // The User (and System) stack runs from USR_STACK_TOP down to the end of the globals
  // (corvane_globals_end), the FIQ stack from FIQ_STACK_TOP down to USR_STACK_TOP: the
  // image's own symbols, when it has them.
  std::optional<std::string> StackOverrun() const override;
  void set_fiq_listener(std::function<void(const FiqTick &)> listener) {
    fiq_listener_ = std::move(listener);
  }

  // A tracer of the code the core runs from now on, or nullptr for none.
  void set_trace(core::TraceSink *sink);

  // The core itself, for a debugger: its debug hooks stop RunUntil early.
  core::Arm7tdmi &core() { return core_; }
  const core::Arm7tdmi &core() const { return core_; }
  // Why the last run stopped before its end, when a debug hook stopped it.
  std::optional<core::Stop> debug_stop() const { return debug_stop_; }

 private:
  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;
  [[gnu::noinline]] bool WriteElsewhere(std::uint32_t address, std::uint32_t value, unsigned width);
  // The core's shortcut into the board (core::Arm7tdmi::BusShortcut): the commonest word
  // loads of the peripheral window as Read makes them, and the GPIO ports' stores that the
  // core keeps back, taken in order, each at its cycle, before anything else.
  static bool LoadShortcut(void *engine, std::uint32_t address, std::uint64_t cycle,
                           std::uint32_t &value);
  static void TakeStores(void *engine);
  void TakeBufferedStores();
  bool Refuse(bool write, unsigned width);
  bool Unserved(bool write, unsigned width);
  bool Boundary() override;
  void CpsrChanged(std::uint32_t old_cpsr) override;
  void TrapTaken(const core::TrapRecord &record) override;
  // The status registers that the firmware polls (StatusSource, for busy_waits_).
  std::uint64_t ReadStableUntil(std::uint32_t address, std::uint32_t &value) override;
  void CountSkippedReads(std::uint32_t address, std::uint64_t reads) override;

  bool SetUp(const FirmwareImage &image);
  void RunLoop();
  void Sync();
  void SyncTo(std::uint64_t cycles);
  void AdvanceTo(std::uint64_t cycles);
  void SetLimit();
  void EndFiq();
  void RefreshStats() const;
  void FlashChanged(std::uint32_t address, std::uint32_t size);
  std::uint8_t *Backing(std::uint32_t address, std::uint32_t size) const;

  sim::Board &board_;
  EmuOptions options_;
  std::string error_;
  std::unique_ptr<std::uint8_t[]> flash_;  // the code area of the array, [0, 0xF000)
  std::unique_ptr<std::uint8_t[]> sram_;
  std::shared_ptr<EmuEngine *> alive_;  // lets the flash listener outlive the engine safely
  core::Arm7tdmi core_;
  BusyWaitLoops busy_waits_{*this};

  sim::Ticks target_ = 0;
  std::uint64_t synced_cycles_ = 0;  // the core's cycles that the board's clock has seen
  bool fiq_may_end_ = false;         // the CPSR changed: the FIQ ends at the next boundary if left
  std::optional<core::Stop> debug_stop_;

  bool in_fiq_ = false;
  std::uint64_t fiq_start_cycles_ = 0;
  sim::Ticks fiq_start_time_ = 0;

  mutable EmuStats stats_;
  std::uint64_t peripheral_accesses_ = 0;
  std::optional<std::uint32_t> first_instruction_;
  ExceptionRecord exception_ring_[kExceptionsKept] = {};
  std::uint64_t exception_count_ = 0;
  std::function<void(const FiqTick &)> fiq_listener_;

  // Both the sink set_trace() gave and the recorder that CORVANE_COVERAGE_DIR asks for.
  class TraceTee : public core::TraceSink {
   public:
    TraceTee(core::TraceSink &a, core::TraceSink &b) : a_(a), b_(b) {}
    void Ran(std::uint32_t first, unsigned count, bool thumb, std::uint32_t next,
             std::uint64_t cycles, std::uint64_t instructions) override {
      a_.Ran(first, count, thumb, next, cycles, instructions);
      b_.Ran(first, count, thumb, next, cycles, instructions);
    }
    void Entered(core::Trap trap, std::uint32_t from, std::uint32_t vector,
                 std::uint64_t cycles) override {
      a_.Entered(trap, from, vector, cycles);
      b_.Entered(trap, from, vector, cycles);
    }

   private:
    core::TraceSink &a_, &b_;
  };
  std::unique_ptr<trace::CoverageRecorder> coverage_;
  std::string coverage_dir_;
  std::unique_ptr<TraceTee> trace_tee_;

  ElfSymbols symbols_;  // the image's, for the fault report
  sim::Sha256Digest image_digest_{};
  std::optional<FaultRecord> first_fault_;
  // The last access the bus refused (a data abort's kind and width).
  bool refused_write_ = false;
  unsigned refused_width_ = 0;
};

}  // namespace corvane::emu

#endif
