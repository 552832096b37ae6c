// The ADuC7024's memory-mapped registers by name, for scenarios and tools that name a register
// the way the datasheet and the firmware do.
#ifndef CORVANE_SIM_REGISTER_NAMES_H
#define CORVANE_SIM_REGISTER_NAMES_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::sim {

struct RegisterName {
  std::string_view name;
  std::uint32_t address;
};

// Every register of the chip's description (platform/aduc7024_registers.h), in address order.
const std::vector<RegisterName> &RegisterNames();

// Upper or lower case alike: "gp4dat" is GP4DAT.
std::optional<std::uint32_t> RegisterAddress(std::string_view name);

class Board;

// Reads a register as the core would, but without what a read would change (Board::Peek):
// the value the firmware would see now. `ok` is false for a register no model serves.
std::uint32_t PeekRegister(Board &board, std::uint32_t address, bool *ok);

}  // namespace corvane::sim

#endif
