// GPIO ports 0 to 4 (ports 0, 1, 3 and 4 on this part; registers in
// platform/aduc7024_registers.h). GPxDAT: bits 0-7 pin levels (read only), 16-23 output latches,
// 24-31 directions (1 = output). GPxSET / GPxCLR: a 1 in bit 16 + n raises / lowers latch n and
// leaves the rest. GPxCON: pin functions, stored. An input pin reads its external level
// (pulled up when nothing drives it); an output pin reads its latch. Port 4 carries the
// buttons: a held button pulls its pin low.
#ifndef CORVANE_SIM_PERIPHERALS_GPIO_H
#define CORVANE_SIM_PERIPHERALS_GPIO_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/aduc7024_registers.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"

namespace corvane::sim {

class Gpio final : public Peripheral, public PartState {
 public:
  static constexpr int kPorts = 5;

  // Called after any write that may have changed a port's pin levels: port, levels.
  using Listener = std::function<void(int port, std::uint8_t levels)>;
  // The pins of a port whose rising and falling edges a watcher is told of.
  struct Edges {
    std::uint8_t rising = 0;
    std::uint8_t falling = 0;
  };
  // The model that follows pins of one port (the display link's receiver): told, through a
  // plain virtual call and before the listeners are, after a write or an outside change that
  // made one of the edges it watches; `rose` and `fell` are all the pins that did. One a port;
  // a later one takes the place of the earlier.
  class PinWatcher {
   public:
    virtual void PinsChanged(int port, std::uint8_t levels, std::uint8_t rose,
                             std::uint8_t fell) = 0;

   protected:
    ~PinWatcher() = default;
  };

  // Inline (below): the display link's bit-banging makes these the board's commonest. Declared
  // inline here so that Peek stays the class's key function: its vtable and type then live in
  // gpio.cpp alone, not in every file (with or without RTTI) that includes this header.
  inline bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  [[gnu::always_inline]] inline bool Write(std::uint32_t address, std::uint32_t value,
                                           unsigned width) override;
  // A write of GPxDAT, GPxSET or GPxCLR of a port there is (the caller knows it is one).
  [[gnu::always_inline]] inline void WritePort(std::uint32_t address, std::uint32_t value);
  // A read that is not counted in dat_reads().
  bool Peek(std::uint32_t address, unsigned width, std::uint32_t &value) override;

  // Pin levels as the outside world sees them.
  std::uint8_t levels(int port) const { return ports_[port].levels; }
  bool pin(int port, int n) const { return (levels(port) >> n) & 1; }
  std::uint8_t latches(int port) const { return ports_[port].latch; }
  std::uint8_t directions(int port) const { return ports_[port].direction; }
  std::uint32_t con(int port) const { return ports_[port].con; }

  // What drives the input pins from outside (1 = high); buttons set port 4 through this.
  void set_external(int port, std::uint8_t levels);

  void AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }
  void WatchPort(int port, PinWatcher &watcher, Edges edges) {
    ports_[port].watcher = &watcher;
    ports_[port].edges = edges;
  }

