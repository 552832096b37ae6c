/*
 * Reads a whole ELF file into memory and turns its first symbol table into two indexes: a map by
 * name, and a list of code symbols sorted by address. Load fills both and must succeed before
 * lookups find anything. Find and SizeOf use the map, while CodeSymbolAt walks the sorted list
 * backwards from an address.
 */
#include "emu/elf_symbols.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace corvane::emu {

namespace {

constexpr std::uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr std::uint32_t kExecutable = 4;   // SHF_EXECINSTR
constexpr unsigned kTypeNone = 0, kTypeFunction = 2;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 16;

// Assembles the bytes from the top one down, so 78 56 34 12 gives 0x12345678 whatever the host's
// byte order. There is no bounds check: the caller must know that at + 3 is inside the file.
std::uint32_t Word(const std::vector<std::uint8_t> &bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

std::uint32_t Half(const std::vector<std::uint8_t> &bytes, std::size_t at) {
  return bytes[at] | (static_cast<std::uint32_t>(bytes[at + 1]) << 8);
}

}  // namespace

bool ElfSymbols::Load(const std::string &path, std::string &error) {
  // Cleared before anything can fail, so a failed load leaves no symbols of an earlier file.
  symbols_.clear();
  code_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  if (bytes.size() < 52 ||
      std::memcmp(bytes.data(),
                  "\x7F"
                  "ELF",
                  4) != 0 ||
      bytes[4] != 1 || bytes[5] != 1) {
    error = path + " is not a 32-bit little-endian ELF file";
    return false;
  }
  const std::size_t sections = Word(bytes, 32);
  const std::size_t count = Half(bytes, 48);
  auto header = [&](std::size_t index) { return sections + index * kSectionHeaderSize; };
  // Must come before the first header read, as Word does not check its offset.
  if (sections + count * kSectionHeaderSize > bytes.size()) {
    error = path + ": section headers beyond the end of the file";
    return false;
  }
  for (std::size_t s = 0; s < count; ++s) {
    if (Word(bytes, header(s) + 4) != kSymbolTable) continue;
    const std::size_t offset = Word(bytes, header(s) + 16);
    const std::size_t size = Word(bytes, header(s) + 20);
    const std::size_t link = Word(bytes, header(s) + 24);
    if (link >= count || offset + size > bytes.size()) break;
    const std::size_t strings = Word(bytes, header(link) + 16);
    const std::size_t strings_size = Word(bytes, header(link) + 20);
    if (strings + strings_size > bytes.size()) break;
    // A partial entry at the end is ignored: a size of 40 gives entries at 0 and 16, since 32 + 16
    // exceeds 40.
    for (std::size_t at = offset; at + kSymbolSize <= offset + size; at += kSymbolSize) {
      const std::size_t name = Word(bytes, at);
      if (name >= strings_size) continue;
      const char *text = reinterpret_cast<const char *>(bytes.data() + strings + name);
      // The length is capped at the end of the string table, in case the last name has no
      // terminator.
      const std::size_t length = strnlen(text, strings_size - name);
      if (length == 0) continue;
      const std::string symbol_name(text, length);
      const std::uint32_t value = Word(bytes, at + 4), symbol_size = Word(bytes, at + 8);
      // For a repeated name emplace keeps the first entry, while code_ below takes every one that
      // qualifies.
      symbols_.emplace(symbol_name, Symbol{value, symbol_size});
      // Code: functions, and labels in executable sections but for the ARM mapping
      // symbols ($a, $t, $d) that mark the state of what follows.
      const unsigned type = bytes[at + 12] & 0xF;
      const std::size_t section = Half(bytes, at + 14);
      // Section 0 marks an undefined symbol. The count test keeps reserved indexes, such as 0xFFF1
      // for absolute symbols, from being used to find a header.
      const bool in_code =
          section > 0 && section < count && (Word(bytes, header(section) + 8) & kExecutable) != 0;
      if (in_code && symbol_name[0] != '$' && (type == kTypeFunction || type == kTypeNone)) {
        // A Thumb function valued 0x80101 is stored with start 0x80100, to match the even
        // addresses CodeSymbolAt compares.
        code_.push_back({value & ~1u, type == kTypeFunction ? symbol_size : 0,
                         type == kTypeFunction, symbol_name});
      }
    }
    // By address; at one address a function before a label.
    std::sort(code_.begin(), code_.end(), [](const CodeSymbol &a, const CodeSymbol &b) {
      return a.start != b.start ? a.start < b.start : a.function > b.function;
    });
    return true;
  }
  error = path + " has no symbol table";
  return false;
}

std::optional<std::uint32_t> ElfSymbols::Find(const std::string &name) const {
  const auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second.value;
}

std::uint32_t ElfSymbols::SizeOf(const std::string &name) const {
  const auto it = symbols_.find(name);
  return it == symbols_.end() ? 0 : it->second.size;
}

std::optional<ElfSymbols::Place> ElfSymbols::CodeSymbolAt(std::uint32_t address) const {
  address &= ~1u;
  // The last symbol starting at or below the address.
  auto it = std::upper_bound(code_.begin(), code_.end(), address,
                             [](std::uint32_t a, const CodeSymbol &s) { return a < s.start; });
  const CodeSymbol *label = nullptr;
  while (it != code_.begin()) {
    --it;
    if (it->function) {
      // The start is never above the address here, so the subtraction cannot wrap. With a function
      // at 0x100 of size 0x20, address 0x110 gives offset 0x10; 0x134 is past its end, and a label
      // at 0x130 passed on the way gives offset 4.
      if (address - it->start < it->size) return Place{it->name, address - it->start};
      break;  // past its end: only a label after it could hold the address
    }
    if (label && it->start != label->start) break;
    // The walk goes downwards, so the first label met is the nearest and is kept.
    if (!label) label = &*it;
  }
  if (!label) return std::nullopt;
  return Place{label->name, address - label->start};
}

}  // namespace corvane::emu
