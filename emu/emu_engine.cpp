#include "emu/emu_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
// Function calls return to the reserved vector, which nothing else executes.
constexpr std::uint32_t kCallReturn = 0x14;
constexpr unsigned kLr = 14, kPc = 15;

// The flash mirror at 0 reads the array at 0x80000.
std::uint32_t BusAddress(std::uint32_t address) {
  return address < kFlashBase ? address + kFlashBase : address;
}

// The addresses the board serves: the cell pages (and their mirror) and the peripherals.
bool OnBoard(std::uint32_t address) {
  return address >= kPeripheralBase || address - kCellPages < kCellPagesSize ||
         address - (kFlashBase + kCellPages) < kCellPagesSize;
}

Exception FromTrap(core::Trap trap) {
  switch (trap) {
    case core::Trap::kSoftwareInterrupt:
      return Exception::kSoftwareInterrupt;
    case core::Trap::kPrefetchAbort:
      return Exception::kPrefetchAbort;
    case core::Trap::kDataAbort:
      return Exception::kDataAbort;
    case core::Trap::kFiq:
      return Exception::kFiq;
    default:
      return Exception::kUndefined;
  }
}

}  // namespace

EmuEngine::EmuEngine(sim::Board &board, const FirmwareImage &image, EmuOptions options)
    : board_(board),
      options_(options),
      flash_(new std::uint8_t[kCodeSize]()),
      sram_(new std::uint8_t[kSramSize]()),
      alive_(std::make_shared<EmuEngine *>(this)),
      core_(*this) {
  core_.set_fast_forward(options_.fast_forward);
  core_.set_loop_hook(&busy_waits_);
  if (SetUp(image)) {
    if (const char *dir = std::getenv(trace::kCoverageDirVariable);
        dir != nullptr && *dir != '\0') {
      coverage_dir_ = dir;
      coverage_ = std::make_unique<trace::CoverageRecorder>(image);
      core_.set_trace(coverage_.get());
    }
  }
}

EmuEngine::~EmuEngine() {
  *alive_ = nullptr;
  if (coverage_ && !coverage_->data().empty()) {
    std::string error;
    if (!trace::WriteCoverageData(coverage_->data(), trace::CoverageFileName(coverage_dir_),
                                  error)) {
      std::fprintf(stderr, "corvane: the coverage was not kept: %s\n", error.c_str());
    }
  }
}

void EmuEngine::set_trace(core::TraceSink *sink) {
  trace_tee_.reset();
  if (sink != nullptr && coverage_) {
    trace_tee_ = std::make_unique<TraceTee>(*sink, *coverage_);
    sink = trace_tee_.get();
  } else if (sink == nullptr) {
    sink = coverage_.get();
  }
  core_.set_trace(sink);
}

bool EmuEngine::SetUp(const FirmwareImage &image) {
  if (!board_.flash().LoadProgram(image.bin)) {
    error_ = "the image " + image.bin_path + " does not fit the Flash/EE array";
    return false;
  }
  const std::vector<std::uint8_t> &array = board_.flash().array();
  std::memcpy(flash_.get(), array.data(), std::min<std::size_t>(kCodeSize, array.size()));
  symbols_ = image.symbols;
  image_digest_ = sim::Sha256(image.bin.data(), image.bin.size());
  // The same host copy backs the array and its mirror, so they cannot disagree.
  core_.MapMemory(0, kCodeSize, flash_.get(), false);
  core_.MapMemory(kFlashBase, kCodeSize, flash_.get(), false);
  core_.MapMemory(kSramBase, kSramSize, sram_.get(), true);
  // What each memory's accesses add, as the chip's description gives it (the cell pages are
  // the array's too, though the board serves them).
  core_.SetAccessCost(0, hw::FLASH.size, AccessCostOf(hw::FLASH));
  core_.SetAccessCost(kFlashBase, hw::FLASH.size, AccessCostOf(hw::FLASH));
  core_.SetAccessCost(kSramBase, kSramSize, AccessCostOf(hw::SRAM));
  core_.set_upper_access_cost(AccessCostOf(hw::PERIPHERALS));
  core_.Reset();  // Supervisor mode, ARM state, IRQ and FIQ masked, from address 0
  core_.set_bus_shortcut({kPeripheralBase, hw::PERIPHERALS.size, &LoadShortcut,
                          sim::Board::kPlainStoresBase, sim::Board::PlainStoreWords(), &TakeStores,
                          this});

  std::weak_ptr<EmuEngine *> alive = alive_;
  board_.flash().AddChangeListener([alive](std::uint32_t address, std::uint32_t size) {
    if (auto engine = alive.lock(); engine && *engine) (*engine)->FlashChanged(address, size);
  });
  return true;
}

