#include "emu/core/arm7tdmi.h"

#include <algorithm>
#include <cstring>

namespace corvane::emu::core {

namespace {

constexpr std::uint32_t kFlagMask = 0xF0000000u;
constexpr std::uint32_t kControlMask = 0xFFu;

}  // namespace

const char *TrapName(Trap trap) {
  switch (trap) {
    case Trap::kReset:
      return "reset";
    case Trap::kUndefined:
      return "undefined instruction";
    case Trap::kSoftwareInterrupt:
      return "software interrupt";
    case Trap::kPrefetchAbort:
      return "prefetch abort";
    case Trap::kDataAbort:
      return "data abort";
    case Trap::kIrq:
      return "IRQ";
    case Trap::kFiq:
      return "FIQ";
  }
  return "?";
}

Arm7tdmi::Arm7tdmi(CoreBus &bus) : bus_(bus) { Reset(); }

void Arm7tdmi::MapMemory(std::uint32_t base, std::uint32_t size, std::uint8_t *host,
                         bool writable) {
  HostBlock *block = nullptr;
  for (HostBlock &b : blocks_) {
    if (b.host == host) block = &b;
  }
  if (block == nullptr) {
    blocks_.push_back({host, size, std::make_unique<Decoded[]>(size / 4 + 1),
                       std::make_unique<Decoded[]>(size / 2 + 1)});
    block = &blocks_.back();
  }
  // blocks_ may have moved: repoint every page at its block.
  for (std::uint32_t offset = 0; offset < size; offset += kPageSize) {
    Page &page = pages_[(base + offset) >> kPageBits];
    page.host = host + offset;
    page.writable = writable;
    page.block_offset = offset;
    page.block_size = block->size;
  }
  for (Page &page : pages_) {
    if (page.host == nullptr) continue;
    for (HostBlock &b : blocks_) {
      if (page.host >= b.host && page.host < b.host + b.size) {
        page.arm = b.arm.get();
        page.thumb = b.thumb.get();
      }
    }
  }
  for (unsigned i = 0; i < kPages; ++i) {
    const Page &page = pages_[i];
    page_arm_[i] = page.host != nullptr ? page.arm + page.block_offset / 4 : nullptr;
    page_thumb_[i] = page.host != nullptr ? page.thumb + page.block_offset / 2 : nullptr;
    RefreshDirectPages(i);
  }
  DropBlocks();
}

// Loads and stores take a host page directly only when nothing is charged for it: the rest
// go through LoadSlow and StoreSlow.
void Arm7tdmi::RefreshDirectPages(unsigned i) {
  const Page &page = pages_[i];
  const bool direct = page.host != nullptr && page.cost.free();
  read_host_[i] = direct ? page.host : nullptr;
  write_host_[i] = direct && page.writable && !page.has_code ? page.host : nullptr;
}

void Arm7tdmi::SetAccessCost(std::uint32_t base, std::uint32_t size, AccessCost cost) {
  for (std::uint32_t at = base & ~(kPageSize - 1); at < base + size && at < kMappedLimit;
       at += kPageSize) {
    pages_[at >> kPageBits].cost = cost;
    RefreshDirectPages(at >> kPageBits);
  }
  set_upper_access_cost(upper_cost_);
}

void Arm7tdmi::set_upper_access_cost(AccessCost cost) {
  upper_cost_ = cost;
  max_access_wait_ = std::max(cost.narrow, cost.word);
  for (const Page &page : pages_) {
    max_access_wait_ =
        std::max({max_access_wait_, unsigned{page.cost.narrow}, unsigned{page.cost.word}});
  }
  charges_waits_ = max_access_wait_ != 0;
  DropDecoded();  // fetches are charged as the code is decoded
}

void Arm7tdmi::set_loop_hook(LoopHook *hook) {
  loop_hook_ = hook;
  DropDecoded();
}

void Arm7tdmi::DropDecoded() {
  for (HostBlock &b : blocks_) {
    for (std::uint32_t i = 0; i <= b.size / 2; ++i) b.thumb[i].handler = nullptr;
    for (std::uint32_t i = 0; i <= b.size / 4; ++i) b.arm[i].handler = nullptr;
  }
  DropBlocks();
}

void Arm7tdmi::HostMemoryChanged(const std::uint8_t *host, std::uint32_t size) {
  for (HostBlock &b : blocks_) {
    if (host < b.host || host >= b.host + b.size) continue;
    const auto begin = static_cast<std::uint32_t>(host - b.host);
    const std::uint32_t first = begin >= 4 ? begin - 4 : 0;  // a loop head decoded before it
    const std::uint32_t end = std::min(begin + size, b.size);
    // Only the handler goes: an instruction in hand may still read its own entry.
    for (std::uint32_t a = first & ~1u; a < end; a += 2) b.thumb[a / 2].handler = nullptr;
    for (std::uint32_t a = first & ~3u; a < end; a += 4) b.arm[a / 4].handler = nullptr;
  }
  DropBlocks();
}

void Arm7tdmi::Reset() {
  std::fill(std::begin(r_), std::end(r_), 0u);
  n_ = z_ = c_ = v_ = 0;
  control_ = static_cast<std::uint32_t>(Mode::kSupervisor) | kCpsrIrqMask | kCpsrFiqMask;
  pc_ = next_pc_ = 0;
}

Arm7tdmi::State Arm7tdmi::state() const {
  State s{};
  std::copy(std::begin(r_), std::end(r_), s.r);
  s.n = n_;
  s.z = z_;
  s.c = c_;
  s.v = v_;
  s.pc = pc_;
  s.control = control_;
  std::copy(std::begin(bank_r13_), std::end(bank_r13_), s.bank_r13);
  std::copy(std::begin(bank_r14_), std::end(bank_r14_), s.bank_r14);
  std::copy(std::begin(spsr_), std::end(spsr_), s.spsr);
  std::copy(std::begin(user_r8_12_), std::end(user_r8_12_), s.user_r8_12);
  std::copy(std::begin(fiq_r8_12_), std::end(fiq_r8_12_), s.fiq_r8_12);
  std::copy(std::begin(lowest_sp_), std::end(lowest_sp_), s.lowest_sp);
  s.cycles = cycles_;
  s.instructions = instructions_;
  s.ff_passes = ff_passes_;
  s.last_trap = last_trap_;
  std::copy(std::begin(trap_counts_), std::end(trap_counts_), s.trap_counts);
  return s;
}

void Arm7tdmi::set_state(const State &s) {
  std::copy(std::begin(s.r), std::end(s.r), r_);
  n_ = s.n & 1;
  z_ = s.z & 1;
  c_ = s.c & 1;
  v_ = s.v & 1;
  control_ = s.control & 0xFF;
  pc_ = next_pc_ = s.pc & (thumb() ? ~1u : ~3u);
  std::copy(std::begin(s.bank_r13), std::end(s.bank_r13), bank_r13_);
  std::copy(std::begin(s.bank_r14), std::end(s.bank_r14), bank_r14_);
  std::copy(std::begin(s.spsr), std::end(s.spsr), spsr_);
  std::copy(std::begin(s.user_r8_12), std::end(s.user_r8_12), user_r8_12_);
  std::copy(std::begin(s.fiq_r8_12), std::end(s.fiq_r8_12), fiq_r8_12_);
  std::copy(std::begin(s.lowest_sp), std::end(s.lowest_sp), lowest_sp_);
  cycles_ = s.cycles;
  instructions_ = s.instructions;
  ff_passes_ = s.ff_passes;
  last_trap_ = s.last_trap;
  std::copy(std::begin(s.trap_counts), std::end(s.trap_counts), trap_counts_);
  aborted_ = false;
  stop_requested_ = false;
  trap_pending_ = trap_hit_ = watch_hit_ = false;
  RequestBoundary();
}

unsigned Arm7tdmi::BankOf(Mode mode) {
  switch (mode) {
    case Mode::kFiq:
      return 1;
    case Mode::kIrq:
      return 2;
    case Mode::kSupervisor:
      return 3;
    case Mode::kAbort:
      return 4;
    case Mode::kUndefined:
      return 5;
    default:
      return 0;
  }
}

void Arm7tdmi::SwitchMode(std::uint32_t new_mode) {
  const unsigned from = BankOf(mode());
  const unsigned to = BankOf(static_cast<Mode>(new_mode));
  control_ = (control_ & ~kCpsrModeMask) | (new_mode & kCpsrModeMask);
  if (from == to) return;
  bank_r13_[from] = r_[13];
  bank_r14_[from] = r_[14];
  if (from == 1) {
    std::copy(r_ + 8, r_ + 13, fiq_r8_12_);
    std::copy(user_r8_12_, user_r8_12_ + 5, r_ + 8);
  }
  if (to == 1) {
    std::copy(r_ + 8, r_ + 13, user_r8_12_);
    std::copy(fiq_r8_12_, fiq_r8_12_ + 5, r_ + 8);
  }
  r_[13] = bank_r13_[to];
  r_[14] = bank_r14_[to];
}

void Arm7tdmi::set_reg(unsigned n, std::uint32_t value) {
  if ((n & 15) == 15) {
    set_pc(value);
  } else {
    r_[n & 15] = value;
  }
}

void Arm7tdmi::set_thumb(bool thumb) {
  control_ = thumb ? control_ | kCpsrThumb : control_ & ~kCpsrThumb;
}

std::uint32_t Arm7tdmi::cpsr() const {
  return (std::uint32_t{n_} << 31) | (std::uint32_t{z_} << 30) | (std::uint32_t{c_} << 29) |
         (std::uint32_t{v_} << 28) | control_;
}

void Arm7tdmi::set_cpsr(std::uint32_t value) {
  n_ = (value >> 31) & 1;
  z_ = (value >> 30) & 1;
  c_ = (value >> 29) & 1;
  v_ = (value >> 28) & 1;
  SwitchMode(value & kCpsrModeMask);
  control_ = value & kControlMask;
}

std::uint32_t Arm7tdmi::spsr() const {
  const unsigned bank = BankOf(mode());
  return bank == 0 ? 0 : spsr_[bank];
}

void Arm7tdmi::set_spsr(std::uint32_t value) {
  const unsigned bank = BankOf(mode());
  if (bank != 0) spsr_[bank] = value;
}

std::uint32_t Arm7tdmi::banked_reg(Mode m, unsigned n) const {
  const unsigned bank = BankOf(m);
  const unsigned current = BankOf(mode());
  if (n < 8 || n == 15) return reg(n);
  if (n >= 13) {
    if (bank == current) return r_[n];
    return n == 13 ? bank_r13_[bank] : bank_r14_[bank];
  }
  const bool want_fiq = bank == 1, in_fiq = current == 1;
  if (want_fiq == in_fiq) return r_[n];
  return want_fiq ? fiq_r8_12_[n - 8] : user_r8_12_[n - 8];
}

std::uint32_t Arm7tdmi::UserReg(unsigned n) const { return banked_reg(Mode::kUser, n); }

void Arm7tdmi::SetUserReg(unsigned n, std::uint32_t value) {
  const unsigned current = BankOf(mode());
  if (n < 8 || current == 0 || (n < 13 && current != 1)) {
    r_[n] = value;
  } else if (n < 13) {
    user_r8_12_[n - 8] = value;
  } else if (n == 13) {
    bank_r13_[0] = value;
  } else {
    bank_r14_[0] = value;
  }
}

void Arm7tdmi::BranchExchange(std::uint32_t target) {
  set_thumb((target & 1) != 0);
  next_pc_ = target & ((target & 1) ? ~1u : ~3u);
}

void Arm7tdmi::WriteCpsrFromInstruction(std::uint32_t value, std::uint32_t mask) {
  if (mode() == Mode::kUser) mask &= kFlagMask;
  mask &= kFlagMask | (kControlMask & ~kCpsrThumb);  // MSR does not change the state
  const std::uint32_t old = cpsr();
  const std::uint32_t updated = (old & ~mask) | (value & mask);
  set_cpsr(updated);
  if (((old ^ updated) & kControlMask) != 0) {
    RequestBoundary();
    bus_.CpsrChanged(old);
  }
}

bool Arm7tdmi::ReturnFromException() {
  const unsigned bank = BankOf(mode());
  if (bank == 0) return false;  // User and System mode have no SPSR
  const std::uint32_t old = cpsr();
  set_cpsr(spsr_[bank]);
  RequestBoundary();
  bus_.CpsrChanged(old);
  return true;
}

// --- memory ---

bool Arm7tdmi::BusRead(std::uint32_t address, unsigned width, std::uint32_t &value) {
  return bus_.Read(address, width, value);
}

void Arm7tdmi::Invalidate(const Page &page, std::uint32_t offset, unsigned width) {
  // Entries that decoded these bytes: the instruction itself and a loop head up to two
  // half-words before it (its pattern spans three).
  const std::uint32_t at = page.block_offset + offset;
  const std::uint32_t first = at >= 4 ? at - 4 : 0;
  for (std::uint32_t a = first & ~1u; a < at + width; a += 2) page.thumb[a / 2].handler = nullptr;
  for (std::uint32_t a = first & ~3u; a < at + width; a += 4) page.arm[a / 4].handler = nullptr;
}

// The guest is little-endian as the host is, so the low `width` bytes of a word are the
// access's bytes in memory. A region's wait states are charged once the access is made, so
// that the bus sees it at the cycle at which its instruction began.
std::uint32_t Arm7tdmi::LoadSlow(std::uint32_t address, unsigned width) {
  if (debug_) CheckWatch(address, width, Access::kRead);
  std::uint32_t value = 0;
  const Page *page = address < kMappedLimit ? &pages_[address >> kPageBits] : nullptr;
  if (page != nullptr && page->host != nullptr) {
    std::memcpy(&value, page->host + (address & (kPageSize - 1)), width);
  } else {
    value = LoadFromBus(address, width);
  }
  ChargeAccess(address, width);
  return value;
}

void Arm7tdmi::StoreSlow(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (debug_) CheckWatch(address, width, Access::kWrite);
  const Page *page = address < kMappedLimit ? &pages_[address >> kPageBits] : nullptr;
  if (page != nullptr && page->host != nullptr && page->writable) {
    std::memcpy(page->host + (address & (kPageSize - 1)), &value, width);
    if (page->has_code) Invalidate(*page, address & (kPageSize - 1), width);
  } else {
    StoreToBus(address, value, width);
  }
  ChargeAccess(address, width);
}

bool Arm7tdmi::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  value = 0;
  if (address < kMappedLimit) {
    const Page &page = pages_[address >> kPageBits];
    if (page.host != nullptr && (address & (kPageSize - 1)) + width <= kPageSize) {
      std::memcpy(&value, page.host + (address & (kPageSize - 1)), width);
      return true;
    }
  }
  return BusRead(address, width, value);
}

