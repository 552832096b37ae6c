/*
 * Runs the host-built firmware on a thread of its own against the simulated board, with the caller
 * and the firmware taking turns. RunUntil hands over the turn and blocks. The firmware enters
 * through the extern "C" bus functions, which charge the clock for the code since the previous
 * access, call the handler of a due FIQ, and give the turn back once the target time is reached.
 * In a replay the given events set the clock instead, and the gaps between them are recorded as
 * costs; when the firmware departs from the events, charging takes over.
 */
#include "sim/host/host_engine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace corvane::sim {

namespace {
// The C bus functions carry no engine pointer, so they find the one live engine here. The
// constructor sets it and the destructor clears it.
HostEngine *g_engine = nullptr;

HostEngine &CurrentEngine() {
  if (g_engine == nullptr) {
    std::fprintf(stderr, "corvane: firmware touched the bus with no host engine running\n");
    std::abort();
  }
  return *g_engine;
}

// Whether a status read at `address` that gave `value` makes the polling loop go round again.
bool StillWaiting(std::uint32_t address, std::uint32_t value) {
  // Ready ends the one wait and busy prolongs the other; an address other than these two is not
  // treated as a poll.
  if (address == hw::ADCSTA_ADDR) return !hw::ADCSTA_READY.In(value);
  if (address == hw::SPISTA_ADDR) return hw::SPISTA_BUSY.In(value);
  return false;
}
}  // namespace

// previous_site_ gets its id from timing_, so the class must declare timing_ first: members are
// initialised in declaration order, not in the order of this list.
HostEngine::HostEngine(Board &board, HostFirmware firmware)
    : board_(board),
      firmware_(firmware),
      timing_(AccessCosts(board.options().display)),
      previous_site_(timing_.NamedSite(AccessTiming::kResetSite)),
      target_(kNever) {
  if (g_engine != nullptr) {
    std::fprintf(stderr, "corvane: one host engine at a time\n");
    std::abort();
  }
  g_engine = this;
}

HostEngine::~HostEngine() {
  // The firmware thread is parked in YieldToCaller at this point. It is given a turn with
  // shutdown_ set, so that it wakes, sees the flag and exits, and the join can finish.
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shutdown_ = true;
      turn_ = Turn::kFirmware;
    }
    turn_changed_.notify_all();
    thread_.join();
  }
  g_engine = nullptr;
}

void HostEngine::Replay(std::vector<ReplayEvent> events) {
  replay_ = std::move(events);
  replay_at_ = 0;
  replaying_ = true;
  replay_divergence_ = -1;
  // The first recorded gap is measured from here.
  previous_when_ = board_.clock().now();
}

void HostEngine::RunUntil(Ticks t) {
  if (board_.clock().now() >= t) return;
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { FirmwareThread(); });
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Set under the lock before the turn changes, so that the firmware thread sees the new target
  // when it wakes.
  target_ = t;
  turn_ = Turn::kFirmware;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return turn_ == Turn::kCaller; });
  target_ = kNever;
}

void HostEngine::FirmwareThread() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_changed_.wait(lock, [this] { return turn_ == Turn::kFirmware; });
    if (shutdown_) return;
    // MayYield compares with this id, so that a bus access on another thread does not park itself
    // waiting for a turn.
    firmware_thread_id_ = std::this_thread::get_id();
  }
  firmware_.entry();
  // C_Entry never returns on a working firmware; park the thread and let time stand still.
  for (;;) YieldToCaller();
}

void HostEngine::YieldToCaller() {
  std::unique_lock<std::mutex> lock(mutex_);
  turn_ = Turn::kCaller;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return turn_ == Turn::kFirmware; });
  if (shutdown_) {
    lock.unlock();
    // Unwinds the firmware's frames; it holds nothing that needs releasing.
    pthread_exit(nullptr);
  }
}

bool HostEngine::MayYield() const {
  // The handler runs to its end within one run, as it is short; a replay follows the image,
  // which may stop anywhere.
  return (replaying_ || !in_fiq_) && std::this_thread::get_id() == firmware_thread_id_;
}

