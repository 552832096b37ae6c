// The simulated board: the ADuC7024's peripherals and everything wired to them, behind one
// address map, all on one virtual clock. Both engines (the host-built firmware and the
// emulated ARM image) drive the same board.
//
// Address map: the Flash/EE array (1/2/4-byte aligned reads; the emulator mirrors it at 0)
// and every register of the chip's description (platform/aduc7024_registers.h), each served
// by the model of its part, 32-bit accesses only. Anything else is a fault: a register the
// description lacks is served by no model.
//
// Power: the board is powered from the start until a power loss is injected; from then on
// powered() is false and every bus access is refused (reads 0, `ok` false) without being
// recorded as a fault. Engines should stop running the firmware when powered() turns false.
#ifndef CORVANE_SIM_BOARD_H
#define CORVANE_SIM_BOARD_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/aduc7024_registers.h"
#include "sim/board_part.h"
#include "sim/bounded_log.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/ad9833.h"
#include "sim/parts/analog_board.h"
#include "sim/parts/buttons.h"
#include "sim/parts/display_panel.h"
#include "sim/parts/power_rail.h"
#include "sim/peripheral.h"
#include "sim/peripherals/adc.h"
#include "sim/peripherals/dac0.h"
#include "sim/peripherals/fiq_controller.h"
#include "sim/peripherals/flash_ee.h"
#include "sim/peripherals/gpio.h"
#include "sim/peripherals/power_control.h"
#include "sim/peripherals/spi_master.h"
#include "sim/peripherals/timer2.h"

// The parts of the board, each one line: its model, its name (the board's accessor and its
// section in a snapshot, whose order is this list's) and what its model is built from (the
// board's members above it, `clock_`, `sources_` and `options_`). PERIPHERAL is an on-chip
// model that serves the registers of its part of the chip's description (hw::Part); PART a
// part of the board that serves none. What the board asks of each (its next event, its
// interrupt lines) it finds in the model (sim/board_part.h). A new model is its .h and .cpp,
// its registers in the description, and a line here with its #include above.
#define CORVANE_BOARD_PARTS(PERIPHERAL, PART)                         \
  PART(PowerRail, rail, /* nothing */)                                \
  PERIPHERAL(Gpio, gpio, GPIO, /* nothing */)                         \
  PART(Buttons, buttons, gpio_)                                       \
  PART(Ad9833, dds, clock_, options_.mclk_hz)                         \
  PERIPHERAL(SpiMaster, spi, SPI, clock_, gpio_, dds_)                \
  PERIPHERAL(FlashEe, flash, FLASH_EE, clock_, rail_, options_.flash) \
  PERIPHERAL(Dac0, dac, DAC0, /* nothing */)                          \
  PART(AnalogBoard, analog, clock_, rail_, gpio_, dds_, dac_,         \
       NoiseOptions{options_.noise_seed, options_.noise_volts})       \
  PERIPHERAL(Adc, adc, ADC, clock_, analog_)                          \
  PERIPHERAL(Timer2, timer2, TIMER2, clock_)                          \
  PERIPHERAL(FiqController, fiq, INTERRUPTS, sources_)                \
  PERIPHERAL(PowerControl, power, POWER_CONTROL, clock_)