// --- fetch and decode ---

inline const Decoded *Arm7tdmi::Fetch(std::uint32_t address, bool thumb) {
  if (address < kMappedLimit) {
    const unsigned index = address >> kPageBits;
    const std::uint32_t offset = address & (kPageSize - 1);
    const Decoded *base = thumb ? page_thumb_[index] : page_arm_[index];
    if (base != nullptr) {
      const Decoded *d = thumb ? base + offset / 2 : base + offset / 4;
      if (d->handler != nullptr) return d;
    }
  }
  return FetchSlow(address, thumb);
}

const Decoded *Arm7tdmi::FetchSlow(std::uint32_t address, bool thumb) {
  if (address >= kMappedLimit) return nullptr;
  Page &page = pages_[address >> kPageBits];
  if (page.host == nullptr) return nullptr;  // only host memory is executable
  // An entry near the page's end reads into the next page too (a loop's pattern). Stores
  // into either now take the path that drops decoded entries.
  const std::uint32_t index = address >> kPageBits;
  page.has_code = true;
  write_host_[index] = nullptr;
  if (index + 1 < kPages) {
    pages_[index + 1].has_code = true;
    write_host_[index + 1] = nullptr;
  }
  const std::uint32_t at = page.block_offset + (address & (kPageSize - 1));
  Decoded &d = thumb ? page.thumb[at / 2] : page.arm[at / 4];
  if (d.handler == nullptr) {
    const std::uint8_t *code = page.host + (address & (kPageSize - 1));
    const std::uint32_t room = page.block_size - at;
    std::uint32_t op = 0;
    std::memcpy(&op, code, thumb ? 2 : 4);
    DecodeInto(d, address, op, thumb, code, room, page.cost);
  }
  return &d;
}

