#include "emu/elf_symbols.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace corvane::emu {

namespace {

constexpr std::uint32_t kSymbolTable = 2;  // SHT_SYMTAB
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 16;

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
  symbols_.clear();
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
    for (std::size_t at = offset; at + kSymbolSize <= offset + size; at += kSymbolSize) {
      const std::size_t name = Word(bytes, at);
      if (name >= strings_size) continue;
      const char *text = reinterpret_cast<const char *>(bytes.data() + strings + name);
      const std::size_t length = strnlen(text, strings_size - name);
      if (length == 0) continue;
      symbols_.emplace(std::string(text, length), Symbol{Word(bytes, at + 4), Word(bytes, at + 8)});
    }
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

}  // namespace corvane::emu