void HostEngine::Charge(std::uint64_t sixteenths) {
  const std::uint64_t total = fraction_ + sixteenths;
  std::uint64_t cycles = total >> 4;
  // The remainder carries over: 24 sixteenths charged twice advance the clock by 1 cycle, then by
  // 2.
  fraction_ = total & 15;
  Clock &clock = board_.clock();
  // A longer stretch of code is interrupted where the image would take the FIQ: at the
  // board's next event within it.
  while (cycles > kFiqCheckCycles && !in_fiq_ && firmware_.fiq != nullptr) {
    const Ticks now = clock.now();
    const Ticks next = board_.NextEventTime();
    const Ticks end = now + clock.CyclesToTicks(cycles);
    if (next <= now || next >= end) break;
    const Ticks per_cycle = clock.CyclesToTicks(1);
    // Rounded up so that the clock reaches the event: 10 ticks at 4 ticks a cycle take (10 + 3) /
    // 4 = 3 cycles. As next lies before end, the step stays within the cycles left.
    const std::uint64_t step = (next - now + per_cycle - 1) / per_cycle;
    clock.AdvanceCycles(step);
    cycles -= step;
    // The handler's own accesses come back through Charge, while cycles keeps what remains of the
    // interrupted stretch.
    if (FiqDue()) DeliverFiq();
  }
  clock.AdvanceCycles(cycles);
}

unsigned HostEngine::Context() const {
  unsigned context = spun_ ? AccessTiming::kSpun : 0;
  const DisplayPanel &display = board_.display();
  if (display.data_frames_since_command() > kLongStreamFrames) {
    context |=
        display.white_since_command() ? AccessTiming::kLongWhiteStream : AccessTiming::kLongStream;
  }
  return context;
}

bool HostEngine::FiqDue() { return !in_fiq_ && firmware_.fiq != nullptr && board_.FiqAsserted(); }

// Calls the handler as a plain function on the present thread. The previous access and the spin
// flag are set aside, so that the handler's pairs start at the entry site and the interrupted
// code's next pair is costed as if nothing had come between. in_fiq_ stays set through the charge
// for the return, which keeps a second FIQ from nesting.
void HostEngine::DeliverFiq() {
  in_fiq_ = true;
  ++fiq_count_;
  const int interrupted =
      std::exchange(previous_site_, timing_.NamedSite(AccessTiming::kFiqEntrySite));
  const std::uint32_t interrupted_access = std::exchange(previous_access_, 0);
  const bool spun = std::exchange(spun_, false);
  firmware_.fiq();
  Charge(timing_.Cost(previous_site_, previous_access_,
                      timing_.NamedSite(AccessTiming::kFiqReturnSite), 0, false));
  previous_site_ = interrupted;
  previous_access_ = interrupted_access;
  spun_ = spun;
  in_fiq_ = false;
}