namespace {
unsigned LoopHeadHandler(Arm7tdmi &c, const Decoded &d) { return c.RunLoopHead(d); }
}  // namespace

void Arm7tdmi::DecodeInto(Decoded &d, std::uint32_t address, std::uint32_t op, bool thumb,
                          const std::uint8_t *code, std::uint32_t room, AccessCost cost) {
  d = Decoded{};
  if (!thumb) {
    DecodeArmInstruction(op, cost, d);
    return;
  }
  DecodeThumbInstruction(static_cast<std::uint16_t>(op), cost, d);
  if (loop_hook_ == nullptr) return;
  std::uint16_t halves[kLoopHalves] = {};
  const unsigned count = std::min<std::uint32_t>(kLoopHalves, room / 2);
  std::memcpy(halves, code, 2 * count);
  unsigned tag = 0;
  if (count == 0 || !loop_hook_->IsLoopHead(*this, address, halves, count, tag)) return;
  // The head runs the hook first, then its own handler, which reads only the low 16 bits: the
  // handler's index (of the few that heads have) and the hook's tag go above them.
  auto own = std::find(loop_handlers_.begin(), loop_handlers_.end(), d.handler);
  if (own == loop_handlers_.end()) {
    if (loop_handlers_.size() == kLoopHandlers) return;
    own = loop_handlers_.insert(own, d.handler);
  }
  if (tag >= kLoopTags) return;
  d.op |= static_cast<std::uint32_t>(own - loop_handlers_.begin()) << 16 | tag << 20;
  d.handler = LoopHeadHandler;
  d.flags |= kLoopHead;
}

