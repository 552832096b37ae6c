#include "tests/emu/oracle/unicorn_engine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/aduc7024_registers.h"
#include "platform/flash_cells.h"

namespace corvane::emu {

namespace {

constexpr std::uint32_t kFlashBase = hw::FLASH.base;
constexpr std::uint32_t kCellPages = cells::CELL_PAGES_BASE - hw::FLASH.base;
constexpr std::uint32_t kCellPagesSize = cells::CELL_PAGES_SIZE;
constexpr std::uint32_t kCodeSize = kCellPages;  // the array below the cell pages
constexpr std::uint32_t kSramBase = hw::SRAM.base;
constexpr std::uint32_t kSramSize = hw::SRAM.size;
constexpr std::uint32_t kPeripheralBase = hw::PERIPHERALS.base;
constexpr std::uint32_t kPeripheralSize = hw::PERIPHERALS.size;
// An address the core never reaches (the peripheral window is not executable).
constexpr std::uint64_t kNoExit = 0xFFFFFFFE;
// Function calls return to the reserved vector, which nothing else executes.
constexpr std::uint32_t kCallReturn = 0x14;
// What an access adds in each memory, as the engine charges it.
core::AccessCost CostAt(std::uint32_t address) {
  if (address >= kPeripheralBase) return AccessCostOf(hw::PERIPHERALS);
  if (address - kSramBase < kSramSize) return AccessCostOf(hw::SRAM);
  if (address < hw::FLASH.size || hw::FLASH.Holds(address)) return AccessCostOf(hw::FLASH);
  return {};
}
// Exception entry: the pipeline refills from the vector (in flash, ARM code), 2S + 1N.
constexpr unsigned kEntryCycles =
    core::Cost::kExceptionEntry + core::Cost::kRefillFetches * AccessCostOf(hw::FLASH).word;
constexpr unsigned kUndefinedCycles =
    core::Cost::kUndefinedTrap + core::Cost::kRefillFetches * AccessCostOf(hw::FLASH).word;
constexpr unsigned kSoftwareInterruptCycles =
    core::Cost::kSoftwareInterrupt + core::Cost::kRefillFetches * AccessCostOf(hw::FLASH).word;
constexpr unsigned kSp = 13, kLr = 14, kPc = 15;

constexpr int kRegisterIds[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                  UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                  UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                  UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_PC};

UnicornEngine *Self(void *user_data) { return static_cast<UnicornEngine *>(user_data); }

void CodeHook(uc_engine *, std::uint64_t address, std::uint32_t size, void *user_data) {
  Self(user_data)->OnInstruction(static_cast<std::uint32_t>(address), size);
}

void InterruptHook(uc_engine *, std::uint32_t number, void *user_data) {
  Self(user_data)->OnInterrupt(number);
}

// The three MMIO windows report offsets; each callback turns them back into bus addresses.
template <std::uint32_t kBase>
std::uint64_t ReadAt(uc_engine *, std::uint64_t offset, unsigned size, void *user_data) {
  return Self(user_data)->OnRead(kBase + static_cast<std::uint32_t>(offset), size);
}

template <std::uint32_t kBase>
void WriteAt(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
             void *user_data) {
  Self(user_data)->OnWrite(kBase + static_cast<std::uint32_t>(offset), size, value);
}

std::uint64_t SramRead(uc_engine *, std::uint64_t offset, unsigned size, void *user_data) {
  std::uint32_t value = 0;
  std::memcpy(&value, Self(user_data)->sram() + offset, size);
  Self(user_data)->ChargeAccess(kSramBase + static_cast<std::uint32_t>(offset), size);
  return value;
}

void SramWrite(uc_engine *, std::uint64_t offset, unsigned size, std::uint64_t value,
               void *user_data) {
  const auto word = static_cast<std::uint32_t>(value);
  std::memcpy(Self(user_data)->sram() + offset, &word, size);
  Self(user_data)->ChargeAccess(kSramBase + static_cast<std::uint32_t>(offset), size);
}

// A data read of the flash's code area (mapped memory, which has no callback of its own).
void FlashReadHook(uc_engine *, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                   void *user_data) {
  Self(user_data)->ChargeAccess(static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
}

// A BL's prefix and suffix as one instruction: their cycles add up (3S + 1N).
core::InstructionTiming DecodePair(const core::InstructionTiming &prefix,
                                   const core::InstructionTiming &suffix) {
  core::InstructionTiming pair = suffix;
  pair.cycles = static_cast<std::uint8_t>(prefix.cycles + suffix.cycles);
  pair.fetches = static_cast<std::uint8_t>(prefix.fetches + suffix.fetches);
  pair.undefined = prefix.undefined || suffix.undefined;
  return pair;
}

// A Thumb BL prefix followed by its suffix, as the stand-in core runs them together.
bool IsBlPair(const std::uint8_t *code) {
  return (code[1] & 0xF8) == 0xF0 && (code[3] & 0xF8) == 0xF8;
}

// An instruction with a fixed cost and nothing for the emulator to watch.
bool IsPlain(const core::InstructionTiming &t) {
  return t.condition == core::kConditionAlways && !t.undefined &&
         t.multiply == core::MultiplyKind::kNone && !t.writes_sp && !t.writes_cpsr &&
         !t.branch_to_self && !t.software_interrupt;
}

// The flash mirror at 0 reads the array at 0x80000.
std::uint32_t BusAddress(std::uint32_t address) {
  return address < kFlashBase ? address + kFlashBase : address;
}

}  // namespace

UnicornEngine::UnicornEngine(sim::Board &board, const FirmwareImage &image, EmuOptions options)
    : board_(board),
      options_(options),
      flash_(new std::uint8_t[kCodeSize]()),
      sram_(new std::uint8_t[kSramSize]()),
      alive_(std::make_shared<UnicornEngine *>(this)),
      thumb_cache_(kCodeSize / 2),
      arm_cache_(kCodeSize / 4) {
  if (!SetUp(image) && uc_ != nullptr) {
    uc_close(uc_);
    uc_ = nullptr;
  }
}

UnicornEngine::~UnicornEngine() {
  *alive_ = nullptr;
  if (uc_ != nullptr) uc_close(uc_);
}

bool UnicornEngine::SetUp(const FirmwareImage &image) {
  if (!board_.flash().LoadProgram(image.bin)) {
    error_ = "the image " + image.bin_path + " does not fit the Flash/EE array";
    return false;
  }
  const std::vector<std::uint8_t> &array = board_.flash().array();
  std::memcpy(flash_.get(), array.data(), std::min<std::size_t>(kCodeSize, array.size()));

  uc_err err = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_);
  if (err == UC_ERR_OK) err = uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_926);
  // The same host copy backs the array and its mirror, so they cannot disagree.
  if (err == UC_ERR_OK)
    err = uc_mem_map_ptr(uc_, 0, kCodeSize, UC_PROT_READ | UC_PROT_EXEC, flash_.get());
  if (err == UC_ERR_OK) {
    err = uc_mem_map_ptr(uc_, kFlashBase, kCodeSize, UC_PROT_READ | UC_PROT_EXEC, flash_.get());
  }
  if (err == UC_ERR_OK) {
    err = uc_mmio_map(uc_, kCellPages, kCellPagesSize, ReadAt<kCellPages>, this,
                      WriteAt<kCellPages>, this);
  }
  if (err == UC_ERR_OK) {
    err = uc_mmio_map(uc_, kFlashBase + kCellPages, kCellPagesSize, ReadAt<kFlashBase + kCellPages>,
                      this, WriteAt<kFlashBase + kCellPages>, this);
  }
  // SRAM through callbacks rather than as mapped memory: the stand-in core checks every
  // store into mapped memory for overwritten code, at several allocations a store, which
  // costs far more than a callback. The price: code cannot run from SRAM.
  if (err == UC_ERR_OK) {
    err = uc_mmio_map(uc_, kSramBase, kSramSize, SramRead, this, SramWrite, this);
  }
  if (err == UC_ERR_OK) {
    err = uc_mmio_map(uc_, kPeripheralBase, kPeripheralSize, ReadAt<kPeripheralBase>, this,
                      WriteAt<kPeripheralBase>, this);
  }
  uc_hook hook = 0;
  if (err == UC_ERR_OK)
    err = uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(CodeHook), this, 1, 0);
  if (err == UC_ERR_OK) hooks_.push_back(hook);
  // Data reads of the flash pay its wait states: a hook on them only when it has some.
  for (std::uint32_t base : {0u, kFlashBase}) {
    if (err != UC_ERR_OK || AccessCostOf(hw::FLASH).free()) break;
    err = uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void *>(FlashReadHook), this,
                      base, base + kCodeSize - 1);
    if (err == UC_ERR_OK) hooks_.push_back(hook);
  }
  if (err == UC_ERR_OK) {
    err =
        uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(InterruptHook), this, 1, 0);
  }
  if (err == UC_ERR_OK) hooks_.push_back(hook);
  // Reset: Supervisor mode, ARM state, IRQ and FIQ masked, from address 0.
  const std::uint32_t reset_cpsr = kModeSupervisor | kIrqMaskBit | kFiqMaskBit;
  if (err == UC_ERR_OK) err = uc_reg_write(uc_, UC_ARM_REG_CPSR, &reset_cpsr);
  if (err != UC_ERR_OK) {
    error_ = std::string("cannot set up the emulated core: ") + uc_strerror(err);
    return false;
  }
  pc_ = 0;
  thumb_ = false;

  std::weak_ptr<UnicornEngine *> alive = alive_;
  board_.flash().AddChangeListener([alive](std::uint32_t address, std::uint32_t size) {
    if (auto engine = alive.lock(); engine && *engine) (*engine)->FlashChanged(address, size);
  });
  return true;
}

