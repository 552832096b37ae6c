// The emulated ARM image on Unicorn's ARM926 model, the engine the bench ran before it had
// a core of its own: kept as an independent oracle that the tests compare the engine on the
// ARM7TDMI core with (every scenario file, both display builds).
//
// Unicorn executes the image's ARMv4T code (ARM and Thumb, BX interworking); what the
// ARM7TDMI does differently that the firmware can see is done here: exceptions are taken by
// hand at instruction boundaries as the ARM7TDMI takes them, time follows the ARM7TDMI's
// cycle counts (emu/core/arm7tdmi_timing.h) with the memories' wait states as the chip's
// description gives them (each fetch and data access pays its region's, as on the core), and
// encodings that are not ARMv4T take the undefined trap. SRAM is served by callbacks (the stand-in
// core's stores into mapped memory are slow), so code cannot run from SRAM: a fetch there is a
// prefetch abort.
#ifndef CORVANE_TESTS_EMU_ORACLE_UNICORN_ENGINE_H
#define CORVANE_TESTS_EMU_ORACLE_UNICORN_ENGINE_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/busy_wait.h"
#include "emu/core/arm7tdmi_timing.h"
#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "sim/engine.h"

struct uc_struct;

namespace corvane::emu {

class UnicornEngine : public sim::Engine {
 public:
  UnicornEngine(sim::Board &board, const FirmwareImage &image, EmuOptions options = {});
  ~UnicornEngine() override;
  UnicornEngine(const UnicornEngine &) = delete;
  UnicornEngine &operator=(const UnicornEngine &) = delete;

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
  std::uint8_t *sram() { return sram_.get(); }
  // A data access made by the instruction in hand: its region's wait states.
  void ChargeAccess(std::uint32_t address, unsigned width);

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
  void FastForwardBusyWait(const DelayLoop &loop, unsigned pass_cycles);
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
  std::shared_ptr<UnicornEngine *> alive_;  // lets the flash listener outlive the engine safely

  // Decoded timings of the flash code area, by half-word (Thumb) and word (ARM).
  struct Decoded {
    core::InstructionTiming timing;
    core::InstructionTiming pair;  // with the next half, for a BL run as one instruction
    bool known = false;
    bool plain = false, pair_plain = false;  // a fixed cost and nothing to watch
    bool busy_wait = false;
    DelayLoop loop{};
    unsigned pass_cycles = 0;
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
  unsigned branch_taken_cycles_ = 0;             // what it adds when taken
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