void EmuEngine::FlashChanged(std::uint32_t address, std::uint32_t size) {
  const std::uint32_t begin = address - kFlashBase;
  if (begin >= kCodeSize) return;  // the cell pages are read from the board each time
  const std::uint32_t end = std::min(begin + size, kCodeSize);
  std::memcpy(flash_.get() + begin, board_.flash().array().data() + begin, end - begin);
  core_.HostMemoryChanged(flash_.get() + begin, end - begin);
}

void EmuEngine::set_fast_forward(bool on) {
  options_.fast_forward = on;
  core_.set_fast_forward(on);
}

// --- running ---

void EmuEngine::RunUntil(sim::Ticks t) {
  if (board_.clock().now() >= t) return;
  target_ = t;
  RunLoop();
}

bool EmuEngine::RunToAddress(std::uint32_t address, sim::Ticks deadline) {
  target_ = deadline;
  core_.set_stop_address(address & ~1u);
  RunLoop();
  const bool reached = debug_stop_ && debug_stop_->reason == core::StopReason::kBreakpoint &&
                       core_.pc() == (address & ~1u);
  core_.clear_stop_address();
  if (reached) debug_stop_.reset();
  return reached;
}

std::optional<std::uint32_t> EmuEngine::Call(std::uint32_t function,
                                             std::initializer_list<std::uint32_t> args,
                                             sim::Ticks deadline) {
  if (!ok()) return std::nullopt;
  std::uint32_t saved[16];
  for (unsigned n = 0; n < 16; ++n) saved[n] = core_.reg(n);
  const std::uint32_t saved_cpsr = core_.cpsr();
  unsigned n = 0;
  for (std::uint32_t arg : args) {
    if (n < 4) core_.set_reg(n++, arg);
  }
  core_.set_reg(kLr, kCallReturn | 1);
  core_.set_thumb(true);
  core_.set_pc(function);
  const bool returned = RunToAddress(kCallReturn, deadline);
  const std::uint32_t result = core_.reg(0);
  core_.set_cpsr(saved_cpsr);
  for (unsigned r = 0; r < 15; ++r) core_.set_reg(r, saved[r]);
  core_.set_pc(saved[kPc]);
  if (!returned) return std::nullopt;
  return result;
}

void EmuEngine::RunLoop() {
  sim::Clock &clock = board_.clock();
  debug_stop_.reset();
  if (!first_instruction_ && ok()) first_instruction_ = core_.pc();
  while (clock.now() < target_) {
    if (!ok() || !board_.powered()) {
      // A core without power (or without an image) does nothing while time passes.
      clock.AdvanceTo(target_);
      return;
    }
    core_.RequestBoundary();  // the run starts with a look at the board
    const core::Stop stop = core_.Run();
    Sync();
    RefreshStats();
    if (stop.reason != core::StopReason::kLimit && stop.reason != core::StopReason::kRequested) {
      debug_stop_ = stop;
      return;
    }
  }
}

void EmuEngine::Sync() { SyncTo(core_.cycles()); }

// Every look at the board begins here: the stores the core kept back reach it first.
void EmuEngine::SyncTo(std::uint64_t cycles) {
  if (core_.buffered_count_ != 0) TakeBufferedStores();
  AdvanceTo(cycles);
}

void EmuEngine::AdvanceTo(std::uint64_t cycles) {
  board_.clock().AdvanceCycles(cycles - synced_cycles_);
  synced_cycles_ = cycles;
}

