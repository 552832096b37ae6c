/*
 * Passes changes of the outside pin levels on to those following the port, and offers an uncounted
 * register read.
 */
#include "sim/gpio.h"

namespace corvane::sim {

void Gpio::set_external(int port, std::uint8_t levels) {
  ports_[port].external = levels;
  Notify(port, this->levels(port));
}

void Gpio::NotifyListeners(int port, std::uint8_t levels) {
  for (auto &listener : listeners_) listener(port, levels);
}

bool Gpio::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  // Read counts DAT reads, so the counts are saved and put back.
  const std::array<std::uint64_t, kPorts> reads = dat_reads_;
  const bool ok = Read(address, width, value);
  dat_reads_ = reads;
  return ok;
}

}  // namespace corvane::sim
