// An interpreter of the ARM7TDMI: ARMv4T, ARM and Thumb, as that core implements it.
//
// Registers live in a plain array (r0..r15 of the current mode) with the banked copies
// swapped in and out on a mode change; the flags N, Z, C and V are kept apart, one byte each,
// and the CPSR is assembled when it is read. Instructions are decoded once per address of
// host-backed memory into a handler and its cost (emu/core/arm7tdmi_timing.h, the one timing
// model); a store into writable memory drops the decoded entries that it overwrites, so code
// may run from SRAM.
//
// Memory: the first megabyte is mapped in 4 KB pages, each either host memory (read-only or
// writable, directly indexed) or left to the CoreBus, which also gets every access above it.
// The bus sees each of its accesses at the cycle at which its instruction began (cycles()).
// Each region may add wait states to its accesses (SetAccessCost): a fetch's are part of the
// instruction's decoded cost, a data access's are charged on the bus path once it is made
// (LoadSlow, StoreSlow, which every access to a region that costs anything takes).
//
// Time: cycles() counts core cycles; Run() executes until cycles() reaches the limit set
// with set_limit() (checked at instruction boundaries) or a stop is asked for. When the
// limit is reached the bus's Boundary() is asked what happens next; it may take the FIQ,
// move the limit or end the run.
//
// ARMv4T as the ARM7TDMI does it: a load into pc does not change state (only BX does);
// MUL and the long multiplies set N and Z and leave C and V as they were (the core's C is
// "meaningless"); an unaligned LDR rotates the aligned word, LDRH at an odd address rotates
// the aligned halfword, LDRSH there loads the signed byte; STR and STRH align down; STM with
// the base in the list stores its original value when it is the first register and the
// written-back value otherwise; an empty register list moves pc and steps the base by 64;
// aborts follow the base-updated model (the write-back happens, the loaded register does
// not change). Every encoding that is not ARMv4T, and every coprocessor instruction, takes
// the undefined trap.
//
// Thumb code in read-only memory runs in straight-line blocks of ops (thumb_blocks.cpp),
// entered only when their worst-case cycles end before the limit, so that the limit is
// checked once a block; everything else, and every run with a debug hook set, goes
// instruction by instruction.
//
// Debugging: breakpoints (checked at fetch), watchpoints (address ranges checked at the
// bus), single step and stopping at a taken exception. While none is set, Run() takes a
// loop that has none of those checks.
//
// Busy-waits: a `b .` spins without changing anything but time, so the core skips its passes
// up to the limit itself. Other loops that wait (on a counter, on a status register) are the
// engine's to recognise, since they are the shapes of one compiler's code: a LoopHook is asked
// about each Thumb instruction decoded, and runs at the head of each loop it claims.
#ifndef CORVANE_EMU_CORE_ARM7TDMI_H
#define CORVANE_EMU_CORE_ARM7TDMI_H

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "emu/core/arm7tdmi_timing.h"
#include "emu/core/debug_points.h"
#include "emu/core/trace_sink.h"