// The next boundary at which the board must be asked: the run's end or the board's next
// event, whichever comes first, in core cycles from now (rounded up).
void EmuEngine::SetLimit() {
  const sim::Clock &clock = board_.clock();
  const sim::Ticks now = clock.now();
  const sim::Ticks next = std::min(target_, board_.NextEventTime());
  const unsigned cd = clock.clock_divider();
  const std::uint64_t cycles = next > now ? (next - now + (sim::Ticks{1} << cd) - 1) >> cd : 0;
  core_.set_limit(core_.cycles() + cycles);
}

// The board is asked only here: at the boundaries where something may have changed.
bool EmuEngine::Boundary() {
  Sync();
  if (fiq_may_end_) {
    fiq_may_end_ = false;
    if (in_fiq_ && core_.mode() != core::Mode::kFiq) EndFiq();
  }
  if (!board_.powered()) return false;
  if (board_.clock().now() >= target_) return false;
  if (board_.FiqAsserted() && core_.TakeFiq()) {
    Sync();
    if (board_.clock().now() >= target_) return false;
  }
  SetLimit();
  return true;
}

void EmuEngine::CpsrChanged(std::uint32_t /*old_cpsr*/) { fiq_may_end_ = true; }

void EmuEngine::TrapTaken(const core::TrapRecord &record) {
  Sync();
  const Exception exception = FromTrap(record.trap);
  if (exception == Exception::kFiq) {
    in_fiq_ = true;
    const unsigned entry = core_.ExceptionEntryCycles(record.pc);
    fiq_start_cycles_ = record.cycle - entry;
    fiq_start_time_ = board_.clock().now() - board_.clock().CyclesToTicks(entry);
  }
  exception_ring_[exception_count_ % kExceptionsKept] = {exception, record.address,
                                                         board_.clock().now()};
  ++exception_count_;
  if (!first_fault_) {
    first_fault_ = FaultOfTrap(record, core_, board_.clock().now());
    if (first_fault_ && first_fault_->kind == FaultKind::kDataAbort) {
      first_fault_->write = refused_write_;
      first_fault_->width = refused_width_;
    }
  }
}

std::optional<std::string> EmuEngine::FaultReport() const {
  if (!first_fault_) return std::nullopt;
  return FormatFaultReport(*first_fault_, symbols_.empty() ? nullptr : &symbols_);
}

std::optional<std::string> EmuEngine::StackOverrun() const {
  const std::optional<std::uint32_t> globals_end = symbols_.Find("corvane_globals_end");
  const std::optional<std::uint32_t> user_top = symbols_.Find("USR_STACK_TOP");
  if (!globals_end || !user_top) return std::nullopt;
  char text[160];
  const std::uint32_t user_sp = core_.lowest_sp(core::Mode::kUser);
  if (user_sp != 0 && user_sp < *globals_end) {
    std::snprintf(text, sizeof text,
                  "the User stack reached 0x%08X, below its area's bottom 0x%08X (the globals)",
                  static_cast<unsigned>(user_sp), static_cast<unsigned>(*globals_end));
    return std::string(text);
  }
  const std::uint32_t fiq_sp = core_.lowest_sp(core::Mode::kFiq);
  if (fiq_sp != 0 && fiq_sp < *user_top) {
    std::snprintf(text, sizeof text, "the FIQ stack reached 0x%08X, below its area's bottom 0x%08X",
                  static_cast<unsigned>(fiq_sp), static_cast<unsigned>(*user_top));
    return std::string(text);
  }
  return std::nullopt;
}

void EmuEngine::EndFiq() {
  in_fiq_ = false;
  const std::uint64_t cycles = core_.cycles() - fiq_start_cycles_;
  ++stats_.fiq_count;
  stats_.fiq_cycles_total += cycles;
  stats_.fiq_cycles_max = std::max(stats_.fiq_cycles_max, cycles);
  if (fiq_listener_) fiq_listener_({fiq_start_time_, cycles});
}

// --- the bus beyond flash and SRAM ---