// The image's FIQ at the point of the trace where it took it; the time from its entry to
// its return is left out of the interrupted code's next pair.
void HostEngine::ReplayDeliverFiq() {
  // BeforeAccess has already found a kFiqEntry at this position, so it is taken without a test.
  const Ticks entry = replay_[replay_at_++].when;
  in_fiq_ = true;
  ++fiq_count_;
  const int interrupted =
      std::exchange(previous_site_, timing_.NamedSite(AccessTiming::kFiqEntrySite));
  const std::uint32_t interrupted_access = std::exchange(previous_access_, 0);
  const Ticks interrupted_when = std::exchange(previous_when_, entry);
  const bool spun = std::exchange(spun_, false);
  const std::uint64_t spin = std::exchange(spin_cycles_, 0);
  // An earlier FIQ in the same gap may have left time here; this one's span is added to it.
  Ticks left_out = std::exchange(fiq_time_, 0);
  board_.clock().AdvanceTo(entry);
  firmware_.fiq();
  // The image's run may have stopped between the handler's last access and its return.
  while (replaying_ && replay_at_ < replay_.size() &&
         replay_[replay_at_].kind == ReplayEvent::Kind::kStop) {
    board_.clock().AdvanceTo(replay_[replay_at_++].when);
    if (MayYield()) YieldToCaller();
  }
  if (replaying_ && replay_at_ < replay_.size() &&
      replay_[replay_at_].kind == ReplayEvent::Kind::kFiqReturn) {
    const Ticks back = replay_[replay_at_++].when;
    board_.clock().AdvanceTo(back);
    const Ticks gap = back > previous_when_ ? back - previous_when_ : 0;
    timing_.Record(previous_site_, previous_access_,
                   timing_.NamedSite(AccessTiming::kFiqReturnSite), 0, false,
                   (gap << 4) >> board_.clock().clock_divider());
    left_out += back > entry ? back - entry : 0;
  } else if (replaying_) {
    // The events ran out or the next one is not the return, so the replay ends here and later
    // accesses are charged from the table.
    replaying_ = false;
    replay_divergence_ = static_cast<long>(replay_at_);
  }
  previous_site_ = interrupted;
  previous_access_ = interrupted_access;
  previous_when_ = interrupted_when;
  spun_ = spun;
  spin_cycles_ = spin;
  fiq_time_ = left_out;
  in_fiq_ = false;
}

// Brings the clock to the moment of the access before the board sees it. A replay first works
// through stops and FIQ entries, then must find this same address and direction; otherwise it ends
// and the access falls through to the charged path.
void HostEngine::BeforeAccess(std::uint32_t address, bool write, int site) {
  ++accesses_;
  while (replaying_) {
    if (replay_at_ >= replay_.size()) {
      replaying_ = false;
      replay_divergence_ = static_cast<long>(replay_at_);
      break;
    }
    const ReplayEvent &event = replay_[replay_at_];
    if (event.kind == ReplayEvent::Kind::kStop) {
      ++replay_at_;
      board_.clock().AdvanceTo(event.when);
      if (MayYield()) YieldToCaller();
      continue;
    }
    // An entry event met while the handler runs is not nested; it fails the match below.
    if (event.kind == ReplayEvent::Kind::kFiqEntry && !in_fiq_) {
      ReplayDeliverFiq();
      continue;
    }
    if (event.kind != ReplayEvent::Kind::kAccess || event.address != address ||
        event.write != write) {
      replay_mismatch_ = {ReplayEvent::Kind::kAccess, board_.clock().now(), address, write};
      replaying_ = false;
      replay_divergence_ = static_cast<long>(replay_at_);
      break;
    }
    ++replay_at_;
    Clock &clock = board_.clock();
    clock.AdvanceTo(event.when);
    Ticks gap = event.when > previous_when_ ? event.when - previous_when_ : 0;
    // Busy-wait and handler time are not the code's cost: a gap of 100 ticks with 60 spun and 30
    // in the handler leaves 10.
    const Ticks left_out = clock.CyclesToTicks(spin_cycles_) + fiq_time_;
    gap = gap > left_out ? gap - left_out : 0;
    // The shifts turn ticks into sixteenths of a cycle: with a divider of 3, 40 ticks give 640 >>
    // 3 = 80, which is 5 cycles.
    timing_.Record(previous_site_, previous_access_, site, AccessTiming::Access(address, write),
                   Context(), (gap << 4) >> clock.clock_divider());
    previous_when_ = event.when;
    spin_cycles_ = 0;
    fiq_time_ = 0;
    spun_ = false;
    return;
  }
  Charge(timing_.Cost(previous_site_, previous_access_, site, AccessTiming::Access(address, write),
                      Context()));
  spun_ = false;
  // The handler and the stop both come before the access itself, so the access sees what they
  // changed on the board.
  if (FiqDue()) DeliverFiq();
  if (board_.clock().now() >= target_ && MayYield()) YieldToCaller();
}