namespace corvane::emu::core {

enum class Mode : std::uint8_t {
  kUser = 0x10,
  kFiq = 0x11,
  kIrq = 0x12,
  kSupervisor = 0x13,
  kAbort = 0x17,
  kUndefined = 0x1B,
  kSystem = 0x1F,
};

constexpr std::uint32_t kCpsrModeMask = 0x1F;

// Whether the mode bits of a CPSR name one of the core's modes (the rest would leave it
// without a register bank): for values from outside, a debugger's or a snapshot's.
constexpr bool HasMode(std::uint32_t cpsr) {
  switch (static_cast<Mode>(cpsr & kCpsrModeMask)) {
    case Mode::kUser:
    case Mode::kFiq:
    case Mode::kIrq:
    case Mode::kSupervisor:
    case Mode::kAbort:
    case Mode::kUndefined:
    case Mode::kSystem:
      return true;
  }
  return false;
}
constexpr std::uint32_t kCpsrThumb = 1u << 5;
constexpr std::uint32_t kCpsrFiqMask = 1u << 6;
constexpr std::uint32_t kCpsrIrqMask = 1u << 7;

enum class Trap : std::uint8_t {
  kReset,
  kUndefined,
  kSoftwareInterrupt,
  kPrefetchAbort,
  kDataAbort,
  kIrq,
  kFiq,
};
const char *TrapName(Trap trap);

// An exception as the core took it.
struct TrapRecord {
  Trap trap = Trap::kReset;
  std::uint32_t address = 0;        // the instruction that faulted (for FIQ/IRQ: the next one)
  std::uint32_t fault_address = 0;  // data abort: the access; prefetch abort: the fetch
  std::uint32_t pc = 0;             // the vector
  std::uint32_t lr = 0;             // the exception mode's lr after entry
  std::uint32_t sp = 0;             // the exception mode's sp
  std::uint32_t cpsr = 0;           // the CPSR before entry (also the new SPSR)
  std::uint64_t cycle = 0;          // cycles() once the entry is done
};

enum class Access : std::uint8_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

// Why Run() returned.
enum class StopReason : std::uint8_t {
  kNone,        // the run goes on
  kLimit,       // the bus's Boundary() ended the run
  kRequested,   // RequestStop()
  kBreakpoint,  // about to execute a breakpoint's address
  kWatchpoint,  // an access hit a watchpoint; the instruction completed
  kStep,        // one instruction executed
  kException,   // an exception was taken (stop_on_exception)
};

struct Stop {
  StopReason reason = StopReason::kNone;
  std::uint32_t address = 0;      // breakpoint: pc; watchpoint: the accessed address
  Access access = Access::kRead;  // watchpoint
  Trap trap = Trap::kReset;       // exception
};

// What the core asks of the world outside its host-backed pages.
class CoreBus {
 public:
  virtual ~CoreBus() = default;
  // `width` 1, 2 or 4, `address` aligned to it. False: a data abort (for a fetch, a
  // prefetch abort).
  virtual bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) = 0;
  virtual bool Write(std::uint32_t address, std::uint32_t value, unsigned width) = 0;
  // Cycles reached the limit at an instruction boundary. Return false to end the run
  // (Run() then returns kLimit); to go on, move the limit forward (or take an exception).
  virtual bool Boundary() = 0;
  // After an instruction changed the CPSR's mode or F bit other than by an exception entry.
  virtual void CpsrChanged(std::uint32_t /*old_cpsr*/) {}
  // After an exception entry, once its cycles count (record.cycle).
  virtual void TrapTaken(const TrapRecord & /*record*/) {}
};

class Arm7tdmi;
struct Decoded;

// The engine's knowledge of the loops that wait (emu/busy_wait.h): which instructions head
// one, and how many of its passes may be skipped at its head.
class LoopHook {
 public:
  virtual ~LoopHook() = default;
  // The Thumb instruction code[0] at `address` is being decoded; `code` holds `count` halves
  // from it (1 to kLoopHalves, as far as its memory goes). True: it heads a loop, and
  // AtLoopHead runs with `tag` (below kLoopTags) each time the core is about to execute it.
  virtual bool IsLoopHead(const Arm7tdmi &core, std::uint32_t address, const std::uint16_t *code,
                          unsigned count, unsigned &tag) = 0;
  // At the head before its instruction runs, while the fast-forward is on: skips whole passes
  // (Arm7tdmi::SkippablePasses, CountSkipped) or none.
  virtual void AtLoopHead(Arm7tdmi &core, unsigned tag) = 0;
};
inline constexpr unsigned kLoopHalves = 3;
inline constexpr unsigned kLoopTags = 1u << 12;

// For each condition, a bit per NZCV combination (N bit 3 .. V bit 0): whether it passes.
constexpr std::array<std::uint16_t, 16> MakeConditionTable() {
  std::array<std::uint16_t, 16> table{};
  for (unsigned cond = 0; cond < 16; ++cond) {
    for (unsigned f = 0; f < 16; ++f) {
      const bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
      const bool passes[16] = {z,    !z,      c,       !c,     n,      !n,           v,
                               !v,   c && !z, !c || z, n == v, n != v, !z && n == v, z || n != v,
                               true, true};
      if (passes[cond]) table[cond] = static_cast<std::uint16_t>(table[cond] | (1u << f));
    }
  }
  return table;
}
inline constexpr std::array<std::uint16_t, 16> kConditionTable = MakeConditionTable();
using Handler = unsigned (*)(Arm7tdmi &core, const Decoded &d);