unsigned Arm7tdmi::RunLoopHead(const Decoded &d) {
  if (fast_forward_) loop_hook_->AtLoopHead(*this, d.op >> 20);
  return loop_handlers_[(d.op >> 16) & (kLoopHandlers - 1)](*this, d);
}

// --- straight-line Thumb blocks ---

namespace {
constexpr unsigned kMaxBlockOps = 32;
// Blocks run one into the next at most this many times before the run loop looks again
// (which bounds the depth where the handlers' tail calls are not made into jumps).
constexpr unsigned kBlockChainBudget = 32;
// Room for the ops of every block, reserved once so that they never move; more than the
// image's code needs.
constexpr std::size_t kBlockOpRoom = 1u << 15;
}  // namespace

bool Arm7tdmi::ReadOnlyWord(std::uint32_t address, std::uint32_t &value) const {
  if (address >= kMappedLimit || (address & 3) != 0) return false;
  const Page &page = pages_[address >> kPageBits];
  if (page.host == nullptr || page.writable) return false;
  std::memcpy(&value, page.host + (address & (kPageSize - 1)), 4);
  return true;
}

// Code changed (or the map did): forget every block. The ops stay allocated until the next
// build, so that a block running now (its code changed by a bus access inside it) finishes
// its op; the limit makes it leave there.
void Arm7tdmi::DropBlocks() {
  ForgetBlocks();
  RequestBoundary();
}