std::uint32_t HostEngine::SkipPoll(std::uint32_t address, unsigned width, int site,
                                   std::uint32_t value) {
  const std::uint32_t access = AccessTiming::Access(address, false);
  const std::uint64_t pass = timing_.Cost(site, access, site, access, false);
  Clock &clock = board_.clock();
  while (StillWaiting(address, value)) {
    // The firmware's next pass would be charged this much, then take a due FIQ or stop at
    // the run's end: leave those passes to it.
    const Ticks next = clock.now() + clock.CyclesToTicks((fraction_ + pass) >> 4);
    // The fraction is part of next, so this tests the time that Charge would reach.
    if ((MayYield() && next >= target_) || board_.NextEventTime() <= next || FiqDue()) break;
    Charge(pass);
    value = board_.Read(address, width);
    ++accesses_;
    ++skipped_polls_;
  }
  return value;
}

std::uint32_t HostEngine::BusRead(std::uint32_t address, unsigned width, int site) {
  const int from = previous_site_;
  BeforeAccess(address, false, site);
  std::uint32_t value = board_.Read(address, width);
  previous_site_ = site;
  previous_access_ = AccessTiming::Access(address, false);
  // Two reads in a row from one site mark a polling loop, whose further passes can be made here.
  // In a replay each pass has to match an event of its own.
  if (!replaying_ && from == site && StillWaiting(address, value)) {
    value = SkipPoll(address, width, site, value);
  }
  return value;
}

void HostEngine::BusWrite(std::uint32_t address, std::uint32_t value, unsigned width, int site) {
  BeforeAccess(address, true, site);
  board_.Write(address, value, width);
  // Must precede the FIQ check, because DeliverFiq saves and restores this as the interrupted
  // access.
  previous_site_ = site;
  previous_access_ = AccessTiming::Access(address, true);
  // A write to the timer or the interrupt controller may raise the FIQ at once.
  if (!replaying_ && FiqDue()) DeliverFiq();
}

void HostEngine::BusSpin(std::uint32_t iterations) {
  spin_iterations_ += iterations;
  spun_ = true;
  if (replaying_) {
    // The events move the clock in a replay; the spin is only noted, to be taken off the next gap.
    spin_cycles_ += std::uint64_t{iterations} * kSpinCycles;
    return;
  }
  // Whole cycles, so fraction_ is not involved.
  std::uint64_t remaining = std::uint64_t{iterations} * kSpinCycles;
  Clock &clock = board_.clock();
  while (remaining > 0) {
    const Ticks now = clock.now();
    Ticks limit = board_.NextEventTime();
    // An event that is not ahead of the clock cannot bound a chunk; without this it would also
    // hide target_ in the minimum below.
    if (limit <= now) limit = kNever;
    if (MayYield()) limit = std::min(limit, target_);
    std::uint64_t chunk = remaining;
    if (limit != kNever && limit > now) {
      const Ticks per_cycle = clock.CyclesToTicks(1);
      // Rounded up as in Charge, so a chunk is at least one cycle and the loop moves on.
      chunk = std::min<std::uint64_t>(chunk, (limit - now + per_cycle - 1) / per_cycle);
    }
    clock.AdvanceCycles(chunk);
    remaining -= chunk;
    if (FiqDue()) DeliverFiq();
    if (clock.now() >= target_ && MayYield()) YieldToCaller();
  }
}

}  // namespace corvane::sim

extern "C" {
// The file pointer and line identify the access site; with no engine alive, CurrentEngine aborts
// the process.
std::uint32_t corvane_bus_read(std::uint32_t address, unsigned width_bytes, const char *file,
                               unsigned line) {
  corvane::sim::HostEngine &engine = corvane::sim::CurrentEngine();
  return engine.BusRead(address, width_bytes, engine.Site(file, line, false));
}
void corvane_bus_write(std::uint32_t address, std::uint32_t value, unsigned width_bytes,
                       const char *file, unsigned line) {
  corvane::sim::HostEngine &engine = corvane::sim::CurrentEngine();
  engine.BusWrite(address, value, width_bytes, engine.Site(file, line, true));
}
void corvane_bus_spin(std::uint32_t iterations) {
  corvane::sim::CurrentEngine().BusSpin(iterations);
}
}