void UnicornEngine::FlashChanged(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t begin = address - kFlashBase;
  if (begin >= kCodeSize) return;  // the cell pages are read from the board each time
  const std::uint32_t end = std::min(begin + size, kCodeSize);
  std::memcpy(flash_.get() + begin, board_.flash().array().data() + begin, end - begin);
  std::fill(thumb_cache_.begin() + begin / 2, thumb_cache_.begin() + (end + 1) / 2, Decoded{});
  std::fill(arm_cache_.begin() + begin / 4, arm_cache_.begin() + (end + 3) / 4, Decoded{});
  // Translated code of the changed range goes once the core stands still.
  flash_code_changed_ = true;
  if (uc_ != nullptr) uc_emu_stop(uc_);
}

void UnicornEngine::RunUntil(sim::Ticks t) {
  if (board_.clock().now() >= t) return;
  target_ = t;
  stop_address_.reset();
  RunLoop();
}

bool UnicornEngine::RunToAddress(std::uint32_t address, sim::Ticks deadline) {
  target_ = deadline;
  stop_address_ = address & ~1u;
  stop_ = Stop::kNone;
  RunLoop();
  const bool reached = stop_ == Stop::kAddress;
  stop_address_.reset();
  return reached;
}

std::optional<std::uint32_t> UnicornEngine::Call(std::uint32_t function,
                                                 std::initializer_list<std::uint32_t> args,
                                                 sim::Ticks deadline) {
  if (!ok()) return std::nullopt;
  std::uint32_t saved[16];
  for (unsigned n = 0; n < 16; ++n) saved[n] = ReadRegister(n);
  const std::uint32_t saved_cpsr = ReadCpsr();
  const bool saved_thumb = thumb_;
  unsigned n = 0;
  for (std::uint32_t arg : args) {
    if (n < 4) WriteRegister(n++, arg);
  }
  WriteRegister(kLr, kCallReturn | 1);
  pc_ = function & ~1u;
  thumb_ = true;
  const bool returned = RunToAddress(kCallReturn, deadline);
  const std::uint32_t result = ReadRegister(0);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &saved_cpsr);
  for (unsigned r = 0; r < 16; ++r) WriteRegister(r, saved[r]);
  pc_ = saved[kPc];
  thumb_ = saved_thumb;
  if (!returned) return std::nullopt;
  return result;
}