void Arm7tdmi::ForgetBlocks() {
  for (auto &index : block_index_) {
    if (index) std::fill(index.get(), index.get() + kPageSize / 2, 0u);
  }
  blocks_dropped_ = true;
}

std::uint32_t Arm7tdmi::FindThumbBlock(std::uint32_t address) {
  std::unique_ptr<std::uint32_t[]> &index = block_index_[address >> kPageBits];
  if (!index) index = std::make_unique<std::uint32_t[]>(kPageSize / 2);
  std::uint32_t &entry = index[(address & (kPageSize - 1)) / 2];
  if (entry == 0) entry = BuildThumbBlock(address);
  return entry;
}

// The instructions from `address` up to the first that may go elsewhere (a taken
// conditional branch leaves from inside), stopping before a busy-wait's head (its handler
// skips passes up to the limit) and before anything not in read-only memory.
std::uint32_t Arm7tdmi::BuildThumbBlock(std::uint32_t address) {
  if (block_ops_.capacity() < kBlockOpRoom) block_ops_.reserve(kBlockOpRoom);
  if (block_ops_.size() + kMaxBlockOps + 1 > block_ops_.capacity()) {
    ForgetBlocks();  // full: none is running while one is built, and this one comes first anew
  }
  if (blocks_dropped_) {
    thumb_blocks_.clear();
    block_ops_.clear();
    blocks_dropped_ = false;
  }
  ThumbBlock block;
  block.first_op = static_cast<std::uint32_t>(block_ops_.size());
  unsigned count = 0, worst = 0;
  std::uint32_t at = address;
  bool ended = false;
  while (count < kMaxBlockOps && !ended) {
    std::uint32_t half = 0;
    if (!ReadOnlyWord(at & ~3u, half)) break;
    const Decoded *d = FetchSlow(at, true);
    if (d == nullptr || (d->flags & (kLoopHead | kSelfBranch)) != 0) break;
    const auto op = static_cast<std::uint16_t>(half >> (8 * (at & 2)));
    BlockOp block_op;
    unsigned op_worst = 0;
    ended = MakeThumbBlockOp(*this, op, at, *d, block_op, op_worst);
    // Its data accesses may each cost up to the dearest region's wait states.
    op_worst += DecodeThumb(op).accesses * max_access_wait_;
    ++count;
    // A compare and the conditional branch behind it run as one op (no boundary can fall
    // between them inside a block).
    // So do a literal load and a load through the register it loaded.
    std::uint32_t next_word = 0;
    if (!ended && count < kMaxBlockOps && ReadOnlyWord((at + 2) & ~3u, next_word)) {
      const auto next = static_cast<std::uint16_t>(next_word >> (8 * ((at + 2) & 2)));
      const Decoded *next_decoded = FetchSlow(at + 2, true);
      if (next_decoded != nullptr &&
          (FuseThumbCompareBranch(op, block_op, next, *next_decoded, at + 2, op_worst) ||
           FuseThumbLiteralLoad(*this, op, block_op, next, *next_decoded, op_worst))) {
        op_worst += DecodeThumb(next).accesses * max_access_wait_;
        ++count;
        at += 2;
      }
    }
    block_op.done = static_cast<std::uint16_t>(count);
    worst += op_worst;
    block_ops_.push_back(block_op);
    at += 2;
  }
  if (count == 0) return kNoBlock;
  if (!ended) block_ops_.push_back(EndOfBlockOp(at, count));
  block.worst_cycles = static_cast<std::uint16_t>(worst);
  thumb_blocks_.push_back(block);
  return static_cast<std::uint32_t>(thumb_blocks_.size()) + 1;
}