// One decoded instruction: the handler of its class, its encoding and its cost.
struct Decoded {
  Handler handler = nullptr;  // nullptr: not decoded yet
  std::uint32_t op = 0;       // a Thumb loop head's: its handler's index and tag above bit 16
  std::uint8_t cycles = 1;    // the cost model's figure when it executes, fetches' waits included
  std::uint8_t condition = 0xE;
  std::uint8_t flags = 0;         // kWatchStack, kLoopHead, kSelfBranch
  std::uint8_t not_executed = 1;  // the cost when its condition fails (a Thumb Bcond not taken)
};

// One instruction of a straight-line Thumb block (thumb_blocks.cpp): its handler with the
// operands taken out of the encoding once, so that the handlers of a block run one after
// another, each jumping straight to the next one's.
struct BlockOp;
using BlockHandler = void (*)(Arm7tdmi &core, const BlockOp *op, std::uint64_t cycles);
struct BlockOp {
  BlockHandler run = nullptr;
  const Decoded *decoded = nullptr;  // the instruction's general handler, where that runs it
  std::uint32_t address = 0;
  std::uint32_t value = 0;             // an immediate, a literal, a branch target
  std::uint32_t target = 0;            // a compare's branch that follows it, a load's fixed address
  const std::uint8_t *host = nullptr;  // that address in host memory, or nullptr: the bus
  std::uint8_t rd = 0, rs = 0, rn = 0;
  std::uint8_t cycles = 1;
  std::uint16_t done = 0;      // instructions of the block executed once this one is
  std::uint8_t not_taken = 1;  // a conditional branch's (a compare's and its) when not taken
  // The block that the last exit from here went on to: its first op, its address and its
  // worst-case cycles; the next exit there enters it directly.
  mutable const BlockOp *link = nullptr;
  mutable std::uint32_t link_pc = 0;
  mutable std::uint16_t link_worst_cycles = 0;
};

// A run of Thumb instructions in read-only memory entered at its first one: its ops and
// the most cycles it can take, so that the limit is checked once for all of them.
struct ThumbBlock {
  std::uint32_t first_op = 0;
  std::uint16_t worst_cycles = 0;
};

class Arm7tdmi {
 public:
  static constexpr unsigned kPageBits = 12;
  static constexpr std::uint32_t kPageSize = 1u << kPageBits;
  static constexpr std::uint32_t kMappedLimit = 0x100000;  // pages cover the first megabyte
  static constexpr unsigned kPages = kMappedLimit >> kPageBits;

  explicit Arm7tdmi(CoreBus &bus);
  Arm7tdmi(const Arm7tdmi &) = delete;
  Arm7tdmi &operator=(const Arm7tdmi &) = delete;

  // Maps [base, base + size) (page aligned) onto host memory of that size. Several
  // mappings of one host block (mirrors) share one decode cache.
  void MapMemory(std::uint32_t base, std::uint32_t size, std::uint8_t *host, bool writable);
  // What an access adds in [base, base + size) (whole pages, below kMappedLimit), or
  // anywhere above the mapped pages (`set_upper_access_cost`). Set before code is decoded.
  void SetAccessCost(std::uint32_t base, std::uint32_t size, AccessCost cost);
  void set_upper_access_cost(AccessCost cost);
  AccessCost AccessCostAt(std::uint32_t address) const {
    return address < kMappedLimit ? pages_[address >> kPageBits].cost : upper_cost_;
  }
  // What the Thumb instruction `op` at `address` costs when it executes (a branch taken).
  unsigned ThumbCycles(std::uint32_t address, std::uint16_t op) const {
    return DecodeThumb(op).CyclesWith(AccessCostAt(address), true);
  }
  // The engine's loop recogniser, or nullptr; set before code is decoded.
  void set_loop_hook(LoopHook *hook);
  // The host memory changed behind the core's back (a flash program): drop decoded code.
  void HostMemoryChanged(const std::uint8_t *host, std::uint32_t size);

  // Reset: Supervisor mode, ARM state, IRQ and FIQ masked, pc 0, cycles unchanged.
  void Reset();

  // Everything of the core that decides what it does next, at an instruction boundary: every
  // register bank, the flags, the counts, the stack marks and the trap record; for a
  // snapshot of the machine. Decoded code and blocks are not in it (they follow memory),
  // nor the debug hooks (they are the debugger's).
  struct State {
    std::uint32_t r[16];
    std::uint8_t n, z, c, v;
    std::uint32_t pc, control;
    std::uint32_t bank_r13[6], bank_r14[6], spsr[6];
    std::uint32_t user_r8_12[5], fiq_r8_12[5];
    std::uint32_t lowest_sp[6];
    std::uint64_t cycles, instructions, ff_passes;
    TrapRecord last_trap;
    std::uint64_t trap_counts[7];
  };
  State state() const;
  // Puts a saved state back; the run limit is asked of the bus again at the next run.
  void set_state(const State &state);