void UnicornEngine::RunLoop() {
  sim::Clock &clock = board_.clock();
  while (clock.now() < target_) {
    if (!ok() || !board_.powered()) {
      // A core without power (or without a core) does nothing while time passes.
      clock.AdvanceTo(target_);
      return;
    }
    RunSlice();
    if (stop_ == Stop::kAddress) return;
  }
}

void UnicornEngine::RunSlice() {
  stop_ = Stop::kNone;
  recheck_ = true;
  const uc_err err = uc_emu_start(uc_, pc_ | (thumb_ ? 1u : 0u), kNoExit, 0, 0);
  pc_ = ReadRegister(kPc);
  ResolveBranch(pc_);
  CommitPending();
  thumb_ = (ReadCpsr() & kThumbBit) != 0;
  if (flash_code_changed_) {
    uc_ctl_remove_cache(uc_, 0, kCodeSize);
    uc_ctl_remove_cache(uc_, kFlashBase, kFlashBase + kCodeSize);
    flash_code_changed_ = false;
  }

  switch (err) {
    case UC_ERR_OK:
      break;
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
      stop_ = Stop::kDataAbort;
      break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED:
      stop_ = Stop::kPrefetchAbort;
      break;
    default:  // an encoding the stand-in core rejects
      stop_ = Stop::kUndefined;
      break;
  }

  switch (stop_) {
    case Stop::kFiq:
      TakeException(Exception::kFiq, pc_, pc_ + 4, kEntryCycles);
      break;
    case Stop::kUndefined:
      TakeException(Exception::kUndefined, pc_, pc_ + (thumb_ ? 2 : 4), kUndefinedCycles);
      break;
    case Stop::kSoftwareInterrupt:  // the core reports the SWI with pc past it
      TakeException(Exception::kSoftwareInterrupt, pc_ - (thumb_ ? 2 : 4), pc_, 0);
      break;
    case Stop::kDataAbort:
      TakeException(Exception::kDataAbort, pc_, pc_ + 8, kEntryCycles);
      break;
    case Stop::kPrefetchAbort:
      TakeException(Exception::kPrefetchAbort, pc_, pc_ + 4, kEntryCycles);
      break;
    case Stop::kNone:
      if (pc_ == kNoExit) TakeException(Exception::kPrefetchAbort, pc_, pc_ + 4, kEntryCycles);
      break;
    default:
      break;
  }
}

