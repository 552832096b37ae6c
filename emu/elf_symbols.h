// The symbol table of a 32-bit little-endian ELF file (the firmware image's .elf), read
// without the toolchain, so the emulator and its tests find C_Entry, the image boundaries
// and the globals by name.
#ifndef CORVANE_EMU_ELF_SYMBOLS_H
#define CORVANE_EMU_ELF_SYMBOLS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::emu {

class ElfSymbols {
 public:
  // False (with `error` set) when the file cannot be read or is not an ELF32 LE file.
  bool Load(const std::string &path, std::string &error);

  // The symbol's value (for a Thumb function, with bit 0 set as the linker gives it).
  std::optional<std::uint32_t> Find(const std::string &name) const;
  std::uint32_t SizeOf(const std::string &name) const;
  bool empty() const { return symbols_.empty(); }

  // The code symbol that holds `address` (bit 0 ignored): the function whose extent covers
  // it, else the nearest label of executable code at or below it (the start-up code's labels
  // have no size). Names as the .elf has them (mangled).
  struct Place {
    std::string name;
    std::uint32_t offset;
  };
  std::optional<Place> CodeSymbolAt(std::uint32_t address) const;

 private:
  struct Symbol {
    std::uint32_t value;
    std::uint32_t size;
  };
  struct CodeSymbol {
    std::uint32_t start;  // Thumb bit cleared
    std::uint32_t size;   // 0 for a label
    bool function;
    std::string name;
  };
  std::map<std::string, Symbol> symbols_;
  std::vector<CodeSymbol> code_;  // by start address
};

}  // namespace corvane::emu

#endif