// The common case, a register the board serves, is a few instructions beyond the model's
// own: the refusals and a power cut are worked out apart.
bool EmuEngine::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (!OnBoard(address)) return Refuse(false, width);
  Sync();
  ++peripheral_accesses_;
  if (board_.Load(BusAddress(address), width, value)) [[likely]]
    return true;
  return Unserved(false, width);
}

bool EmuEngine::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  // The display link's port writes, by far the most: the board's GPIO path and nothing else,
  // the rest out of line so that this one saves no registers it does not use.
  if (sim::Board::HoldsPorts(address)) [[likely]] {
    Sync();
    ++peripheral_accesses_;
    if (board_.StoreToPorts(address, value, width)) [[likely]]
      return true;
    return Unserved(true, width);
  }
  return WriteElsewhere(address, value, width);
}

bool EmuEngine::WriteElsewhere(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (!OnBoard(address)) return Refuse(true, width);
  Sync();
  ++peripheral_accesses_;
  const bool served = board_.Store(BusAddress(address), value, width);
  // Only a few parts can change the FIQ line or the next event; the display's port writes
  // cannot.
  if (sim::Board::WriteMayRaiseEvent(address)) core_.RequestBoundary();
  if (served) [[likely]]
    return true;
  return Unserved(true, width);
}

bool EmuEngine::LoadShortcut(void *engine, std::uint32_t address, std::uint64_t cycle,
                             std::uint32_t &value) {
  EmuEngine &e = *static_cast<EmuEngine *>(engine);
  e.SyncTo(cycle);
  if (!e.board_.LoadShortcut(address, value)) [[unlikely]]
    return false;
  ++e.peripheral_accesses_;
  return true;
}

void EmuEngine::TakeStores(void *engine) { static_cast<EmuEngine *>(engine)->TakeBufferedStores(); }

// They are served whatever they hold and raise no event (sim::Board::kPlainStoresBase), so
// the core ran on as it would have after each of them; the board is powered at all of them,
// since the core's limit comes no later than a pending power loss. Made as Write makes them,
// each at its own cycle (the general way when there is an observer, or that power loss did
// come: then the core stops at its next boundary). Each store's time comes from the first
// one's, not from the one before: no chain of dependent clock updates from store to store.
void EmuEngine::TakeBufferedStores() {
  const unsigned count = core_.buffered_count_;
  if (count == 0) return;
  core_.buffered_count_ = 0;
  sim::Clock &clock = board_.clock();
  const sim::Ticks from = clock.now();
  const std::uint64_t from_cycles = synced_cycles_;
  const unsigned cd = clock.clock_divider();
  const core::Arm7tdmi::BufferedStore *stores = core_.buffered_stores_.data();
  const auto time_of = [&](const core::Arm7tdmi::BufferedStore &store) {
    return from + ((store.cycle - from_cycles) << cd);
  };
  if (board_.PlainStoresShort(time_of(stores[count - 1]))) [[likely]] {
    for (unsigned i = 0; i < count; ++i) {
      clock.AdvanceTo(time_of(stores[i]));
      board_.StorePlain(stores[i].address, stores[i].value);
    }
  } else {
    for (unsigned i = 0; i < count; ++i) {
      clock.AdvanceTo(time_of(stores[i]));
      if (!board_.Store(stores[i].address, stores[i].value, 4)) Unserved(true, 4);
    }
  }
  synced_cycles_ = stores[count - 1].cycle;
  peripheral_accesses_ += count;
}

bool EmuEngine::Refuse(bool write, unsigned width) {
  refused_write_ = write;
  refused_width_ = width;
  return false;
}

// An access the board did not serve: refused (a data abort), or power went, and then the
// core stops at the next boundary instead (a read gives 0).
bool EmuEngine::Unserved(bool write, unsigned width) {
  if (board_.powered()) return Refuse(write, width);
  core_.RequestStop();
  return true;
}