namespace corvane::sim {

struct BoardOptions {
  DisplayKind display = kShippedDisplay;
  FlashStart flash = FlashStart::kFactory;
  double mclk_hz = 0;  // 0: the default 2^44 / 234562 Hz
  std::uint32_t noise_seed = 0;
  double noise_volts = 0;  // off
};

// An access that no model owns, or that the owning model refuses.
struct BusFault {
  Ticks when;
  std::uint32_t address;
  unsigned width;
  bool write;
  std::uint32_t value;
};

std::string Describe(const BusFault &fault);

// One access of the core as the board served it (a read's `value` is what it returned).
struct BusAccess {
  Ticks when;
  std::uint32_t address;
  unsigned width;
  bool write;
  std::uint32_t value;
};

// The parts whose registers can change the FIQ line or the next event, as their models say
// (sim/board_part.h).
constexpr bool RaisesEvents(hw::Part part) {
  switch (part) {
#define CORVANE_BOARD_RAISES(type, name, hw_part, ...) \
  case hw::Part::hw_part:                              \
    return WritesMayRaiseEvents<type>();
#define CORVANE_BOARD_SERVES_NONE(type, name, ...)
    CORVANE_BOARD_PARTS(CORVANE_BOARD_RAISES, CORVANE_BOARD_SERVES_NONE)
#undef CORVANE_BOARD_SERVES_NONE
#undef CORVANE_BOARD_RAISES
  }
  return false;
}

// Whether a register of such a part holds the word at `address`, word by word from the
// description.
struct EventWords {
  static constexpr std::uint32_t kWords = hw::PERIPHERALS.size / 4;
  std::uint32_t bits[kWords / 32] = {};
  constexpr bool Holds(std::uint32_t address) const {
    const std::uint32_t word = (address - hw::PERIPHERALS.base) / 4;
    return word < kWords && ((bits[word / 32] >> (word % 32)) & 1) != 0;
  }
};
constexpr EventWords MakeEventWords() {
  EventWords words;
  for (const hw::Register &r : hw::kRegisters) {
    if (!RaisesEvents(r.part)) continue;
    for (std::uint32_t a = r.address & ~3u; a < r.address + r.width; a += 4) {
      const std::uint32_t word = (a - hw::PERIPHERALS.base) / 4;
      words.bits[word / 32] |= std::uint32_t{1} << (word % 32);
    }
  }
  return words;
}
inline constexpr EventWords kEventWords = MakeEventWords();

// Where they lie below the others, as on this chip, one comparison tells them apart: the
// end of their registers, from the peripherals' base.
constexpr std::uint32_t EventRegistersEnd() {
  std::uint32_t end = 0;
  for (const hw::Register &r : hw::kRegisters) {
    if (RaisesEvents(r.part) && r.address + r.width - hw::PERIPHERALS.base > end) {
      end = r.address + r.width - hw::PERIPHERALS.base;
    }
  }
  return end;
}
constexpr bool EventRegistersFirst() {
  for (const hw::Register &r : hw::kRegisters) {
    if (!RaisesEvents(r.part) && r.address - hw::PERIPHERALS.base < EventRegistersEnd()) {
      return false;
    }
  }
  return true;
}
inline constexpr bool kEventRegistersFirst = EventRegistersFirst();
inline constexpr std::uint32_t kEventRegistersEnd = EventRegistersEnd();

class Board {
 public:
  explicit Board(const BoardOptions &options = {});
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  const BoardOptions &options() const { return options_; }
  Clock &clock() { return clock_; }
  const Clock &clock() const { return clock_; }
#define CORVANE_BOARD_ACCESSOR(type, name, ...) \
  type &name() { return name##_; }
#define CORVANE_BOARD_PERIPHERAL_ACCESSOR(type, name, part, ...) CORVANE_BOARD_ACCESSOR(type, name)
  CORVANE_BOARD_PARTS(CORVANE_BOARD_PERIPHERAL_ACCESSOR, CORVANE_BOARD_ACCESSOR)
#undef CORVANE_BOARD_PERIPHERAL_ACCESSOR
#undef CORVANE_BOARD_ACCESSOR
  DisplayPanel &display() { return *display_; }

  // One bus access of the core. An access that no model serves is recorded as a fault and
  // reads 0; `ok` (when given) tells the caller, so that an emulated core can abort.
  // Inline: the engines make millions of these a virtual second, and the board's own models
  // are called directly from here.
  std::uint32_t Read(std::uint32_t address, unsigned width, bool *ok = nullptr);
  void Write(std::uint32_t address, std::uint32_t value, unsigned width, bool *ok = nullptr);
  // The same accesses for an engine that aborts on a refusal: true when served (a read's
  // value in `value`, 0 otherwise), false when refused or unpowered.
  bool Load(std::uint32_t address, unsigned width, std::uint32_t &value);
  bool Store(std::uint32_t address, std::uint32_t value, unsigned width);
  // Whether `address` lies in the GPIO ports' block, and Store for such an address: the
  // display link's bit-banging makes these the commonest accesses by far.
  static constexpr bool HoldsPorts(std::uint32_t address) { return kGpioWindow.Holds(address); }
  [[gnu::always_inline]] bool StoreToPorts(std::uint32_t address, std::uint32_t value,
                                           unsigned width);
  // A word load of a register of the parts a main-loop pass uses (the GPIO ports, the ADC,
  // the SPI master), for an engine's shortcut: served as Load serves it, or left (false)
  // with nothing changed wherever Load would do more than serve it (a refusal, no power, an
  // observer).
  bool LoadShortcut(std::uint32_t address, std::uint32_t &value);
  // The ports' GPxDAT, GPxSET and GPxCLR are served whatever a word store holds and change
  // neither the FIQ line nor the next event: an engine may hand such stores over later, in
  // order and each at its time, while it runs on (a bit a word from kPlainStoresBase).
  // Whether such stores, up to one at `last`, may all be made by StorePlain: the board is
  // powered then (and so before) and has no observer.
  bool PlainStoresShort(Ticks last) const { return rail_.on_at(last) && !observer_; }
  void StorePlain(std::uint32_t address, std::uint32_t value) { gpio_.WritePort(address, value); }
  static constexpr std::uint32_t kPlainStoresBase = hw::GP0DAT_ADDR;
  static_assert(!RaisesEvents(hw::Part::GPIO), "the ports' stores raise no event");
  static constexpr std::uint32_t PlainStoreWords() {
    std::uint32_t words = 0;
    for (const std::uint32_t a :
         {hw::GP0DAT_ADDR, hw::GP0SET_ADDR, hw::GP0CLR_ADDR, hw::GP1DAT_ADDR, hw::GP1SET_ADDR,
          hw::GP1CLR_ADDR, hw::GP3DAT_ADDR, hw::GP3SET_ADDR, hw::GP3CLR_ADDR, hw::GP4DAT_ADDR,
          hw::GP4SET_ADDR, hw::GP4CLR_ADDR}) {
      words |= 1u << ((a - kPlainStoresBase) / 4);
    }
    return words;
  }
  // What Read would give now, without what a read changes in the models and without
  // recording a fault: for debuggers. Served whether the board is powered or not.
  std::uint32_t Peek(std::uint32_t address, unsigned width, bool *ok = nullptr);

  // The first kFaultLogCapacity faults; total() counts them all.
  static constexpr std::size_t kFaultLogCapacity = 1024;
  // A firmware that has faulted this often will not recover (a sound one never faults):
  // the scenario runner and the bench stop it there rather than run out a long wait.
  static constexpr std::uint64_t kRunawayFaults = 10000;
  const BoundedLog<BusFault> &faults() const { return faults_; }

  // Sees every access of the core after the board has served it, faults included, for tools
  // that record an engine's access stream (one test per access while unset).
  void set_access_observer(std::function<void(const BusAccess &)> observer) {
    observer_ = std::move(observer);
  }

  // Interrupts: whether the FIQ line to the core is asserted now (a source line raised and
  // enabled in FIQEN), and the earliest virtual time at which something happens without a
  // bus access in between (the earliest of the parts' events: Timer2's next timeout while it
  // runs, a pending power loss), so that a busy-wait stops there.
  bool FiqAsserted() { return powered() && fiq_.Asserts(InterruptLines()); }
  Ticks NextEventTime();
  // The levels of every part's interrupt lines (sim/board_part.h).
  std::uint32_t InterruptLines() const;

  // Supply: on until a power loss (here or through flash().InjectPowerLossAt) is reached.
  bool powered() const { return rail_.on_at(clock_.now()); }
  void InjectPowerLossAt(Ticks t) { rail_.LoseAt(t); }
  std::uint64_t unpowered_accesses() const { return unpowered_accesses_; }

  // Claims [base, base + size) for a model.
  void Map(std::uint32_t base, std::uint32_t size, Peripheral &model);

  // The model that serves a part's registers.
  Peripheral &ModelOf(hw::Part part);

  // Whether a write at `address` may change the FIQ line or the next event time (it is a
  // register of a part that RaisesEvents: the interrupt controller, the timer, power
  // control): an engine that runs ahead of the board between events must ask it again after
  // such a write.
  static constexpr bool WriteMayRaiseEvent(std::uint32_t address) {
    if constexpr (kEventRegistersFirst) {
      return address - hw::PERIPHERALS.base < kEventRegistersEnd;
    } else {
      return kEventWords.Holds(address);
    }
  }

  // Every part whose state a snapshot holds, by name, in the order a snapshot keeps them.
  struct Part {
    const char *name;
    PartState *state;
  };
  std::vector<Part> Parts();
  // The whole board's state, each part in a section of its own (sim/part_state.h).
  void SaveState(StateWriter &out);
  // All or nothing: false, with the board as it was, when `in` (all of it) is not a whole
  // board of this build (a part missing or damaged, another display); `in` has failed then.
  bool RestoreState(StateReader &in);

 private:
  // Which model a window belongs to: the board's own are called without a virtual call.
  enum class Route : std::uint8_t {
    kGpio,
    kSpi,
    kAdc,
    kDac,
    kPower,
    kTimer2,
    kFiq,
    kFlash,
    kOther
  };
  struct Window {
    std::uint32_t base;
    std::uint32_t size;
    Peripheral *model;
    Route route;
  };
  // The parts' lines, as the interrupt controller is given them.
  struct Sources final : InterruptSources {
    explicit Sources(const Board &board) : board(board) {}
    std::uint32_t Lines() const override { return board.InterruptLines(); }
    const Board &board;
  };

  const Window *Owner(std::uint32_t address) const;
  bool ReadFrom(const Window &window, std::uint32_t address, unsigned width, std::uint32_t &value);
  bool WriteTo(const Window &window, std::uint32_t address, std::uint32_t value, unsigned width);
  Route RouteOf(const Peripheral &model) const;
  // The rare ends of an access, out of line: no power, a fault, an observer.
  void Unpowered();
  void Refused(std::uint32_t address, unsigned width, bool write, std::uint32_t value);
  void Observe(std::uint32_t address, unsigned width, bool write, std::uint32_t value);

  // The windows of a main-loop pass and of a sweep's tick, decoded without the table.
  static constexpr hw::Window kGpioWindow = hw::WindowOf(hw::GP0CON_ADDR);
  static constexpr hw::Window kAdcWindow = hw::WindowOf(hw::ADCCON_ADDR);
  static constexpr hw::Window kSpiWindow = hw::WindowOf(hw::SPISTA_ADDR);

  // The register window in 16-byte slots, each naming the one window that owns it
  // (index + 1), none (0) or several (kSharedSlot).
  static constexpr std::uint32_t kRegisterWindow = hw::PERIPHERALS.base;
  static constexpr std::uint32_t kSlotSize = 16;
  static constexpr std::uint8_t kSharedSlot = 0xFF;

  BoardOptions options_;
  Clock clock_;
#define CORVANE_BOARD_MEMBER(type, name, ...) type name##_{__VA_ARGS__};
#define CORVANE_BOARD_PERIPHERAL_MEMBER(type, name, part, ...) type name##_{__VA_ARGS__};
  CORVANE_BOARD_PARTS(CORVANE_BOARD_PERIPHERAL_MEMBER, CORVANE_BOARD_MEMBER)
#undef CORVANE_BOARD_PERIPHERAL_MEMBER
#undef CORVANE_BOARD_MEMBER
  std::unique_ptr<DisplayPanel> display_;
  std::vector<Window> windows_;
  std::array<std::uint8_t, 0x10000 / kSlotSize> slots_{};
  BoundedLog<BusFault> faults_{kFaultLogCapacity, LogPolicy::kKeepFirst};
  std::function<void(const BusAccess &)> observer_;
  std::uint64_t unpowered_accesses_ = 0;
  // The interrupt controller only keeps a reference to it until it asks for lines, so it
  // may come after the parts, where it moves none of the members that the engines use most.
  Sources sources_{*this};
};

inline std::uint32_t Board::InterruptLines() const {
  std::uint32_t lines = 0;
#define CORVANE_BOARD_LINES(type, name, ...) lines |= InterruptLinesOf(name##_);
#define CORVANE_BOARD_PERIPHERAL_LINES(type, name, part, ...) CORVANE_BOARD_LINES(type, name)
  CORVANE_BOARD_PARTS(CORVANE_BOARD_PERIPHERAL_LINES, CORVANE_BOARD_LINES)
#undef CORVANE_BOARD_PERIPHERAL_LINES
#undef CORVANE_BOARD_LINES
  return lines;
}

// One table lookup and a bounds check for a register; the list only for the Flash/EE array.
inline const Board::Window *Board::Owner(std::uint32_t address) const {
  if (address >= kRegisterWindow) {
    const std::uint8_t slot = slots_[(address - kRegisterWindow) / kSlotSize];
    if (slot == 0) return nullptr;
    if (slot != kSharedSlot) {
      const Window &w = windows_[slot - 1u];
      return address - w.base < w.size ? &w : nullptr;
    }
  }
  for (const Window &w : windows_) {
    if (address - w.base < w.size) return &w;
  }
  return nullptr;
}

inline bool Board::ReadFrom(const Window &window, std::uint32_t address, unsigned width,
                            std::uint32_t &value) {
  switch (window.route) {
    case Route::kGpio:
      return gpio_.Read(address, width, value);
    case Route::kSpi:
      return spi_.Read(address, width, value);
    case Route::kAdc:
      return adc_.Read(address, width, value);
    case Route::kDac:
      return dac_.Read(address, width, value);
    case Route::kPower:
      return power_.Read(address, width, value);
    case Route::kTimer2:
      return timer2_.Read(address, width, value);
    case Route::kFiq:
      return fiq_.Read(address, width, value);
    case Route::kFlash:
      return flash_.Read(address, width, value);
    case Route::kOther:
      break;
  }
  return window.model->Read(address, width, value);
}

inline bool Board::WriteTo(const Window &window, std::uint32_t address, std::uint32_t value,
                           unsigned width) {
  switch (window.route) {
    case Route::kGpio:
      return gpio_.Write(address, value, width);
    case Route::kSpi:
      return spi_.Write(address, value, width);
    case Route::kAdc:
      return adc_.Write(address, value, width);
    case Route::kDac:
      return dac_.Write(address, value, width);
    case Route::kPower:
      return power_.Write(address, value, width);
    case Route::kTimer2:
      return timer2_.Write(address, value, width);
    case Route::kFiq:
      return fiq_.Write(address, value, width);
    case Route::kFlash:
      return flash_.Write(address, value, width);
    case Route::kOther:
      break;
  }
  return window.model->Write(address, value, width);
}

inline bool Board::Load(std::uint32_t address, unsigned width, std::uint32_t &value) {
  value = 0;
  if (!powered()) [[unlikely]] {
    Unpowered();
    return false;
  }
  bool served = false;
  if (kGpioWindow.Holds(address)) {
    served = gpio_.Read(address, width, value);
  } else if (kAdcWindow.Holds(address)) {
    served = adc_.Read(address, width, value);
  } else if (kSpiWindow.Holds(address)) {
    served = spi_.Read(address, width, value);
  } else {
    const Window *window = Owner(address);
    served = window != nullptr && ReadFrom(*window, address, width, value);
  }
  if (!served) [[unlikely]] {
    Refused(address, width, false, 0);
    value = 0;
  }
  if (observer_) [[unlikely]]
    Observe(address, width, false, value);
  return served;
}

inline bool Board::StoreToPorts(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (!powered()) [[unlikely]] {
    Unpowered();
    return false;
  }
  const bool served = gpio_.Write(address, value, width);
  if (!served) [[unlikely]]
    Refused(address, width, true, value);
  if (observer_) [[unlikely]]
    Observe(address, width, true, value);
  return served;
}

inline bool Board::Store(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (HoldsPorts(address)) return StoreToPorts(address, value, width);
  if (!powered()) [[unlikely]] {
    Unpowered();
    return false;
  }
  bool served = false;
  if (kSpiWindow.Holds(address)) {
    served = spi_.Write(address, value, width);
  } else {
    const Window *window = Owner(address);
    served = window != nullptr && WriteTo(*window, address, value, width);
  }
  if (!served) [[unlikely]]
    Refused(address, width, true, value);
  if (observer_) [[unlikely]]
    Observe(address, width, true, value);
  return served;
}

inline bool Board::LoadShortcut(std::uint32_t address, std::uint32_t &value) {
  if (!powered() || observer_) [[unlikely]]
    return false;
  bool served = false;
  if (kGpioWindow.Holds(address)) {
    served = gpio_.Read(address, 4, value);
  } else if (kAdcWindow.Holds(address)) {
    served = adc_.Read(address, 4, value);
  } else if (kSpiWindow.Holds(address)) {
    served = spi_.Read(address, 4, value);
  }
  return served;
}

inline std::uint32_t Board::Read(std::uint32_t address, unsigned width, bool *ok) {
  std::uint32_t value = 0;
  const bool served = Load(address, width, value);
  if (ok) *ok = served;
  return value;
}

inline void Board::Write(std::uint32_t address, std::uint32_t value, unsigned width, bool *ok) {
  const bool served = Store(address, value, width);
  if (ok) *ok = served;
}

}  // namespace corvane::sim

#endif