  Stop Run();
  void set_limit(std::uint64_t cycle) { limit_ = cycle; }
  std::uint64_t limit() const { return limit_; }
  // Makes the next boundary ask the bus (from inside a bus call, for example).
  void RequestBoundary() { limit_ = 0; }
  // Ends the run at the next boundary.
  void RequestStop() {
    stop_requested_ = true;
    limit_ = 0;
  }
  std::uint64_t cycles() const { return cycles_; }
  void AddCycles(std::uint64_t n) { cycles_ += n; }
  std::uint64_t instructions() const { return instructions_; }
  void AddInstructions(std::uint64_t n) { instructions_ += n; }

  // The FIQ, taken now (between instructions) when the F bit is clear; true if taken.
  bool TakeFiq();
  // What entering an exception (the FIQ, an abort) through `vector` costs.
  unsigned ExceptionEntryCycles(std::uint32_t vector) const {
    return EntryCycles(vector, Cost::kExceptionEntry);
  }
  bool fiq_masked() const { return (control_ & kCpsrFiqMask) != 0; }

  // State. pc() is the address of the next instruction.
  std::uint32_t reg(unsigned n) const { return n == 15 ? pc_ : r_[n & 15]; }
  void set_reg(unsigned n, std::uint32_t value);
  std::uint32_t pc() const { return pc_; }
  void set_pc(std::uint32_t pc) { pc_ = pc & (thumb() ? ~1u : ~3u); }
  bool thumb() const { return (control_ & kCpsrThumb) != 0; }
  void set_thumb(bool thumb);
  std::uint32_t cpsr() const;
  // Writes the whole CPSR (mode switch with banking, state, masks, flags).
  void set_cpsr(std::uint32_t value);
  std::uint32_t spsr() const;  // 0 in User and System mode
  void set_spsr(std::uint32_t value);
  Mode mode() const { return static_cast<Mode>(control_ & kCpsrModeMask); }
  // A register of another mode's bank (r8..r14 by mode; r0..r7 and pc are shared).
  std::uint32_t banked_reg(Mode mode, unsigned n) const;

  // Memory as the core sees it, without side effects for host pages; other addresses
  // go through the bus. False on an abort.
  bool Peek(std::uint32_t address, unsigned width, std::uint32_t &value);

  // Lowest sp seen after an instruction that writes it, per mode (0 until seen).
  std::uint32_t lowest_sp(Mode mode) const { return lowest_sp_[BankOf(mode)]; }

  // The last exception taken, and how many of each kind.
  const TrapRecord &last_trap() const { return last_trap_; }
  std::uint64_t trap_count(Trap trap) const { return trap_counts_[static_cast<unsigned>(trap)]; }

  // Debugging.
  void AddBreakpoint(std::uint32_t address);
  void RemoveBreakpoint(std::uint32_t address);
  bool HasBreakpoint(std::uint32_t address) const { return points_.HasBreakpoint(address); }
  void AddWatchpoint(std::uint32_t address, std::uint32_t size, Access access);
  void RemoveWatchpoint(std::uint32_t address, std::uint32_t size, Access access);
  void ClearDebug();
  void set_single_step(bool on) {
    single_step_ = on;
    UpdateDebug();
  }
  void set_stop_on_exception(bool on) {
    stop_on_exception_ = on;
    UpdateDebug();
  }
  // A one-shot stop before the instruction at `address` (the engine's RunToAddress).
  void set_stop_address(std::uint32_t address) {
    stop_address_ = address;
    has_stop_address_ = true;
    UpdateDebug();
  }
  void clear_stop_address() {
    has_stop_address_ = false;
    UpdateDebug();
  }

  // A tracer of every instruction executed and exception taken (nullptr: none, the usual
  // loop without trace calls). Set between runs, or from a bus call: the run then changes
  // loops at its next boundary.
  void set_trace(TraceSink *sink) {
    trace_ = sink;
    RequestBoundary();
  }
  TraceSink *trace() const { return trace_; }