// The status registers the firmware polls in tight loops: SPISTA reads busy until the SPI
// master's byte is out (during a sweep), ADCSTA reads 0 until the next conversion is done.
// GP4DAT (the buttons) changes only at a boundary: by the engine's own hand at its target, or
// by a store, which a poll does not make; the core's limit ends the skip before either.
std::uint64_t EmuEngine::ReadStableUntil(std::uint32_t address, std::uint32_t &value) {
  constexpr std::uint32_t kSpista = hw::SPISTA_ADDR, kAdcsta = hw::ADCSTA_ADDR;
  constexpr std::uint32_t kButtons = hw::GP4DAT_ADDR;
  if (address == kButtons && board_.powered()) {
    Sync();
    value = board_.Peek(address, 4);
    return core_.cycles() + (std::uint64_t{1} << 48);
  }
  if ((address != kSpista && address != kAdcsta) || !board_.powered()) return 0;
  Sync();
  const sim::Ticks now = board_.clock().now();
  const sim::Ticks until = address == kSpista ? board_.spi().busy_until() : board_.adc().ready_at();
  if (until <= now) return 0;
  value = board_.Peek(address, 4);
  const unsigned cd = board_.clock().clock_divider();
  const sim::Ticks ahead = std::min<sim::Ticks>(until - now, sim::Ticks{1} << 48);
  return core_.cycles() + ((ahead + (sim::Ticks{1} << cd) - 1) >> cd);
}

// The reads of the buttons' port that a skipped poll did not make, counted as made: the front
// panel's taps and snapshots go by the port's count.
void EmuEngine::CountSkippedReads(std::uint32_t address, std::uint64_t reads) {
  if (address != hw::GP4DAT_ADDR) return;
  board_.gpio().CountDatReads(4, reads);
  peripheral_accesses_ += reads;
}

// --- state ---

const EmuStats &EmuEngine::stats() const {
  RefreshStats();
  return stats_;
}

// Kept current after every run, so that a reference to the figures stays true.
void EmuEngine::RefreshStats() const {
  stats_.instructions = core_.instructions();
  stats_.cycles = core_.cycles();
  stats_.fast_forwarded_passes = core_.fast_forwarded_passes();
  stats_.fast_forwarded_instructions = core_.fast_forwarded_instructions();
  stats_.peripheral_accesses = peripheral_accesses_;
  stats_.exceptions = exception_count_;
  stats_.lowest_user_sp = core_.lowest_sp(core::Mode::kUser);
  stats_.lowest_fiq_sp = core_.lowest_sp(core::Mode::kFiq);
}

std::vector<ExceptionRecord> EmuEngine::exceptions() const {
  std::vector<ExceptionRecord> out;
  const std::uint64_t first =
      exception_count_ > kExceptionsKept ? exception_count_ - kExceptionsKept : 0;
  for (std::uint64_t i = first; i < exception_count_; ++i) {
    out.push_back(exception_ring_[i % kExceptionsKept]);
  }
  return out;
}

namespace {

void SaveWords(sim::StateWriter &out, const std::uint32_t *words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.U32(words[i]);
}

void RestoreWords(sim::StateReader &in, std::uint32_t *words, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) words[i] = in.U32();
}

void SaveTrap(sim::StateWriter &out, const core::TrapRecord &t) {
  out.U8(static_cast<std::uint8_t>(t.trap));
  for (std::uint32_t w : {t.address, t.fault_address, t.pc, t.lr, t.sp, t.cpsr}) out.U32(w);
  out.U64(t.cycle);
}

core::TrapRecord RestoreTrap(sim::StateReader &in) {
  core::TrapRecord t;
  const std::uint8_t trap = in.U8();
  if (trap > static_cast<std::uint8_t>(core::Trap::kFiq)) in.Fail();
  t.trap = static_cast<core::Trap>(trap > static_cast<std::uint8_t>(core::Trap::kFiq) ? 0 : trap);
  for (std::uint32_t *w : {&t.address, &t.fault_address, &t.pc, &t.lr, &t.sp, &t.cpsr}) {
    *w = in.U32();
  }
  t.cycle = in.U64();
  return t;
}

}  // namespace

