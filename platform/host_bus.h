// Host build of the register layer: a register or Flash/EE cell is a small value that names
// an address; reading it or assigning to it is one access on the simulated board's bus,
// in the same order and with the same width as the target's volatile access.
//
// Each value also remembers the source line that named it (the access site), so that the
// engine can charge the time the ARM image spends between two accesses at those sites.
#ifndef CORVANE_PLATFORM_HOST_BUS_H
#define CORVANE_PLATFORM_HOST_BUS_H

#include <cstdint>

// Implemented by the engine that runs the host-built firmware (sim/host/host_engine.cpp). `file`
// and `line` name the access site; `file` is the same pointer for every site of a file.
extern "C" {
std::uint32_t corvane_bus_read(std::uint32_t address, unsigned width_bytes, const char *file,
                               unsigned line);
void corvane_bus_write(std::uint32_t address, std::uint32_t value, unsigned width_bytes,
                       const char *file, unsigned line);
// A busy-wait of `iterations` passes of the target's three-instruction delay loop.
void corvane_bus_spin(std::uint32_t iterations);
}

namespace corvane::platform {

struct Reg32 {
  std::uint32_t address;
  unsigned line = __builtin_LINE();
  const char *file = __builtin_FILE();

  operator std::uint32_t() const { return corvane_bus_read(address, 4, file, line); }  // NOLINT
  const Reg32 &operator=(std::uint32_t value) const {
    corvane_bus_write(address, value, 4, file, line);
    return *this;
  }
  const Reg32 &operator&=(std::uint32_t value) const { return *this = *this & value; }
  const Reg32 &operator|=(std::uint32_t value) const { return *this = *this | value; }
  const Reg32 &operator^=(std::uint32_t value) const { return *this = *this ^ value; }
  const Reg32 &operator+=(std::uint32_t value) const { return *this = *this + value; }
  const Reg32 &operator-=(std::uint32_t value) const { return *this = *this - value; }
};

// Flash/EE cells are read in place; they change only through the Flash/EE controller.
struct Cell16 {
  std::uint32_t address;
  unsigned line = __builtin_LINE();
  const char *file = __builtin_FILE();
  operator std::uint16_t() const {  // NOLINT
    return static_cast<std::uint16_t>(corvane_bus_read(address, 2, file, line));
  }
};

struct Cell32 {
  std::uint32_t address;
  unsigned line = __builtin_LINE();
  const char *file = __builtin_FILE();
  operator std::uint32_t() const { return corvane_bus_read(address, 4, file, line); }  // NOLINT
};

}  // namespace corvane::platform

#endif