  // Busy-wait passes skipped, at a `b .` and where the loop hook says.
  bool fast_forward() const { return fast_forward_; }
  void set_fast_forward(bool on) { fast_forward_ = on; }
  std::uint64_t fast_forwarded_passes() const { return ff_passes_; }
  // The instructions of those passes, counted as run. Kept since the core was made: not part
  // of its State (a snapshot does not carry it).
  std::uint64_t fast_forwarded_instructions() const { return ff_instructions_; }

  // --- for the instruction handlers (arm_instructions.cpp, thumb_instructions.cpp) ---
  std::uint32_t r_[16] = {};
  std::uint8_t n_ = 0, z_ = 0, c_ = 0, v_ = 0;
  std::uint32_t next_pc_ = 0;  // where the instruction in hand goes on
  std::uint32_t insn_address_ = 0;
  bool aborted_ = false;  // a data abort in the instruction in hand
  std::uint32_t abort_address_ = 0;

  bool ConditionPasses(unsigned condition) const {
    const unsigned f = (unsigned{n_} << 3) | (unsigned{z_} << 2) | (unsigned{c_} << 1) | v_;
    return (kConditionTable[condition & 15] >> f) & 1;
  }
  void SetNz(std::uint32_t result) {
    n_ = static_cast<std::uint8_t>(result >> 31);
    z_ = result == 0;
  }

  // Data accesses of the instruction in hand (aligned); an abort sets aborted_ and reads 0.
  // Host memory inline; the bus, watchpoints and stores into decoded code out of line.
  std::uint32_t Load32(std::uint32_t address) { return Load<std::uint32_t>(address); }
  std::uint32_t Load16(std::uint32_t address) { return Load<std::uint16_t>(address); }
  std::uint32_t Load8(std::uint32_t address) { return Load<std::uint8_t>(address); }
  void Store32(std::uint32_t address, std::uint32_t value) { Store<std::uint32_t>(address, value); }
  void Store16(std::uint32_t address, std::uint32_t value) { Store<std::uint16_t>(address, value); }
  void Store8(std::uint32_t address, std::uint32_t value) { Store<std::uint8_t>(address, value); }

  // pc written by the instruction in hand (state unchanged; aligned to it).
  void Branch(std::uint32_t target) { next_pc_ = target & (thumb() ? ~1u : ~3u); }
  void BranchExchange(std::uint32_t target);
  // MSR and the exception returns.
  void WriteCpsrFromInstruction(std::uint32_t value, std::uint32_t mask);
  // CPSR = SPSR (an S-suffixed write to pc, LDM with ^, a compare with S and Rd = pc);
  // false, and nothing changed, in a mode without an SPSR.
  bool ReturnFromException();
  // User-mode r8..r14 while in another mode (LDM/STM with ^ and no pc).
  std::uint32_t UserReg(unsigned n) const;
  void SetUserReg(unsigned n, std::uint32_t value);

  // Exceptions from inside a handler: the trap's cycles (the undefined trap's and SWI's own),
  // or what the abort's entry adds.
  unsigned UndefinedTrap();
  unsigned SoftwareInterrupt();
  unsigned FinishAbort();  // after the instruction's write-backs, when aborted_

  // Busy-wait passes of `pass_cycles` each that may be skipped at cycles() without reaching
  // the limit (0 while the fast-forward is off), and skipping them.
  std::uint64_t SkippablePasses(std::uint64_t pass_cycles) const;
  void CountSkipped(std::uint64_t passes, std::uint64_t pass_cycles, unsigned instructions);
  // A loop head's instruction (kLoopHead): the hook, then the instruction's own handler.
  unsigned RunLoopHead(const Decoded &d);