void UnicornEngine::Halt(Stop reason) {
  stop_ = reason;
  uc_emu_stop(uc_);
}

void UnicornEngine::CommitPending() {
  if (pending_cycles_ == 0) return;
  board_.clock().AdvanceCycles(pending_cycles_);
  stats_.cycles += pending_cycles_;
  pending_cycles_ = 0;
}

// The board is asked only here: at the boundaries where something may have changed.
bool UnicornEngine::CheckBoundary() {
  recheck_ = false;
  const sim::Ticks now = board_.clock().now();
  if (!board_.powered()) {
    Halt(Stop::kPowerLost);
    return true;
  }
  if (now >= target_) {
    Halt(Stop::kTarget);
    return true;
  }
  if (board_.FiqAsserted() && (ReadCpsr() & kFiqMaskBit) == 0) {
    Halt(Stop::kFiq);
    return true;
  }
  next_check_ = std::min(target_, board_.NextEventTime());
  return false;
}

void UnicornEngine::OnInstruction(std::uint32_t address, std::uint32_t size) {
  if (branch_target_ != kNoBranch) ResolveBranch(address);
  if (pending_cycles_ != 0) CommitPending();
  if (watch_sp_ || cpsr_written_) AfterInstruction();
  if (stop_address_ && address == *stop_address_) {
    Halt(Stop::kAddress);
    return;
  }
  if (recheck_ || board_.clock().now() >= next_check_) {
    if (CheckBoundary()) return;
  }
  if (!first_instruction_) first_instruction_ = address;

  const bool in_flash =
      address < kCodeSize || (address >= kFlashBase && address < kFlashBase + kCodeSize);
  // The stand-in core runs a Thumb BL's two halves as one 4-byte instruction, so a size of
  // 4 alone does not tell ARM state: the pair's shape does (as an ARM word it would carry
  // the condition 0xF, which this core does not have).
  bool thumb = size == 2;
  if (!thumb)
    thumb = in_flash ? IsBlPair(flash_.get() + (address & 0xFFFF)) : (ReadCpsr() & kThumbBit) != 0;
  const Decoded &d =
      in_flash ? DecodeFlash(address & 0xFFFF, thumb) : DecodeElsewhere(address, thumb);
  const bool pair = thumb && size == 4;
  ++stats_.instructions;
  // Most instructions cost a fixed count and need nothing else.
  const core::AccessCost code = CostAt(address);
  if (pair ? d.pair_plain : d.plain) {
    pending_cycles_ = (pair ? d.pair : d.timing).CyclesWith(code, thumb);
    return;
  }

  const core::InstructionTiming &t = pair ? d.pair : d.timing;
  unsigned cycles = t.CyclesWith(code, thumb);
  const unsigned not_executed = core::Cost::kNotExecuted + code.Of(thumb ? 2 : 4);
  if (t.condition != core::kConditionAlways) {
    if (thumb) {
      // Taken or not shows at the next instruction: charge the untaken 1S now.
      branch_target_ =
          address + 4 + 2 * static_cast<std::uint32_t>(static_cast<std::int8_t>(t.branch_offset));
      branch_taken_cycles_ = cycles - not_executed;
      cycles = not_executed;
    } else if (!core::ConditionPasses(t.condition, ReadCpsr())) {
      cycles = not_executed;
    }
  } else if (t.undefined) {
    --stats_.instructions;
    Halt(Stop::kUndefined);
    return;
  } else if (t.multiply != core::MultiplyKind::kNone) {
    cycles += core::MultiplierCycles(ReadRegister(t.multiplier_register), t.multiply);
  } else if (t.software_interrupt) {
    cycles = kSoftwareInterruptCycles;  // its refill fetches are the vector's
  }
  pending_cycles_ = cycles;
  watch_sp_ = t.writes_sp;
  cpsr_written_ = t.writes_cpsr;

  if (options_.fast_forward) {
    if (d.busy_wait) FastForwardBusyWait(d.loop, d.pass_cycles);
    if (t.branch_to_self) FastForwardSelfLoop();
  }
}

