// A model that owns a window of the simulated board's address space.
#ifndef CORVANE_SIM_PERIPHERAL_H
#define CORVANE_SIM_PERIPHERAL_H

#include <cstdint>

namespace corvane::sim {

class Peripheral {
 public:
  virtual ~Peripheral() = default;
  // `width` is 1, 2 or 4 bytes. Addresses are absolute. An address inside the model's
  // window that it has no register for is reported by returning false.
  virtual bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) = 0;
  virtual bool Write(std::uint32_t address, std::uint32_t value, unsigned width) = 0;
  // What Read would give now, without what a read changes (a flag it clears, a result it
  // consumes, a count it keeps), for debuggers and expectations. Models whose reads change
  // nothing keep this default.
  virtual bool Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
    return Read(address, width, value);
  }
};

}  // namespace corvane::sim

#endif