  // How often the core has read a port's DAT register: the front panel keeps a tapped
  // button held until the firmware has seen it.
  std::uint64_t dat_reads(int port) const { return dat_reads_[port]; }
  // Reads that the core's fast-forward skipped, each as if made.
  void CountDatReads(int port, std::uint64_t reads) { dat_reads_[port] += reads; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  struct Port {
    PinWatcher *watcher = nullptr;  // with the edges it watches (none while there is none)
    std::uint32_t con = 0;
    std::uint8_t latch = 0;
    std::uint8_t direction = 0;
    std::uint8_t external = 0xFF;
    // What the three give: an output pin its latch, an input pin its outside level; kept, so
    // that a write and the display link's receiver find it in one load.
    std::uint8_t levels = 0xFF;
    Edges edges;
    void UpdateLevels() {
      levels = static_cast<std::uint8_t>((latch & direction) | (external & ~direction));
    }
  };
  // On the main screen nearly every write is the display link's, and two in three of those
  // make no edge its receiver watches (the data line, the clock's fall): they cost a compare.
  void Notify(int port, std::uint8_t before, std::uint8_t levels) {
    const Port &p = ports_[port];
    const auto rose = static_cast<std::uint8_t>(levels & ~before);
    const auto fell = static_cast<std::uint8_t>(before & ~levels);
    if (((rose & p.edges.rising) | (fell & p.edges.falling)) != 0) {
      p.watcher->PinsChanged(port, levels, rose, fell);
    }
    if (!listeners_.empty()) [[unlikely]]
      NotifyListeners(port, levels);
  }
  // Out of line: tools and tests listen, the display link and the engines do not.
  void NotifyListeners(int port, std::uint8_t levels);
  // GPxCON is a word a port from GP0CON; GPxDAT, GPxSET and GPxCLR are at 0x10 * port + 0, 4,
  // 8 from GP0DAT.
  static constexpr std::uint32_t kConBase = hw::GP0CON_ADDR;
  static constexpr std::uint32_t kDatBase = hw::GP0DAT_ADDR;
  static constexpr std::uint32_t kPortStride = hw::GP1DAT_ADDR - hw::GP0DAT_ADDR;
  static constexpr std::uint32_t kSetOffset = hw::GP0SET_ADDR - hw::GP0DAT_ADDR;
  static constexpr std::uint32_t kClrOffset = hw::GP0CLR_ADDR - hw::GP0DAT_ADDR;
  static_assert(hw::GP1CON_ADDR - hw::GP0CON_ADDR == 4 &&
                hw::GP4DAT_ADDR - hw::GP0DAT_ADDR == 4 * kPortStride &&
                hw::GP3CLR_ADDR - hw::GP3DAT_ADDR == kClrOffset);

  std::array<Port, kPorts> ports_{};
  std::array<std::uint64_t, kPorts> dat_reads_{};
  std::vector<Listener> listeners_;
};

inline bool Gpio::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  if (address >= kConBase && address < kDatBase) {
    const std::uint32_t port = (address - kConBase) / 4;
    if (port >= kPorts || port == 2) return false;
    value = ports_[port].con;
    return true;
  }
  const std::uint32_t port = (address - kDatBase) / kPortStride;
  const std::uint32_t reg = (address - kDatBase) % kPortStride;
  if (port >= kPorts || port == 2) return false;
  const Port &p = ports_[port];
  switch (reg) {
    case 0:  // DAT
      ++dat_reads_[port];
      value = hw::GP0DAT_IN.Place(levels(static_cast<int>(port))) | hw::GP0DAT_OUT.Place(p.latch) |
              hw::GP0DAT_DIR.Place(p.direction);
      return true;
    case kSetOffset:  // SET and CLR read back the output latches
    case kClrOffset:
      value = hw::GP0SET_PINS.Place(p.latch);
      return true;
    default:
      return false;
  }
}

inline bool Gpio::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  if (address >= kConBase && address < kDatBase) {
    const std::uint32_t port = (address - kConBase) / 4;
    if (port >= kPorts || port == 2) return false;
    ports_[port].con = value;
    return true;
  }
  const std::uint32_t port = (address - kDatBase) / kPortStride;
  const std::uint32_t reg = (address - kDatBase) % kPortStride;
  if (port >= kPorts || port == 2) return false;
  if (reg != 0 && reg != kSetOffset && reg != kClrOffset) return false;
  WritePort(address, value);
  return true;
}

inline void Gpio::WritePort(std::uint32_t address, std::uint32_t value) {
  const std::uint32_t port = (address - kDatBase) / kPortStride;
  const std::uint32_t reg = (address - kDatBase) % kPortStride;
  // The new levels are worked out from the old ones in registers: a set or a clear moves
  // only the output pins among its bits.
  Port &p = ports_[port];
  const auto bits = static_cast<std::uint8_t>(hw::GP0SET_PINS.Get(value));
  const std::uint8_t before = p.levels;
  std::uint8_t levels = before;
  switch (reg) {
    case 0: {
      const auto direction = static_cast<std::uint8_t>(hw::GP0DAT_DIR.Get(value));
      p.latch = bits;
      p.direction = direction;
      levels = static_cast<std::uint8_t>((bits & direction) | (p.external & ~direction));
      break;
    }
    case kSetOffset:
      p.latch = static_cast<std::uint8_t>(p.latch | bits);
      levels = static_cast<std::uint8_t>(before | (bits & p.direction));
      break;
    default:  // kClrOffset
      p.latch = static_cast<std::uint8_t>(p.latch & ~bits);
      levels = static_cast<std::uint8_t>(before & ~(bits & p.direction));
      break;
  }
  p.levels = levels;
  Notify(static_cast<int>(port), before, levels);
}

}  // namespace corvane::sim

#endif