// A Thumb conditional branch was taken when the core went on at its target: 2S + 1N in all.
void UnicornEngine::ResolveBranch(std::uint32_t next) {
  if (branch_target_ == kNoBranch) return;
  if (next == branch_target_) pending_cycles_ += branch_taken_cycles_;
  branch_target_ = kNoBranch;
}

void UnicornEngine::AfterInstruction() {
  const std::uint32_t cpsr = ReadCpsr();
  if (watch_sp_) WatchStack();
  if (cpsr_written_) {
    recheck_ = true;  // the F bit may have cleared
    if (in_fiq_ && (cpsr & kModeMask) != kModeFiq) EndFiq();
  }
  watch_sp_ = cpsr_written_ = false;
}

void UnicornEngine::WatchStack() {
  const std::uint32_t mode = ReadCpsr() & kModeMask;
  const std::uint32_t sp = ReadRegister(kSp);
  auto lower = [sp](std::uint32_t &lowest) {
    if (lowest == 0 || sp < lowest) lowest = sp;
  };
  if (mode == kModeFiq) {
    lower(stats_.lowest_fiq_sp);
  } else if (mode == kModeUser || mode == kModeSystem) {
    lower(stats_.lowest_user_sp);
  }
}

// Code in SRAM may change under the core: decoded each time.
const UnicornEngine::Decoded &UnicornEngine::DecodeElsewhere(std::uint32_t address, bool thumb) {
  scratch_ = {};
  if (thumb) {
    std::uint16_t code[2] = {0, 0};
    uc_mem_read(uc_, address, code, 4);
    scratch_.timing = core::DecodeThumb(code[0]);
    scratch_.pair = DecodePair(scratch_.timing, core::DecodeThumb(code[1]));
  } else {
    std::uint32_t word = 0;
    uc_mem_read(uc_, address, &word, 4);
    scratch_.timing = core::DecodeArm(word);
  }
  return scratch_;
}

const UnicornEngine::Decoded &UnicornEngine::DecodeFlash(std::uint32_t offset, bool thumb) {
  Decoded &d = thumb ? thumb_cache_[offset / 2] : arm_cache_[offset / 4];
  if (!d.known) Fill(d, offset, thumb);
  return d;
}

void UnicornEngine::Fill(Decoded &d, std::uint32_t offset, bool thumb) {
  d.known = true;
  if (thumb) {
    std::uint16_t code[3] = {0, 0, 0};
    std::memcpy(code, flash_.get() + offset, std::min<std::uint32_t>(6, kCodeSize - offset));
    d.timing = core::DecodeThumb(code[0]);
    d.pair = DecodePair(d.timing, core::DecodeThumb(code[1]));
    d.busy_wait = MatchDelayLoop(code, d.loop);
    if (d.busy_wait) {
      for (const std::uint16_t half : code) {
        d.pass_cycles += core::DecodeThumb(half).CyclesWith(CostAt(offset), true);
      }
    }
  } else {
    std::uint32_t word = 0;
    std::memcpy(&word, flash_.get() + offset, 4);
    d.timing = core::DecodeArm(word);
  }
  d.plain = IsPlain(d.timing) && !d.busy_wait;
  d.pair_plain = IsPlain(d.pair) && !d.busy_wait;
}

