// The symbol table of a 32-bit little-endian ELF file (the firmware image's .elf), read
// without the toolchain, so the emulator and its tests find C_Entry, the image boundaries
// and the globals by name.
#ifndef CORVANE_EMU_ELF_SYMBOLS_H
#define CORVANE_EMU_ELF_SYMBOLS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane::emu {

class ElfSymbols {
 public:
  // False (with `error` set) when the file cannot be read or is not an ELF32 LE file.
  bool Load(const std::string &path, std::string &error);

  // The symbol's value (for a Thumb function, with bit 0 set as the linker gives it).
  std::optional<std::uint32_t> Find(const std::string &name) const;
  std::uint32_t SizeOf(const std::string &name) const;
  bool empty() const { return symbols_.empty(); }

 private:
  struct Symbol {
    std::uint32_t value;
    std::uint32_t size;
  };
  std::map<std::string, Symbol> symbols_;
};

}  // namespace corvane::emu

#endif
