// What the coverage recorder and the profiler need to know of an instruction from its
// encoding alone: whether it is a conditional branch (its outcome is a branch of coverage)
// and whether it is a call (BL: the profile's call graph).
#ifndef CORVANE_EMU_TRACE_INSTRUCTION_KIND_H
#define CORVANE_EMU_TRACE_INSTRUCTION_KIND_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::emu::trace {

// Thumb B<cond> (conditions 0xE and 0xF are the undefined space and SWI).
inline bool IsThumbConditionalBranch(std::uint16_t op) {
  return (op & 0xF000) == 0xD000 && ((op >> 8) & 0xF) < 0xE;
}
// ARM B or BL with a condition other than always.
inline bool IsArmConditionalBranch(std::uint32_t op) {
  return (op >> 28) < 0xE && (op & 0x0E000000) == 0x0A000000;
}
// The second half of a Thumb BL (the one that branches), and an ARM BL.
inline bool IsThumbCall(std::uint16_t op) { return (op & 0xF800) == 0xF800; }
inline bool IsArmCall(std::uint32_t op) { return (op & 0x0F000000) == 0x0B000000; }

// The image's code read as instructions; addresses beyond it read as 0.
class CodeView {
 public:
  explicit CodeView(std::vector<std::uint8_t> code) : code_(std::move(code)) {}
  std::uint16_t Half(std::uint32_t address) const {
    std::uint16_t op = 0;
    if (address + 2 <= code_.size()) std::memcpy(&op, code_.data() + address, 2);
    return op;
  }
  std::uint32_t Word(std::uint32_t address) const {
    std::uint32_t op = 0;
    if (address + 4 <= code_.size()) std::memcpy(&op, code_.data() + address, 4);
    return op;
  }
  bool ConditionalBranch(std::uint32_t address, bool thumb) const {
    return thumb ? IsThumbConditionalBranch(Half(address)) : IsArmConditionalBranch(Word(address));
  }
  bool Call(std::uint32_t address, bool thumb) const {
    return thumb ? IsThumbCall(Half(address)) : IsArmCall(Word(address));
  }
  std::uint32_t size() const { return static_cast<std::uint32_t>(code_.size()); }

 private:
  std::vector<std::uint8_t> code_;
};

// The code area's address of a flash address (the mirror at 0 and the array at 0x80000).
inline std::uint32_t CodeAddress(std::uint32_t address) {
  return address >= 0x80000 ? address - 0x80000 : address;
}

}  // namespace corvane::emu::trace

#endif