// At the loop's adds: skip whole passes (each ends back here, pass_cycles on), as long as the
// loop would not have ended and no boundary inside them reaches the next event.
void UnicornEngine::FastForwardBusyWait(const DelayLoop &loop, unsigned pass_cycles) {
  const auto counter = static_cast<std::int32_t>(ReadRegister(loop.counter_register));
  const auto limit = static_cast<std::int32_t>(ReadRegister(loop.limit_register));
  const std::int64_t remaining = std::int64_t{limit} - counter;
  if (remaining <= static_cast<std::int64_t>(loop.step)) return;  // this pass is the last
  const std::uint64_t passes = static_cast<std::uint64_t>((remaining + loop.step - 1) / loop.step);
  const sim::Clock &clock = board_.clock();
  const sim::Ticks now = clock.now();
  if (next_check_ <= now) return;
  const sim::Ticks per_pass = clock.CyclesToTicks(pass_cycles);
  const std::uint64_t skip =
      std::min<std::uint64_t>(passes - 1, (next_check_ - now - 1) / per_pass);
  if (skip == 0) return;
  WriteRegister(loop.counter_register,
                static_cast<std::uint32_t>(counter + static_cast<std::int64_t>(skip * loop.step)));
  board_.clock().AdvanceCycles(skip * pass_cycles);
  stats_.cycles += skip * pass_cycles;
  stats_.instructions += skip * 3;
  stats_.fast_forwarded_passes += skip;
}

// A trap's `b .`: nothing changes but time, up to just short of the next event.
void UnicornEngine::FastForwardSelfLoop() {
  const sim::Clock &clock = board_.clock();
  const sim::Ticks now = clock.now();
  if (next_check_ <= now) return;
  const std::uint64_t cycles = pending_cycles_;
  const sim::Ticks per_pass = clock.CyclesToTicks(cycles);
  const std::uint64_t skip = (next_check_ - now - 1) / per_pass;
  if (skip == 0) return;
  board_.clock().AdvanceCycles(skip * cycles);
  stats_.cycles += skip * cycles;
  stats_.instructions += skip;
  stats_.fast_forwarded_passes += skip;
}

void UnicornEngine::TakeException(Exception exception, std::uint32_t address,
                                  std::uint32_t return_address, unsigned cycles) {
  std::uint32_t mode = kModeUndefined, vector = 0x04, masks = kIrqMaskBit;
  switch (exception) {
    case Exception::kUndefined:
      break;
    case Exception::kSoftwareInterrupt:
      mode = kModeSupervisor;
      vector = 0x08;
      break;
    case Exception::kPrefetchAbort:
      mode = kModeAbort;
      vector = 0x0C;
      break;
    case Exception::kDataAbort:
      mode = kModeAbort;
      vector = 0x10;
      break;
    case Exception::kFiq:
      mode = kModeFiq;
      vector = 0x1C;
      masks = kIrqMaskBit | kFiqMaskBit;
      break;
  }
  const std::uint32_t old_cpsr = ReadCpsr();
  const std::uint32_t new_cpsr = (old_cpsr & ~(kModeMask | kThumbBit)) | mode | masks;
  if (exception == Exception::kFiq) {
    in_fiq_ = true;
    fiq_start_cycles_ = stats_.cycles;
    fiq_start_time_ = board_.clock().now();
  }
  // The mode switch first, so that SPSR and LR land in the new mode's banked registers.
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &new_cpsr);
  uc_reg_write(uc_, UC_ARM_REG_SPSR, &old_cpsr);
  WriteRegister(kLr, return_address);
  pc_ = vector;
  thumb_ = false;
  pending_cycles_ = cycles;
  CommitPending();
  ++stats_.exceptions;
  exceptions_.push_back({exception, address, board_.clock().now()});
}

void UnicornEngine::EndFiq() {
  in_fiq_ = false;
  const std::uint64_t cycles = stats_.cycles - fiq_start_cycles_;
  ++stats_.fiq_count;
  stats_.fiq_cycles_total += cycles;
  stats_.fiq_cycles_max = std::max(stats_.fiq_cycles_max, cycles);
  if (fiq_listener_) fiq_listener_({fiq_start_time_, cycles});
}

