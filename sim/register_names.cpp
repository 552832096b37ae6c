/*
 * The chip's register description is copied once, on first use, into a static list that name
 * lookups then search in order.
 */
#include "sim/register_names.h"

#include <cctype>

#include "platform/aduc7024_registers.h"
#include "sim/board.h"

namespace corvane::sim {

const std::vector<RegisterName> &RegisterNames() {
  static const std::vector<RegisterName> kNames = [] {
    std::vector<RegisterName> names;
    for (const hw::Register &r : hw::kRegisters) names.push_back({r.name, r.address});
    return names;
  }();
  return kNames;
}

std::optional<std::uint32_t> RegisterAddress(std::string_view name) {
  for (const RegisterName &r : RegisterNames()) {
    // Equal lengths keep the index into r.name within range below.
    if (r.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      // Only the caller's letter is raised, so a listed name must itself be upper case to match.
      same = std::toupper(static_cast<unsigned char>(name[i])) == r.name[i];
    }
    if (same) return r.address;
  }
  return std::nullopt;
}

std::uint32_t PeekRegister(Board &board, std::uint32_t address, bool *ok) {
  return board.Peek(address, 4, ok);
}

}  // namespace corvane::sim