void EmuEngine::SaveState(sim::StateWriter &out) {
  const std::size_t section = out.Begin("core");
  const core::Arm7tdmi::State s = core_.state();
  SaveWords(out, s.r, 16);
  for (std::uint8_t flag : {s.n, s.z, s.c, s.v}) out.U8(flag);
  out.U32(s.pc);
  out.U32(s.control);
  SaveWords(out, s.bank_r13, 6);
  SaveWords(out, s.bank_r14, 6);
  SaveWords(out, s.spsr, 6);
  SaveWords(out, s.user_r8_12, 5);
  SaveWords(out, s.fiq_r8_12, 5);
  SaveWords(out, s.lowest_sp, 6);
  out.U64(s.cycles);
  out.U64(s.instructions);
  out.U64(s.ff_passes);
  SaveTrap(out, s.last_trap);
  for (std::uint64_t count : s.trap_counts) out.U64(count);
  out.Bytes(sram_.get(), kSramSize);
  out.End(section);

  const std::size_t engine = out.Begin("engine");
  out.U64(synced_cycles_);
  out.Bool(fiq_may_end_);
  out.Bool(in_fiq_);
  out.U64(fiq_start_cycles_);
  out.U64(fiq_start_time_);
  out.U64(stats_.fiq_count);
  out.U64(stats_.fiq_cycles_total);
  out.U64(stats_.fiq_cycles_max);
  out.U64(peripheral_accesses_);
  out.Bool(first_instruction_.has_value());
  out.U32(first_instruction_.value_or(0));
  for (const ExceptionRecord &e : exception_ring_) {
    out.U8(static_cast<std::uint8_t>(e.exception));
    out.U32(e.address);
    out.U64(e.when);
  }
  out.U64(exception_count_);
  out.Bool(first_fault_.has_value());
  if (first_fault_) {
    const FaultRecord &f = *first_fault_;
    out.U8(static_cast<std::uint8_t>(f.kind));
    for (std::uint32_t w : {f.address, f.pc, f.lr, f.sp, f.cpsr}) out.U32(w);
    out.U8(f.write ? (*f.write ? 2 : 1) : 0);
    out.U32(f.width);
    out.U64(f.when);
  }
  out.Bool(refused_write_);
  out.U32(refused_width_);
  out.End(engine);
  const std::size_t board = out.Begin("board");
  board_.SaveState(out);
  out.End(board);
}

