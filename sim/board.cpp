/*
 * Builds the address map, logs the accesses that end badly, and saves, restores and schedules the
 * board as a whole. The constructor claims a window for each register block, and the inline access
 * paths then find the owner through the tables that Map fills. Code that must reach the listed
 * parts expands CORVANE_BOARD_PARTS, so a part added there joins the snapshot and the event search
 * without an edit here.
 */
#include "sim/board.h"

#include <algorithm>
#include <cstdio>

namespace corvane::sim {

std::string Describe(const BusFault &fault) {
  char text[160];
  std::snprintf(text, sizeof text, "bus fault at %.6f s: %s of %u bytes at 0x%08X%s",
                SecondsFromTicks(fault.when), fault.write ? "write" : "read", fault.width,
                static_cast<unsigned>(fault.address), fault.write ? " (value follows)" : "");
  std::string s = text;
  if (fault.write) {
    std::snprintf(text, sizeof text, ": 0x%08X", static_cast<unsigned>(fault.value));
    s += text;
  }
  return s;
}

Board::Board(const BoardOptions &options)
    : options_(options), display_(MakeDisplayPanel(options.display, gpio_, clock_)) {
  Map(hw::FLASH.base, hw::FLASH.size, flash_);
  // Every register window of the description, to the model of its part.
  for (unsigned i = 0;; ++i) {
    // A window of size 0 marks the end of the description's list.
    const hw::Window window = hw::WindowNumber(i);
    if (window.size == 0) break;
    Map(window.base, window.size, ModelOf(window.part));
  }
}

Peripheral &Board::ModelOf(hw::Part part) {
  switch (part) {
// Each PERIPHERAL line of the list becomes a case that returns its member; PART lines serve no
// registers and expand to nothing.
#define CORVANE_BOARD_MODEL_OF(type, name, hw_part, ...) \
  case hw::Part::hw_part:                                \
    return name##_;
#define CORVANE_BOARD_NO_MODEL(type, name, ...)
    CORVANE_BOARD_PARTS(CORVANE_BOARD_MODEL_OF, CORVANE_BOARD_NO_MODEL)
#undef CORVANE_BOARD_NO_MODEL
#undef CORVANE_BOARD_MODEL_OF
  }
  return flash_;  // not reached: every part of the description has its model in the list
}

Board::Route Board::RouteOf(const Peripheral &model) const {
  // Compares identity, not type: the route makes ReadFrom and WriteTo call the board's own member,
  // so another object of the same class must stay kOther and be called through its pointer.
  if (&model == &gpio_) return Route::kGpio;
  if (&model == &spi_) return Route::kSpi;
  if (&model == &adc_) return Route::kAdc;
  if (&model == &dac_) return Route::kDac;
  if (&model == &power_) return Route::kPower;
  if (&model == &timer2_) return Route::kTimer2;
  if (&model == &fiq_) return Route::kFiq;
  if (&model == &flash_) return Route::kFlash;
  return Route::kOther;
}

void Board::Map(std::uint32_t base, std::uint32_t size, Peripheral &model) {
  // Pushed before the index is taken, so index is the position plus one and 0 stays free for an
  // unowned slot.
  windows_.push_back({base, size, &model, RouteOf(model)});
  // The register window's slots that the new window touches name it, or that they are
  // shared (then the list decides).
  const auto index = static_cast<std::uint8_t>(windows_.size());
  // Counted in 64 bits, so that a window ending at 2^32 does not wrap the loop.
  for (std::uint64_t a = base; a < std::uint64_t{base} + size; a += kSlotSize) {
    // Addresses below the register window, such as the Flash/EE array, have no slot; Owner
    // searches the list for them.
    if (a < kRegisterWindow) continue;
    std::uint8_t &slot = slots_[(a - kRegisterWindow) / kSlotSize];
    slot = slot == 0 ? index : kSharedSlot;
  }
}

void Board::Unpowered() { ++unpowered_accesses_; }

void Board::Refused(std::uint32_t address, unsigned width, bool write, std::uint32_t value) {
  faults_.push_back({clock_.now(), address, width, write, value});
}

void Board::Observe(std::uint32_t address, unsigned width, bool write, std::uint32_t value) {
  // Callers test observer_ first, since calling an empty std::function throws.
  observer_({clock_.now(), address, width, write, value});
}

std::uint32_t Board::Peek(std::uint32_t address, unsigned width, bool *ok) {
  std::uint32_t value = 0;
  const Window *window = Owner(address);
  const bool served = window != nullptr && window->model->Peek(address, width, value);
  if (ok) *ok = served;
  return served ? value : 0;
}

std::vector<Board::Part> Board::Parts() {
#define CORVANE_BOARD_ONE(...) +1
  // Each line of the list expands to +1, whichever kind it is, so this is the number of listed
  // parts.
  constexpr std::size_t kListed = 0 CORVANE_BOARD_PARTS(CORVANE_BOARD_ONE, CORVANE_BOARD_ONE);
#undef CORVANE_BOARD_ONE
  std::vector<Part> parts;
  parts.reserve(kListed + 2);  // the clock and the display besides the list
  parts.push_back({"clock", &clock_});
#define CORVANE_BOARD_STATE(type, name, ...) parts.push_back({#name, &name##_});
#define CORVANE_BOARD_PERIPHERAL_STATE(type, name, part, ...) CORVANE_BOARD_STATE(type, name)
  CORVANE_BOARD_PARTS(CORVANE_BOARD_PERIPHERAL_STATE, CORVANE_BOARD_STATE)
#undef CORVANE_BOARD_PERIPHERAL_STATE
#undef CORVANE_BOARD_STATE
  parts.push_back({"display", display_.get()});
  return parts;
}

void Board::SaveState(StateWriter &out) {
  for (const Part &part : Parts()) {
    const std::size_t section = out.Begin(part.name);
    part.state->SaveState(out);
    out.End(section);
  }
  // The board's own: the faults it logged and the accesses it refused without power.
  const std::size_t section = out.Begin("bus");
  // The fields are read back by position in RestoreState: order and widths must match there.
  SaveLog(out, faults_, [](StateWriter &o, const BusFault &f) {
    o.U64(f.when);
    o.U32(f.address);
    o.U8(static_cast<std::uint8_t>(f.width));
    o.Bool(f.write);
    o.U32(f.value);
  });
  out.U64(unpowered_accesses_);
  out.End(section);
}

bool Board::RestoreState(StateReader &in) {
  // A part read half-way cannot be put back field by field: the whole board as it was is.
  StateWriter before;
  // Taken before any part is touched, as this copy is the only way back after a failure further
  // on.
  SaveState(before);
  for (const Part &part : Parts()) {
    StateReader section = in.Section(part.name);
    if (in.ok()) part.state->RestoreState(section);
    in.Finish(section);
    // Stops at the first bad section; the parts already read hold new state until the undo below.
    if (!in.ok()) break;
  }
  if (in.ok()) {
    StateReader section = in.Section("bus");
    RestoreLog(section, faults_, [](StateReader &i) {
      BusFault f{};
      f.when = i.U64();
      f.address = i.U32();
      f.width = i.U8();
      f.write = i.Bool();
      f.value = i.U32();
      return f;
    });
    unpowered_accesses_ = section.U64();
    in.Finish(section);
  }
  // Bytes left over after the last section also make the snapshot invalid.
  if (!in.at_end()) in.Fail();
  if (in.ok()) return true;
  // The undo reads what SaveState has just written from this same board. The nested call can
  // itself undo, so saving and restoring must stay exact mirrors for it to end.
  StateReader undo(before.bytes());
  RestoreState(undo);
  return false;
}

Ticks Board::NextEventTime() {
  // Read once, so that every part is asked about the same moment; kNever remains when no part
  // reports anything earlier.
  const Ticks now = clock_.now();
  Ticks next = kNever;
#define CORVANE_BOARD_NEXT_EVENT(type, name, ...) next = std::min(next, NextEventOf(name##_, now));
#define CORVANE_BOARD_PERIPHERAL_NEXT_EVENT(type, name, part, ...) \
  CORVANE_BOARD_NEXT_EVENT(type, name)
  CORVANE_BOARD_PARTS(CORVANE_BOARD_PERIPHERAL_NEXT_EVENT, CORVANE_BOARD_NEXT_EVENT)
#undef CORVANE_BOARD_PERIPHERAL_NEXT_EVENT
#undef CORVANE_BOARD_NEXT_EVENT
  return next;
}

}  // namespace corvane::sim