std::uint64_t UnicornEngine::OnRead(std::uint32_t address, unsigned width) {
  ++stats_.peripheral_accesses;
  bool served = false;
  const std::uint32_t value = board_.Read(BusAddress(address), width, &served);
  if (!served) Halt(board_.powered() ? Stop::kDataAbort : Stop::kPowerLost);
  ChargeAccess(address, width);
  return value;
}

// After the access, as the core charges it: the board saw it at the instruction's start.
void UnicornEngine::ChargeAccess(std::uint32_t address, unsigned width) {
  pending_cycles_ += CostAt(address).Of(width);
}

void UnicornEngine::OnWrite(std::uint32_t address, unsigned width, std::uint64_t value) {
  ++stats_.peripheral_accesses;
  bool served = false;
  board_.Write(BusAddress(address), static_cast<std::uint32_t>(value), width, &served);
  if (!served) Halt(board_.powered() ? Stop::kDataAbort : Stop::kPowerLost);
  ChargeAccess(address, width);
  // Only the interrupt controller, the timers and power control can change the FIQ line or
  // the next event; the display's port writes, by far the most, cannot.
  if (sim::Board::WriteMayRaiseEvent(address)) recheck_ = true;
}

void UnicornEngine::OnInterrupt(std::uint32_t number) {
  // The stand-in core raises SWI (2) and BKPT (7) here; the ARM7TDMI has no BKPT.
  Halt(number == 2 ? Stop::kSoftwareInterrupt : Stop::kUndefined);
}

std::uint32_t UnicornEngine::ReadCpsr() const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &value);
  return value;
}

std::uint32_t UnicornEngine::ReadRegister(unsigned n) const {
  std::uint32_t value = 0;
  uc_reg_read(uc_, kRegisterIds[n & 15], &value);
  return value;
}

void UnicornEngine::WriteRegister(unsigned n, std::uint32_t value) {
  uc_reg_write(uc_, kRegisterIds[n & 15], &value);
}

std::uint32_t UnicornEngine::Register(unsigned n) const {
  if (uc_ == nullptr) return 0;
  return n == kPc ? pc_ : ReadRegister(n);
}

void UnicornEngine::SetRegister(unsigned n, std::uint32_t value) {
  if (uc_ == nullptr) return;
  if (n == kPc) {
    pc_ = value & ~1u;
  } else {
    WriteRegister(n, value);
  }
}

std::uint32_t UnicornEngine::Cpsr() const { return uc_ == nullptr ? 0 : ReadCpsr(); }

std::uint32_t UnicornEngine::Spsr() const {
  std::uint32_t value = 0;
  if (uc_ != nullptr) uc_reg_read(uc_, UC_ARM_REG_SPSR, &value);
  return value;
}

// Where the host holds `size` bytes at `address` (the flash copy, SRAM), or nullptr.
std::uint8_t *UnicornEngine::Backing(std::uint32_t address, std::uint32_t size) const {
  if (address - kSramBase < kSramSize && size <= kSramBase + kSramSize - address) {
    return sram_.get() + (address - kSramBase);
  }
  const std::uint32_t offset = address < kFlashBase ? address : address - kFlashBase;
  if (offset < kCodeSize && size <= kCodeSize - offset &&
      (address < kFlashBase || address - kFlashBase < kCodeSize)) {
    return flash_.get() + offset;
  }
  return nullptr;
}

std::uint32_t UnicornEngine::ReadWord(std::uint32_t address) const {
  std::uint32_t value = 0;
  if (const std::uint8_t *bytes = Backing(address, 4)) std::memcpy(&value, bytes, 4);
  return value;
}

std::vector<std::uint8_t> UnicornEngine::ReadBytes(std::uint32_t address,
                                                   std::uint32_t size) const {
  std::vector<std::uint8_t> bytes(size);
  if (const std::uint8_t *from = Backing(address, size)) std::memcpy(bytes.data(), from, size);
  return bytes;
}

void UnicornEngine::WriteBytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
  // Only SRAM: the flash copy follows the board's array.
  if (address - kSramBase < kSramSize && bytes.size() <= kSramBase + kSramSize - address) {
    std::memcpy(sram_.get() + (address - kSramBase), bytes.data(), bytes.size());
  }
}

}  // namespace corvane::emu