bool EmuEngine::RestoreState(sim::StateReader &in) {
  // Read whole before anything changes: a damaged core or engine section leaves all as it is.
  sim::StateReader c = in.Section("core");
  core::Arm7tdmi::State s{};
  RestoreWords(c, s.r, 16);
  for (std::uint8_t *flag : {&s.n, &s.z, &s.c, &s.v}) *flag = c.U8();
  s.pc = c.U32();
  s.control = c.U32();
  RestoreWords(c, s.bank_r13, 6);
  RestoreWords(c, s.bank_r14, 6);
  RestoreWords(c, s.spsr, 6);
  RestoreWords(c, s.user_r8_12, 5);
  RestoreWords(c, s.fiq_r8_12, 5);
  RestoreWords(c, s.lowest_sp, 6);
  s.cycles = c.U64();
  s.instructions = c.U64();
  s.ff_passes = c.U64();
  s.last_trap = RestoreTrap(c);
  for (std::uint64_t &count : s.trap_counts) count = c.U64();
  std::vector<std::uint8_t> sram(kSramSize);
  c.Bytes(sram.data(), sram.size());
  if (!core::HasMode(s.control)) c.Fail();
  in.Finish(c);

  sim::StateReader e = in.Section("engine");
  const std::uint64_t synced = e.U64();
  const bool fiq_may_end = e.Bool();
  const bool in_fiq = e.Bool();
  const std::uint64_t fiq_start_cycles = e.U64();
  const sim::Ticks fiq_start_time = e.U64();
  EmuStats stats = stats_;
  stats.fiq_count = e.U64();
  stats.fiq_cycles_total = e.U64();
  stats.fiq_cycles_max = e.U64();
  const std::uint64_t peripheral_accesses = e.U64();
  const bool has_first = e.Bool();
  const std::uint32_t first = e.U32();
  ExceptionRecord ring[kExceptionsKept] = {};
  for (ExceptionRecord &r : ring) {
    const std::uint8_t kind = e.U8();
    if (kind > static_cast<std::uint8_t>(Exception::kFiq)) e.Fail();
    r.exception =
        static_cast<Exception>(kind > static_cast<std::uint8_t>(Exception::kFiq) ? 0 : kind);
    r.address = e.U32();
    r.when = e.U64();
  }
  const std::uint64_t exception_count = e.U64();
  std::optional<FaultRecord> fault;
  if (e.Bool()) {
    FaultRecord f;
    const std::uint8_t kind = e.U8();
    if (kind > static_cast<std::uint8_t>(FaultKind::kDataAbort)) e.Fail();
    f.kind =
        static_cast<FaultKind>(kind > static_cast<std::uint8_t>(FaultKind::kDataAbort) ? 0 : kind);
    for (std::uint32_t *w : {&f.address, &f.pc, &f.lr, &f.sp, &f.cpsr}) *w = e.U32();
    const std::uint8_t write = e.U8();
    if (write != 0) f.write = write == 2;
    f.width = e.U32();
    f.when = e.U64();
    fault = f;
  }
  const bool refused_write = e.Bool();
  const unsigned refused_width = e.U32();
  in.Finish(e);
  sim::StateReader board = in.Section("board");
  // The machine is the whole of `in`: anything after it is not a state this engine wrote.
  if (!in.ok() || !in.at_end() || !board_.RestoreState(board)) {
    in.Fail();
    return false;
  }

  core_.set_state(s);
  std::memcpy(sram_.get(), sram.data(), kSramSize);
  core_.HostMemoryChanged(sram_.get(), kSramSize);
  synced_cycles_ = synced;
  fiq_may_end_ = fiq_may_end;
  in_fiq_ = in_fiq;
  fiq_start_cycles_ = fiq_start_cycles;
  fiq_start_time_ = fiq_start_time;
  stats_ = stats;
  peripheral_accesses_ = peripheral_accesses;
  first_instruction_ = has_first ? std::optional<std::uint32_t>(first) : std::nullopt;
  std::copy(std::begin(ring), std::end(ring), exception_ring_);
  exception_count_ = exception_count;
  first_fault_ = fault;
  refused_write_ = refused_write;
  refused_width_ = refused_width;
  debug_stop_.reset();
  RefreshStats();
  return true;
}

std::uint32_t EmuEngine::Register(unsigned n) const { return core_.reg(n); }

void EmuEngine::SetRegister(unsigned n, std::uint32_t value) {
  if (n == kPc) {
    core_.set_pc(value & ~1u);
  } else {
    core_.set_reg(n, value);
  }
}

std::uint32_t EmuEngine::Cpsr() const { return core_.cpsr(); }
std::uint32_t EmuEngine::Spsr() const { return core_.spsr(); }

// Where the host holds `size` bytes at `address` (the flash copy, SRAM), or nullptr.
std::uint8_t *EmuEngine::Backing(std::uint32_t address, std::uint32_t size) const {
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

std::uint32_t EmuEngine::ReadWord(std::uint32_t address) const {
  std::uint32_t value = 0;
  if (const std::uint8_t *bytes = Backing(address, 4)) std::memcpy(&value, bytes, 4);
  return value;
}

std::vector<std::uint8_t> EmuEngine::ReadBytes(std::uint32_t address, std::uint32_t size) const {
  std::vector<std::uint8_t> bytes(size);
  if (const std::uint8_t *from = Backing(address, size)) std::memcpy(bytes.data(), from, size);
  return bytes;
}

void EmuEngine::WriteBytes(std::uint32_t address, const std::vector<std::uint8_t> &bytes) {
  // Only SRAM: the flash copy follows the board's array.
  if (address - kSramBase < kSramSize && bytes.size() <= kSramBase + kSramSize - address) {
    std::uint8_t *to = sram_.get() + (address - kSramBase);
    std::memcpy(to, bytes.data(), bytes.size());
    core_.HostMemoryChanged(to, static_cast<std::uint32_t>(bytes.size()));
  }
}

}  // namespace corvane::emu