  // For the block handlers (thumb_blocks.cpp).
  void SyncCycles(std::uint64_t cycles) { cycles_ = cycles; }
  // The bus moved the limit (RequestBoundary, RequestStop) or an exception was entered.
  bool BoundaryDue(std::uint64_t cycles) const { return cycles >= limit_; }
  void WatchStack();
  // Where the host holds `address` for loads (flash, SRAM), or nullptr (the bus).
  const std::uint8_t *HostAddress(std::uint32_t address) const {
    if (address >= kMappedLimit) return nullptr;
    const std::uint8_t *page = read_host_[address >> kPageBits];
    return page != nullptr ? page + (address & (kPageSize - 1)) : nullptr;
  }
  // The host page that loads (all host pages) and stores (writable pages without decoded
  // code) at `address` take directly, or nullptr: LoadSlow and StoreSlow.
  const std::uint8_t *LoadPage(std::uint32_t address) const {
    return address < kMappedLimit ? read_host_[address >> kPageBits] : nullptr;
  }
  std::uint8_t *StorePage(std::uint32_t address) const {
    return address < kMappedLimit ? write_host_[address >> kPageBits] : nullptr;
  }
  // A word of read-only host memory (flash code and its literals); false elsewhere.
  bool ReadOnlyWord(std::uint32_t address, std::uint32_t &value) const;
  // The first op of the block that an exit from `op` to `pc` may enter without going back
  // to the run loop (linked, within the run's budget, and ending before the limit), or
  // nullptr.
  const BlockOp *LinkedBlock(const BlockOp *op, std::uint32_t pc, std::uint64_t cycles) {
    if (op->link == nullptr || op->link_pc != pc || --chain_budget_ == 0) return nullptr;
    if (cycles + op->link_worst_cycles > limit_) return nullptr;
    return op->link;
  }
  // Watchpoints, the bus, stores into decoded code and memory whose accesses cost wait
  // states (charged here, the one place); `width` is 1, 2 or 4 bytes.
  std::uint32_t LoadSlow(std::uint32_t address, unsigned width);
  void StoreSlow(std::uint32_t address, std::uint32_t value, unsigned width);
  // The most wait states any data access may add (for a block's worst case).
  unsigned max_access_wait() const { return max_access_wait_; }
  // Whether some region's accesses cost wait states: blocks then take ops that charge them.
  bool charges_waits() const { return charges_waits_; }
  // Loads and stores straight to the bus (above the mapped pages, the peripheral window, or a
  // mapped page that is not host memory), without wait states; an abort sets aborted_ and
  // reads 0.
  std::uint32_t LoadFromBus(std::uint32_t address, unsigned width) {
    std::uint32_t value = 0;
    if (!bus_.Read(address, width, value)) {
      aborted_ = true;
      abort_address_ = address;
      return 0;
    }
    return width == 4 ? value : value & ((1u << (8 * width)) - 1);
  }
  void StoreToBus(std::uint32_t address, std::uint32_t value, unsigned width) {
    if (width < 4) value &= (1u << (8 * width)) - 1;
    if (!bus_.Write(address, value, width)) {
      aborted_ = true;
      abort_address_ = address;
    }
  }
  // A way past CoreBus for the word loads and stores of Thumb blocks into one window of the
  // bus (the engine's: the registers a main-loop pass and the display link use most).
  // - `load` serves such a load when it can and leaves it to Read otherwise, having changed
  //   nothing; it sees cycles() brought up to the access (also given as `cycle`), may move
  //   the limit as a bus call may, and gives the aligned word.
  // - Word stores into the words from `buffered_base` that `buffered_words` marks (a bit a
  //   word) are registers the bus serves whatever they hold, without asking for a boundary
  //   (the GPIO ports': the display link's bit-banging): such a store waits in the core with
  //   its cycle (buffered_stores_) until the bus takes them, in order, which it must do
  //   before it serves anything else, at each of its calls and once Run() has returned. When
  //   their room is full the core calls `take`.
  struct BusShortcut {
    std::uint32_t base = 0;
    std::uint32_t size = 0;  // 0: none
    bool (*load)(void *context, std::uint32_t address, std::uint64_t cycle,
                 std::uint32_t &value) = nullptr;
    std::uint32_t buffered_base = 0;
    std::uint32_t buffered_words = 0;
    void (*take)(void *context) = nullptr;
    void *context = nullptr;
  };
  void set_bus_shortcut(const BusShortcut &shortcut) { shortcut_ = shortcut; }
  bool InShortcut(std::uint32_t address) const { return address - shortcut_.base < shortcut_.size; }
  bool Buffers(std::uint32_t address) const {
    const std::uint32_t word = (address - shortcut_.buffered_base) >> 2;
    return word < 32 && ((shortcut_.buffered_words >> word) & 1) != 0;
  }
  struct BufferedStore {
    std::uint32_t address;  // aligned
    std::uint32_t value;
    std::uint64_t cycle;
  };
  static constexpr unsigned kBufferedStoreRoom = 64;
  BusShortcut shortcut_;
  unsigned buffered_count_ = 0;
  std::array<BufferedStore, kBufferedStoreRoom> buffered_stores_{};
  // Where a run of blocks left off, how many instructions it executed, and the op of its
  // exit when that exit may be linked to the block it went to (else nullptr).
  std::uint32_t block_exit_pc_ = 0;
  std::uint64_t block_done_ = 0;
  const BlockOp *block_exit_op_ = nullptr;
  unsigned chain_budget_ = 0;