// --- exceptions ---

unsigned Arm7tdmi::EnterException(Trap trap, Mode mode, std::uint32_t vector, std::uint32_t lr,
                                  std::uint32_t address, std::uint32_t fault_address) {
  const std::uint32_t old = cpsr();
  SwitchMode(static_cast<std::uint32_t>(mode));
  spsr_[BankOf(mode)] = old;
  r_[14] = lr;
  control_ &= ~kCpsrThumb;
  control_ |= kCpsrIrqMask;
  if (trap == Trap::kFiq || trap == Trap::kReset) control_ |= kCpsrFiqMask;
  pc_ = next_pc_ = vector;
  last_trap_ = {trap, address, fault_address, vector, lr, r_[13], old, cycles_};
  ++trap_counts_[static_cast<unsigned>(trap)];
  trap_pending_ = true;
  if (stop_on_exception_) trap_hit_ = true;
  RequestBoundary();
  return EntryCycles(vector, Cost::kExceptionEntry);
}

// The bus hears of an exception once its cycles (the instruction's and the entry's) count.
void Arm7tdmi::NotifyTrap() {
  trap_pending_ = false;
  last_trap_.cycle = cycles_;
  if (trace_ != nullptr) trace_->Entered(last_trap_.trap, last_trap_.address, pc_, cycles_);
  bus_.TrapTaken(last_trap_);
}

bool Arm7tdmi::TakeFiq() {
  if (fiq_masked()) return false;
  cycles_ += EnterException(Trap::kFiq, Mode::kFiq, 0x1C, pc_ + 4, pc_, 0);
  NotifyTrap();
  return true;
}

unsigned Arm7tdmi::UndefinedTrap() {
  EnterException(Trap::kUndefined, Mode::kUndefined, 0x04, insn_address_ + (thumb() ? 2 : 4),
                 insn_address_, 0);
  return EntryCycles(0x04, Cost::kUndefinedTrap);
}

unsigned Arm7tdmi::SoftwareInterrupt() {
  const std::uint32_t next = insn_address_ + (thumb() ? 2 : 4);
  EnterException(Trap::kSoftwareInterrupt, Mode::kSupervisor, 0x08, next, insn_address_, 0);
  return EntryCycles(0x08, Cost::kSoftwareInterrupt);  // the SWI's own 2S + 1N is the entry
}

unsigned Arm7tdmi::FinishAbort() {
  aborted_ = false;
  return EnterException(Trap::kDataAbort, Mode::kAbort, 0x10, insn_address_ + 8, insn_address_,
                        abort_address_);
}

// --- busy-wait passes ---

std::uint64_t Arm7tdmi::SkippablePasses(std::uint64_t pass_cycles) const {
  if (!fast_forward_ || limit_ <= cycles_ + 1) return 0;
  return (limit_ - cycles_ - 1) / pass_cycles;
}

void Arm7tdmi::CountSkipped(std::uint64_t passes, std::uint64_t pass_cycles,
                            unsigned instructions) {
  cycles_ += passes * pass_cycles;
  instructions_ += passes * instructions;
  ff_passes_ += passes;
  ff_instructions_ += passes * instructions;
}

void Arm7tdmi::WatchStack() {
  std::uint32_t &lowest = lowest_sp_[BankOf(mode())];
  if (lowest == 0 || r_[13] < lowest) lowest = r_[13];
}

// --- the run loop ---

Stop Arm7tdmi::Run() {
  trap_hit_ = watch_hit_ = false;
  if (debug_) return Execute<true>();
  return trace_ != nullptr ? RunFast<true>() : RunFast<false>();
}

