#include "sim/gpio.h"

namespace corvane::sim {

namespace {
// Register offsets from kDatBase: each port has DAT, SET, CLR at 0x10 * port + 0, 4, 8.
constexpr std::uint32_t kPortStride = 0x10;
}  // namespace

std::uint8_t Gpio::levels(int port) const {
  const Port &p = ports_[port];
  return static_cast<std::uint8_t>((p.latch & p.direction) | (p.external & ~p.direction));
}

void Gpio::set_external(int port, std::uint8_t levels) {
  ports_[port].external = levels;
  Changed(port);
}

bool Gpio::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  const std::array<std::uint64_t, kPorts> reads = dat_reads_;
  const bool ok = Read(address, width, value);
  dat_reads_ = reads;
  return ok;
}

bool Gpio::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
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
      value = levels(static_cast<int>(port)) | (std::uint32_t{p.latch} << 16) |
              (std::uint32_t{p.direction} << 24);
      return true;
    case 4:  // SET and CLR read back the output latches
    case 8:
      value = std::uint32_t{p.latch} << 16;
      return true;
    default:
      return false;
  }
}

bool Gpio::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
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
  Port &p = ports_[port];
  const auto bits = static_cast<std::uint8_t>(value >> 16);
  switch (reg) {
    case 0:
      p.latch = bits;
      p.direction = static_cast<std::uint8_t>(value >> 24);
      break;
    case 4:
      p.latch |= bits;
      break;
    case 8:
      p.latch &= static_cast<std::uint8_t>(~bits);
      break;
    default:
      return false;
  }
  Changed(static_cast<int>(port));
  return true;
}

void Gpio::Changed(int port) {
  const std::uint8_t now = levels(port);
  for (auto &listener : listeners_) listener(port, now);
}

}  // namespace corvane::sim
