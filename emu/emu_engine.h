// Runs the real ARM image on an emulated ARM7TDMI core against the simulated board.
//
// The core is Unicorn's ARM926 model, which executes the image's ARMv4T code (ARM and Thumb,
// BX interworking); everything the ARM7TDMI does differently that the firmware can see is
// done here: exceptions are taken by hand at instruction boundaries as the ARM7TDMI takes
// them, time follows the ARM7TDMI's cycle counts (emu/arm7tdmi_timing.h), and encodings that
// are not ARMv4T take the undefined trap.
//
// Memory: Flash/EE at 0x80000 and mirrored at 0, held in a copy of the board's array that a
// change listener keeps current; the four Flash/EE cell pages (0x8F000..0x8F7FF and their
// mirror) are served by the board on every read, so the firmware sees a command's result
// when the model applies it. SRAM at 0x10000..0x11FFF, served by callbacks (the stand-in
// core's stores into mapped memory are slow), so code cannot run from SRAM: a fetch there is
// a prefetch abort. The peripheral window from
// 0xFFFF0000 goes to board.Read/Write. Any other access, and any access the board refuses,
// is a data abort (a fetch: a prefetch abort).
//
// Time: every instruction costs its cycle count, charged when the next one begins, so a
// register access sees the virtual time at which its instruction starts. The FIQ is taken at
// the first instruction boundary at which the board asserts it and the CPSR's F bit is clear;
// the board is asked at each boundary after a peripheral write or a CPSR change, and when
// the clock reaches the board's next event. Delay's loop (adds, cmp, blt) and `b .` may be
// fast-forwarded: whole passes are skipped in one step, stopping short of the next event or
// the run's end, so every register access and every FIQ still comes at its exact time.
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

#include "emu/arm7tdmi_timing.h"
#include "emu/firmware_image.h"
#include "sim/engine.h"

struct uc_struct;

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
// one it came before) and when.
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

class EmuEngine : public sim::Engine {
 public:
  EmuEngine(sim::Board &board, const FirmwareImage &image, EmuOptions options = {});
  ~EmuEngine() override;
  EmuEngine(const EmuEngine &) = delete;
  EmuEngine &operator=(const EmuEngine &) = delete;

  // False when the core could not be set up (error() says why); such an engine only lets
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

  // The busy-wait fast-forward may be switched between runs; both ways give the same result.
  void set_fast_forward(bool on) { options_.fast_forward = on; }

  const EmuStats &stats() const { return stats_; }
  std::optional<std::uint32_t> first_instruction() const { return first_instruction_; }
  // Every exception taken, in order (the FIQs included).
  const std::vector<ExceptionRecord> &exceptions() const { return exceptions_; }
  void set_fiq_listener(std::function<void(const FiqTick &)> listener) {
    fiq_listener_ = std::move(listener);
  }

  // Called by the core's hooks; not for use by others.
  void OnInstruction(std::uint32_t address, std::uint32_t size);
  std::uint64_t OnRead(std::uint32_t address, unsigned width);
  void OnWrite(std::uint32_t address, unsigned width, std::uint64_t value);
  void OnInterrupt(std::uint32_t number);

 private:
  enum class Stop {
    kNone,
    kTarget,
    kFiq,
    kAddress,
    kUndefined,
    kSoftwareInterrupt,
    kDataAbort,
    kPrefetchAbort,
    kPowerLost
  };

  bool SetUp(const FirmwareImage &image);
  void RunLoop();
  void RunSlice();
  void Halt(Stop reason);
  bool CheckBoundary();
  void CommitPending();
  void AfterInstruction();
  struct Decoded;
  const Decoded &DecodeFlash(std::uint32_t offset, bool thumb);
  [[gnu::noinline]] void Fill(Decoded &d, std::uint32_t offset, bool thumb);
  const Decoded &DecodeElsewhere(std::uint32_t address, bool thumb);
  void ResolveBranch(std::uint32_t next);
  void FastForwardBusyWait(const BusyWaitLoop &loop);
  void FastForwardSelfLoop();
  void TakeException(Exception exception, std::uint32_t address, std::uint32_t return_address,
                     unsigned cycles);
  void EndFiq();
  void FlashChanged(std::uint32_t address, std::uint32_t size);
  // Out of line: the core takes their locals' addresses, and a hook that inlined them would
  // set up the sanitizer's stack guards on every instruction.
  [[gnu::noinline]] std::uint32_t ReadCpsr() const;
  [[gnu::noinline]] std::uint32_t ReadRegister(unsigned n) const;
  [[gnu::noinline]] void WriteRegister(unsigned n, std::uint32_t value);
  void WatchStack();
  std::uint8_t *Backing(std::uint32_t address, std::uint32_t size) const;

  sim::Board &board_;
  EmuOptions options_;
  std::string error_;
  uc_struct *uc_ = nullptr;
  std::unique_ptr<std::uint8_t[]> flash_;  // the code area of the array, [0, 0xF000)
  std::unique_ptr<std::uint8_t[]> sram_;
  std::shared_ptr<EmuEngine *> alive_;  // lets the flash listener outlive the engine safely

  // Decoded timings of the flash code area, by half-word (Thumb) and word (ARM).
  struct Decoded {
    InstructionTiming timing;
    InstructionTiming pair;  // with the next half, for a BL run as one instruction
    bool known = false;
    bool plain = false, pair_plain = false;  // a fixed cost and nothing to watch
    bool busy_wait = false;
    BusyWaitLoop loop{};
  };
  std::vector<Decoded> thumb_cache_, arm_cache_;
  Decoded scratch_;  // for code outside flash, decoded each time

  // Where the core resumes.
  std::uint32_t pc_ = 0;
  bool thumb_ = false;

  sim::Ticks target_ = 0;
  sim::Ticks next_check_ = 0;
  bool recheck_ = true;
  bool watch_sp_ = false;
  bool cpsr_written_ = false;
  unsigned pending_cycles_ = 0;
  static constexpr std::uint32_t kNoBranch = 1;  // no instruction lives at an odd address
  std::uint32_t branch_target_ = kNoBranch;      // of the Thumb conditional branch just run
  Stop stop_ = Stop::kNone;
  std::optional<std::uint32_t> stop_address_;
  bool flash_code_changed_ = false;

  bool in_fiq_ = false;
  std::uint64_t fiq_start_cycles_ = 0;
  sim::Ticks fiq_start_time_ = 0;

  EmuStats stats_;
  std::optional<std::uint32_t> first_instruction_;
  std::vector<ExceptionRecord> exceptions_;
  std::function<void(const FiqTick &)> fiq_listener_;
  std::vector<std::uintptr_t> hooks_;
};

}  // namespace corvane::emu

#endif