// The loop without debug checks. The pc stays in a register from one instruction to the
// next: a handler that goes elsewhere says so through next_pc_, and the common case (on to
// the next instruction) does not wait for that store. kTrace: the copy that tells the trace
// sink of each block and instruction, and runs each block alone.
template <bool kTrace>
Stop Arm7tdmi::RunFast() {
  std::uint32_t pc = pc_;
  // Instructions executed since the count was last brought up to date (at every exit).
  std::uint64_t executed = 0;
  // The page of the last fetch and its decoded entries for the state then, in registers:
  // the key is the page number with the T bit above it, so one compare checks both.
  std::uint32_t page_key = ~0u;
  const Decoded *base = nullptr;
  for (;;) {
    if (cycles_ >= limit_) {
      pc_ = pc;
      instructions_ += executed;
      executed = 0;
      if (stop_requested_) {
        stop_requested_ = false;
        return {StopReason::kRequested, pc_};
      }
      if (!bus_.Boundary()) return {StopReason::kLimit, pc_};
      if (stop_requested_) {
        stop_requested_ = false;
        return {StopReason::kRequested, pc_};
      }
      if (debug_) return Execute<true>();
      if ((trace_ != nullptr) != kTrace)
        return trace_ != nullptr ? RunFast<true>() : RunFast<false>();
      pc = pc_;
    }
    const std::uint32_t t_bit = control_ & kCpsrThumb;
    if (t_bit != 0 && pc < kMappedLimit) {
      std::uint32_t entry = BlockEntry(pc);
      if (entry == 0) entry = FindThumbBlock(pc);
      if (entry != kNoBlock) {
        const ThumbBlock &block = thumb_blocks_[entry - 2];
        if (cycles_ + block.worst_cycles <= limit_) {
          const BlockOp *first = &block_ops_[block.first_op];
          block_done_ = 0;
          // A budget of one lets no exit go on into the next block.
          chain_budget_ = kTrace ? 1 : kBlockChainBudget;
          first->run(*this, first, cycles_);
          executed += block_done_;
          if constexpr (kTrace) {
            trace_->Ran(pc, static_cast<unsigned>(block_done_), true, block_exit_pc_, cycles_,
                        instructions_ + executed);
          }
          pc = block_exit_pc_;
          if (trap_pending_) {
            pc_ = pc;
            NotifyTrap();
          } else if (!kTrace && block_exit_op_ != nullptr && !blocks_dropped_ &&
                     pc < kMappedLimit) {
            // Link the exit to the block it went to, once that is built (a traced run
            // follows no links).
            const std::uint32_t next_entry = BlockEntry(pc);
            if (next_entry > kNoBlock) {
              const ThumbBlock &linked = thumb_blocks_[next_entry - 2];
              block_exit_op_->link = &block_ops_[linked.first_op];
              block_exit_op_->link_pc = pc;
              block_exit_op_->link_worst_cycles = linked.worst_cycles;
            }
          }
          continue;
        }
      }
    }
    const bool t = t_bit != 0;
    const std::uint32_t key = (pc >> kPageBits) | (t_bit << 26);
    const Decoded *d = nullptr;
    if (key == page_key) {
      d = t ? base + (pc & (kPageSize - 1)) / 2 : base + (pc & (kPageSize - 1)) / 4;
      if (d->handler == nullptr) d = nullptr;
    }
    if (d == nullptr) {
      d = Fetch(pc, t);
      if (d == nullptr) {
        cycles_ += EnterException(Trap::kPrefetchAbort, Mode::kAbort, 0x0C, pc + 4, pc, pc);
        NotifyTrap();
        pc = pc_;
        page_key = ~0u;
        continue;
      }
      page_key = key;
      base = t ? page_thumb_[pc >> kPageBits] : page_arm_[pc >> kPageBits];
    }
    insn_address_ = pc;
    r_[15] = pc + (t ? 4 : 8);
    const std::uint32_t fall_through = pc + (t ? 2 : 4);
    next_pc_ = fall_through;
    unsigned cost = d->not_executed;
    if (t || d->condition == 0xE || ConditionPasses(d->condition)) cost = d->handler(*this, *d);
    ++executed;
    cycles_ += cost;
    if constexpr (kTrace) trace_->Ran(pc, 1, t, next_pc_, cycles_, instructions_ + executed);
    if (__builtin_expect(next_pc_ != fall_through, 0)) {
      pc = next_pc_;
    } else {
      pc = fall_through;
    }
    if (d->flags & kWatchStack) WatchStack();
    if (trap_pending_) {
      pc_ = pc;
      NotifyTrap();
    }
  }
}