 private:
  struct Page {
    std::uint8_t *host = nullptr;  // the page's first byte, or nullptr: the bus
    bool writable = false;
    Decoded *arm = nullptr;          // per word of the page
    Decoded *thumb = nullptr;        // per half-word
    std::uint32_t block_offset = 0;  // of the page in its host block
    std::uint32_t block_size = 0;
    bool has_code = false;  // something was decoded here: a store must drop it
    AccessCost cost;
  };
  struct HostBlock {
    std::uint8_t *host;
    std::uint32_t size;
    std::unique_ptr<Decoded[]> arm, thumb;
  };

  static unsigned BankOf(Mode mode);
  // One access of sizeof(T) bytes: host memory inline, the rest through the slow path.
  template <typename T>
  std::uint32_t Load(std::uint32_t address) {
    if (address < kMappedLimit && !debug_) {
      if (const std::uint8_t *host = read_host_[address >> kPageBits]) {
        T value;
        std::memcpy(&value, host + (address & (kPageSize - 1)), sizeof(T));
        return value;
      }
    }
    return LoadSlow(address, sizeof(T));
  }
  template <typename T>
  void Store(std::uint32_t address, std::uint32_t value) {
    if (address < kMappedLimit && !debug_) {
      if (std::uint8_t *host = write_host_[address >> kPageBits]) {
        const auto narrow = static_cast<T>(value);
        std::memcpy(host + (address & (kPageSize - 1)), &narrow, sizeof(T));
        return;
      }
    }
    StoreSlow(address, value, sizeof(T));
  }
  void SwitchMode(std::uint32_t new_mode);
  template <bool kTrace>
  Stop RunFast();
  template <bool kDebug>
  Stop Execute();
  template <bool kDebug>
  bool StepOne(Stop &stop);
  const Decoded *Fetch(std::uint32_t address, bool thumb);
  const Decoded *FetchSlow(std::uint32_t address, bool thumb);
  void DecodeInto(Decoded &d, std::uint32_t address, std::uint32_t op, bool thumb,
                  const std::uint8_t *code, std::uint32_t room, AccessCost cost);
  // The direct load and store pages of page `i` (host memory that costs nothing more).
  void RefreshDirectPages(unsigned i);
  // An exception's entry: `cycles` and the wait states of its fetches from `vector`.
  unsigned EntryCycles(std::uint32_t vector, unsigned cycles) const {
    return cycles + Cost::kRefillFetches * AccessCostAt(vector).Of(4);
  }
  void ChargeAccess(std::uint32_t address, unsigned width) {
    if (__builtin_expect(charges_waits_, false)) cycles_ += AccessCostAt(address).Of(width);
  }
  void DropDecoded();
  unsigned EnterException(Trap trap, Mode mode, std::uint32_t vector, std::uint32_t lr,
                          std::uint32_t address, std::uint32_t fault_address);
  bool BusRead(std::uint32_t address, unsigned width, std::uint32_t &value);
  void Invalidate(const Page &page, std::uint32_t offset, unsigned width);
  void CheckWatch(std::uint32_t address, unsigned width, Access access);
  void NotifyTrap();
  void UpdateDebug();
  // Blocks: the entry for a Thumb address (built on first use), the read-only word a
  // literal load reads, and dropping them all when code memory changes.
  std::uint32_t FindThumbBlock(std::uint32_t address);
  std::uint32_t BuildThumbBlock(std::uint32_t address);
  void DropBlocks();
  void ForgetBlocks();  // DropBlocks without asking for a boundary
  // The index's entry for a Thumb address below kMappedLimit (0 for a page not looked at).
  std::uint32_t BlockEntry(std::uint32_t address) const {
    const std::uint32_t *index = block_index_[address >> kPageBits].get();
    return index != nullptr ? index[(address & (kPageSize - 1)) / 2] : 0;
  }

