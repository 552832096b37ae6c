// The simulated board: the ADuC7024's peripherals and everything wired to them, behind one
// address map, all on one virtual clock. Both engines (the host-built firmware and the
// emulated ARM image) drive the same board.
#ifndef CORVANE_SIM_BOARD_H
#define CORVANE_SIM_BOARD_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/buttons.h"
#include "sim/clock.h"
#include "sim/gpio.h"
#include "sim/peripheral.h"

namespace corvane::sim {

// An access that no model owns, or that the owning model refuses.
struct BusFault {
  Ticks when;
  std::uint32_t address;
  unsigned width;
  bool write;
  std::uint32_t value;
};

std::string Describe(const BusFault &fault);

class Board {
 public:
  Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  Clock &clock() { return clock_; }
  const Clock &clock() const { return clock_; }
  Gpio &gpio() { return gpio_; }
  Buttons &buttons() { return buttons_; }

  // One bus access of the core. An access that no model serves is recorded as a fault and
  // reads 0; `ok` (when given) tells the caller, so that an emulated core can abort.
  std::uint32_t Read(std::uint32_t address, unsigned width, bool *ok = nullptr);
  void Write(std::uint32_t address, std::uint32_t value, unsigned width, bool *ok = nullptr);

  const std::vector<BusFault> &faults() const { return faults_; }

  // Interrupts: whether the FIQ line to the core is asserted now, and the earliest virtual
  // time at which a model may assert it without a bus access in between (for busy-waits).
  bool FiqAsserted();
  Ticks NextEventTime();

  // Claims [base, base + size) for a model.
  void Map(std::uint32_t base, std::uint32_t size, Peripheral &model);

 private:
  struct Window {
    std::uint32_t base;
    std::uint32_t size;
    Peripheral *model;
  };
  Peripheral *Owner(std::uint32_t address);

  Clock clock_;
  Gpio gpio_{clock_};
  Buttons buttons_{gpio_};
  std::vector<Window> windows_;
  std::vector<BusFault> faults_;
};

}  // namespace corvane::sim

#endif