template <bool kDebug>
bool Arm7tdmi::StepOne(Stop &stop) {
  const std::uint32_t pc = pc_;
  const bool t = (control_ & kCpsrThumb) != 0;
  const Decoded *d = Fetch(pc, t);
  if (d == nullptr) {
    cycles_ += EnterException(Trap::kPrefetchAbort, Mode::kAbort, 0x0C, pc + 4, pc, pc);
  } else {
    insn_address_ = pc;
    r_[15] = pc + (t ? 4 : 8);
    next_pc_ = pc + (t ? 2 : 4);
    unsigned cost = d->not_executed;
    if (t || d->condition == 0xE || ConditionPasses(d->condition)) cost = d->handler(*this, *d);
    ++instructions_;
    pc_ = next_pc_;
    cycles_ += cost;
    if (d->flags & kWatchStack) WatchStack();
    if (trace_ != nullptr) trace_->Ran(pc, 1, t, pc_, cycles_, instructions_);
  }
  if (trap_pending_) NotifyTrap();
  if constexpr (kDebug) {
    if (watch_hit_) {
      watch_hit_ = false;
      stop = watch_stop_;
      return true;
    }
    if (trap_hit_) {
      trap_hit_ = false;
      stop = {StopReason::kException, pc_, Access::kRead, last_trap_.trap};
      return true;
    }
    if (single_step_) {
      stop = {StopReason::kStep, pc_, Access::kRead, Trap::kReset};
      return true;
    }
  }
  return false;
}

template <bool kDebug>
Stop Arm7tdmi::Execute() {
  Stop stop;
  bool first = true;
  for (;;) {
    if constexpr (kDebug) {
      if (has_stop_address_ && pc_ == stop_address_) return {StopReason::kBreakpoint, pc_};
      if (!first && points_.HasBreakpoint(pc_)) return {StopReason::kBreakpoint, pc_};
      first = false;
    }
    if (cycles_ >= limit_) {
      if (stop_requested_) {
        stop_requested_ = false;
        return {StopReason::kRequested, pc_};
      }
      if (!bus_.Boundary()) return {StopReason::kLimit, pc_};
      if (stop_requested_) {
        stop_requested_ = false;
        return {StopReason::kRequested, pc_};
      }
      if constexpr (kDebug) {
        if (trap_hit_) {  // the boundary took the FIQ
          trap_hit_ = false;
          return {StopReason::kException, pc_, Access::kRead, last_trap_.trap};
        }
        if (has_stop_address_ && pc_ == stop_address_) return {StopReason::kBreakpoint, pc_};
      }
    }
    if (StepOne<kDebug>(stop)) return stop;
  }
}

// --- debugging ---

void Arm7tdmi::UpdateDebug() {
  debug_ = single_step_ || stop_on_exception_ || has_stop_address_ || points_.has_breakpoints() ||
           points_.has_watchpoints();
  trap_hit_ = false;
  // A running loop without checks leaves at its next boundary.
  if (debug_) RequestBoundary();
}

void Arm7tdmi::AddBreakpoint(std::uint32_t address) {
  points_.AddBreakpoint(address);
  UpdateDebug();
}

void Arm7tdmi::RemoveBreakpoint(std::uint32_t address) {
  points_.RemoveBreakpoint(address);
  UpdateDebug();
}

void Arm7tdmi::AddWatchpoint(std::uint32_t address, std::uint32_t size, Access access) {
  points_.AddWatchpoint(address, size, static_cast<unsigned>(access));
  UpdateDebug();
}

void Arm7tdmi::RemoveWatchpoint(std::uint32_t address, std::uint32_t size, Access access) {
  points_.RemoveWatchpoint(address, size, static_cast<unsigned>(access));
  UpdateDebug();
}

void Arm7tdmi::ClearDebug() {
  points_.Clear();
  single_step_ = stop_on_exception_ = has_stop_address_ = false;
  UpdateDebug();
}

void Arm7tdmi::CheckWatch(std::uint32_t address, unsigned width, Access access) {
  if (watch_hit_) return;  // the first hit of the instruction is the one reported
  if (points_.Watched(address, width, static_cast<unsigned>(access))) {
    watch_hit_ = true;
    watch_stop_ = {StopReason::kWatchpoint, address, access, Trap::kReset};
  }
}

template Stop Arm7tdmi::Execute<true>();

}  // namespace corvane::emu::core