  CoreBus &bus_;
  std::array<Page, kPages> pages_{};
  // Per page, the host memory that loads (all host pages) and stores (writable pages without
  // decoded code) take directly, or nullptr.
  std::array<std::uint8_t *, kPages> read_host_{};
  std::array<std::uint8_t *, kPages> write_host_{};
  std::vector<HostBlock> blocks_;
  // Per page, its decoded entries from the page's first byte (nullptr: not host memory).
  std::array<Decoded *, kPages> page_arm_{}, page_thumb_{};
  // Per page and half-word: 0 not looked at yet, kNoBlock, or a block's number + 2. The ops
  // of dropped blocks stay until the next build, since a block may be running when its code
  // changes (a flash command from inside it). The ops never move (links point at them): their
  // room is reserved once, and when it is full every block is dropped and built anew.
  static constexpr std::uint32_t kNoBlock = 1;
  std::array<std::unique_ptr<std::uint32_t[]>, kPages> block_index_{};
  std::vector<ThumbBlock> thumb_blocks_;
  std::vector<BlockOp> block_ops_;
  bool blocks_dropped_ = false;

  std::uint32_t pc_ = 0;
  std::uint32_t control_ = 0;  // CPSR bits 0-7: mode, T, F, I
  // Banks: 0 User/System, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort, 5 Undefined.
  std::uint32_t bank_r13_[6] = {}, bank_r14_[6] = {}, spsr_[6] = {};
  std::uint32_t user_r8_12_[5] = {}, fiq_r8_12_[5] = {};
  std::uint32_t lowest_sp_[6] = {};

  std::uint64_t cycles_ = 0, limit_ = 0, instructions_ = 0, ff_passes_ = 0, ff_instructions_ = 0;
  bool stop_requested_ = false;
  bool fast_forward_ = true;

  AccessCost upper_cost_;
  bool charges_waits_ = false;  // some region's accesses cost wait states
  unsigned max_access_wait_ = 0;

  LoopHook *loop_hook_ = nullptr;
  // The handlers of loop heads' instructions, by the index that their Decoded keeps.
  static constexpr unsigned kLoopHandlers = 16;
  std::vector<Handler> loop_handlers_;

  TraceSink *trace_ = nullptr;

  TrapRecord last_trap_;
  std::uint64_t trap_counts_[7] = {};

  // Debugging state; debug_ is true when any of it is set.
  bool debug_ = false;
  bool single_step_ = false, stop_on_exception_ = false, has_stop_address_ = false;
  std::uint32_t stop_address_ = 0;
  DebugPoints points_;
  bool watch_hit_ = false;
  Stop watch_stop_;
  bool trap_hit_ = false;
  bool trap_pending_ = false;  // taken, the bus not told yet
};

// Decoders of the two instruction sets (arm_instructions.cpp, thumb_instructions.cpp): the
// handler and flags for an encoding; cycles and condition come from the cost table.
// Fetches from a region costing `code` pay its wait states.
void DecodeArmInstruction(std::uint32_t op, AccessCost code, Decoded &d);
void DecodeThumbInstruction(std::uint16_t op, AccessCost code, Decoded &d);
// The block op of the Thumb instruction `op` at `address` (decoded as `d`), the most cycles
// it can take, and whether the block ends with it (it may go elsewhere).
bool MakeThumbBlockOp(const Arm7tdmi &core, std::uint16_t op, std::uint32_t address,
                      const Decoded &d, BlockOp &out, unsigned &worst_cycles);
// A compare (`cmp_op`, made into `cmp`) and the conditional branch `branch` at `address`
// behind it as one op, when they are that: the branch then decides on the flags the
// compare leaves without reading them back. Adds the branch's worst cycles.
bool FuseThumbCompareBranch(std::uint16_t cmp_op, BlockOp &cmp, std::uint16_t branch,
                            const Decoded &branch_decoded, std::uint32_t address,
                            unsigned &worst_cycles);
// A literal load (`literal_op`, made into `literal`) and a load through the register it
// loads (`load`, the next instruction) as one op, when they are that: the second load's
// address is then known, and where it is host memory, where it is in the host.
bool FuseThumbLiteralLoad(const Arm7tdmi &core, std::uint16_t literal_op, BlockOp &literal,
                          std::uint16_t load, const Decoded &load_decoded, unsigned &worst_cycles);
// The op that ends a block which runs on into the instruction at `address`.
BlockOp EndOfBlockOp(std::uint32_t address, unsigned done);

// Decoded::flags
constexpr std::uint8_t kWatchStack = 1;  // may write sp: the stack's low-water mark
constexpr std::uint8_t kLoopHead = 2;    // heads a loop the LoopHook claimed
constexpr std::uint8_t kSelfBranch = 4;  // `b .`

}  // namespace corvane::emu::core

#endif
