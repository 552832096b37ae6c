/*
 * Turns an ELF file's symbols and DWARF data into tables that answer, for a code address, which
 * source line, function copy and kind of content lie there. Load fills them in order: mapping
 * symbols through libelf, then the line rows, then the function entries through libdw. Lines and
 * scopes are looked up by address / 2 in line_at_ and scope_at_, which hold indexes into ranges_
 * and scopes_, or -1 for none. Both tables get their size during Load, so the lookups need a Load
 * that returned true. File names from both DWARF passes share the one numbering in files_.
 */
#include "emu/trace/debug_info.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "emu/trace/coverage_data.h"

namespace corvane::emu::trace {

namespace {

// Closes what it holds however the reading ends.
struct OpenElf {
  int fd = -1;
  Dwarf *dwarf = nullptr;
  ~OpenElf() {
    // The Dwarf handle was opened on the descriptor, so it has to end before the descriptor
    // closes.
    if (dwarf != nullptr) dwarf_end(dwarf);
    if (fd >= 0) close(fd);
  }
};

// Prefers the linkage name, which tells overloads apart, and falls back to the plain one. The
// integrating lookup follows an entry's origin or specification, so an inlined copy gets the name
// of the function it copies. The text belongs to the Dwarf handle and lasts only until that is
// closed.
const char *NameOf(Dwarf_Die *die) {
  Dwarf_Attribute attribute;
  for (const int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name, DW_AT_name}) {
    if (dwarf_attr_integrate(die, name, &attribute) != nullptr) {
      if (const char *text = dwarf_formstring(&attribute)) return text;
    }
  }
  return nullptr;
}

}  // namespace

bool DebugInfo::Load(const std::string &elf_path, std::string &error) {
  *this = DebugInfo();
  // libelf has to be told the ELF version before elf_begin will work.
  elf_version(EV_CURRENT);
  OpenElf elf;
  elf.fd = open(elf_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (elf.fd < 0) {
    error = "cannot open " + elf_path;
    return false;
  }
  if (!ReadMappingSymbols(elf.fd, error)) {
    error = elf_path + ": " + error;
    return false;
  }
  elf.dwarf = dwarf_begin(elf.fd, DWARF_C_READ);
  if (elf.dwarf == nullptr) {
    error = elf_path + ": no debug information (" + dwarf_errmsg(-1) + ")";
    return false;
  }
  if (!ReadLines(elf.dwarf, error)) {
    error = elf_path + ": " + error;
    return false;
  }
  scope_at_.assign(kCodeAreaSize / 2, -1);
  FunctionIndex index;
  Dwarf_CU *cu = nullptr;
  Dwarf_Die cu_die;
  while (dwarf_get_units(elf.dwarf, cu, &cu, nullptr, nullptr, &cu_die, nullptr) == 0) {
    ReadScopes(&cu_die, -1, index);
  }
  return true;
}

// Paths are normalised as text only, so "a/b/../c.cpp" and "a/c.cpp" share an index while a
// symbolic link keeps its own. Entries are only appended, which keeps the indexes already stored
// in ranges_ and functions_ valid.
int DebugInfo::FileIndex(const std::string &path) {
  const std::string normal = std::filesystem::path(path).lexically_normal().string();
  const auto found = std::find(files_.begin(), files_.end(), normal);
  if (found != files_.end()) return static_cast<int>(found - files_.begin());
  files_.push_back(normal);
  return static_cast<int>(files_.size()) - 1;
}

namespace {

using Interval = std::pair<Dwarf_Addr, Dwarf_Addr>;

void AddRanges(Dwarf_Die *die, bool from_zero, std::vector<Interval> &to) {
  Dwarf_Addr base = 0, begin = 0, end = 0;
  // dwarf_ranges returns the offset to go on from, 0 at the end and a negative value on error, so
  // an error ends the list like its end does.
  for (std::ptrdiff_t offset = 0; (offset = dwarf_ranges(die, offset, &base, &begin, &end)) > 0;) {
    if ((begin != 0 || from_zero) && end > begin) to.emplace_back(begin, end);
  }
}

// The code of a unit as it was linked: its functions' addresses. The linker leaves the line
// rows and the entries of the functions it dropped, at address 0 on, where the only code is
// the start-up module's vectors; so a function at 0 is a dropped one, and a unit without
// functions (the start-up module, assembled) is its own ranges.
std::vector<Interval> LinkedCode(Dwarf_Die *cu_die) {
  std::vector<Interval> code;
  std::vector<Dwarf_Die> stack;
  Dwarf_Die child;
  if (dwarf_child(cu_die, &child) == 0) stack.push_back(child);
  bool functions = false;
  while (!stack.empty()) {
    Dwarf_Die die = stack.back();
    stack.pop_back();
    Dwarf_Die sibling;
    // The sibling goes on the stack before any child, so the walk needs no recursion and still
    // reaches the whole level. Functions are not descended into.
    if (dwarf_siblingof(&die, &sibling) == 0) stack.push_back(sibling);
    const int tag = dwarf_tag(&die);
    if (tag == DW_TAG_subprogram) {
      Dwarf_Addr low = 0;
      // Set for dropped functions too: a unit whose functions were all dropped must yield no code,
      // not fall back to its own ranges below. A mere declaration has neither attribute and
      // doesn't count.
      if (dwarf_lowpc(&die, &low) == 0 || dwarf_hasattr(&die, DW_AT_ranges)) functions = true;
      AddRanges(&die, false, code);
    } else if ((tag == DW_TAG_namespace || tag == DW_TAG_class_type ||
                tag == DW_TAG_structure_type) &&
               dwarf_child(&die, &child) == 0) {
      stack.push_back(child);
    }
  }
  if (!functions) AddRanges(cu_die, true, code);
  return code;
}

// An end-of-sequence row stands one past the last byte, so its bounds shift: for code from 0x100
// up to 0x120, an end row at 0x120 belongs and one at 0x100 does not, the reverse of an ordinary
// row.
bool Within(const std::vector<Interval> &code, Dwarf_Addr address, bool end_of_sequence) {
  for (const Interval &i : code) {
    if (end_of_sequence ? address > i.first && address <= i.second
                        : address >= i.first && address < i.second)
      return true;
  }
  return false;
}

}  // namespace

bool DebugInfo::ReadLines(void *handle, std::string &error) {
  auto *dwarf = static_cast<Dwarf *>(handle);
  line_at_.assign(kCodeAreaSize / 2, -1);
  Dwarf_CU *cu = nullptr;
  Dwarf_Die cu_die;
  // Keyed by pointer, this spares normalising and searching the path again for every row.
  std::map<const char *, int> file_of;  // libdw keeps each file's name in one place
  struct Row {
    Dwarf_Addr address;
    int line;
    const char *source;
    bool end;
  };
  while (dwarf_get_units(dwarf, cu, &cu, nullptr, nullptr, &cu_die, nullptr) == 0) {
    Dwarf_Lines *lines = nullptr;
    std::size_t count = 0;
    if (dwarf_getsrclines(&cu_die, &lines, &count) != 0) continue;
    // libdw gives the rows by address; only those of code that was linked count.
    const std::vector<Interval> code = LinkedCode(&cu_die);
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
      Dwarf_Line *line = dwarf_onesrcline(lines, i);
      Row row{0, 0, nullptr, false};
      if (dwarf_lineendsequence(line, &row.end) != 0 || dwarf_lineaddr(line, &row.address) != 0 ||
          dwarf_lineno(line, &row.line) != 0 || !Within(code, row.address, row.end))
        continue;
      row.source = dwarf_linesrc(line, nullptr, nullptr);
      // End rows are kept as well, since they bound the row before them.
      rows.push_back(row);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row &row = rows[i];
      if (row.end || row.line <= 0 || row.source == nullptr || row.address >= kCodeAreaSize)
        continue;
      Dwarf_Addr next = i + 1 < rows.size() ? rows[i + 1].address : row.address;
      next = std::min<Dwarf_Addr>(next, kCodeAreaSize);
      auto [place, added] = file_of.try_emplace(row.source, 0);
      if (added) place->second = FileIndex(row.source);
      const bool covers = next > row.address;
      ranges_.push_back({place->second, row.line, static_cast<std::uint32_t>(row.address),
                         static_cast<std::uint32_t>(covers ? next : row.address + 2)});
      if (covers) {
        for (Dwarf_Addr a = row.address & ~Dwarf_Addr{1}; a < next; a += 2) {
          line_at_[a / 2] = static_cast<int>(ranges_.size()) - 1;
        }
      }
    }
  }
  if (ranges_.empty()) {
    error = "no line table";
    return false;
  }
  return true;
}

// The functions' copies below `handle` (out of line and inlined), each inside the one that
// holds it: the entries come parents first, so that an inner copy's addresses end up its
// own. Each copy with code is also an entry of its function, gathered by name and the place
// it is written.
void DebugInfo::ReadScopes(void *handle, int parent, FunctionIndex &index) {
  Dwarf_Die child;
  if (dwarf_child(static_cast<Dwarf_Die *>(handle), &child) != 0) return;
  do {
    // An entry without code or name adds no scope, and what lies below it hangs from the enclosing
    // one.
    int scope = parent;
    const int tag = dwarf_tag(&child);
    if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
      std::vector<Interval> code;
      AddRanges(&child, false, code);
      const char *name = NameOf(&child);
      if (!code.empty() && name != nullptr) {
        scope = static_cast<int>(scopes_.size());
        scopes_.push_back({name, tag == DW_TAG_subprogram ? -1 : parent});
        for (const Interval &i : code) {
          for (Dwarf_Addr a = i.first & ~Dwarf_Addr{1}; a < i.second && a < kCodeAreaSize; a += 2) {
            scope_at_[a / 2] = scope;
          }
        }
        // The start of the first range stands in when libdw finds no entry address.
        Dwarf_Addr entry = code.front().first;
        dwarf_entrypc(&child, &entry);
        int line = 0;
        dwarf_decl_line(&child, &line);
        const char *file = dwarf_decl_file(&child);
        const int file_index = file != nullptr ? FileIndex(file) : -1;
        // Inlined copies share their function's declaration, so a function compiled once and
        // inlined twice makes three scopes but one DebugFunction with three entries. File and line
        // in the key keep apart functions of the same name written in different places.
        auto [place, added] = index.try_emplace({name, file_index, line}, functions_.size());
        if (added) functions_.push_back({name, file_index, line, {}});
        if (entry < kCodeAreaSize) {
          functions_[place->second].entries.push_back(static_cast<std::uint32_t>(entry));
        }
      }
    }
    if (dwarf_haschildren(&child)) ReadScopes(&child, scope, index);
  } while (dwarf_siblingof(&child, &child) == 0);
}

int DebugInfo::ScopeAt(std::uint32_t address) const {
  return address < kCodeAreaSize ? scope_at_[address / 2] : -1;
}

// Collects the ARM mapping symbols, which mark where ARM code, Thumb code or data begins. A file
// without a symbol table is no error: mapping_ stays empty and KindAt answers kNone.
bool DebugInfo::ReadMappingSymbols(int fd, std::string &error) {
  Elf *elf = elf_begin(fd, ELF_C_READ, nullptr);
  if (elf == nullptr) {
    error = elf_errmsg(-1);
    return false;
  }
  Elf_Scn *section = nullptr;
  while ((section = elf_nextscn(elf, section)) != nullptr) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB) continue;
    Elf_Data *data = elf_getdata(section, nullptr);
    const std::size_t count = header.sh_entsize != 0 ? header.sh_size / header.sh_entsize : 0;
    for (std::size_t i = 0; data != nullptr && i < count; ++i) {
      GElf_Sym symbol;
      if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) continue;
      const char *name = elf_strptr(elf, header.sh_link, symbol.st_name);
      // Takes "$t" and "$t.5" but not "$tab".
      if (name == nullptr || name[0] != '$' || (name[2] != '\0' && name[2] != '.')) continue;
      const CodeKind kind = name[1] == 'a'   ? CodeKind::kArm
                            : name[1] == 't' ? CodeKind::kThumb
                            : name[1] == 'd' ? CodeKind::kData
                                             : CodeKind::kNone;
      if (kind != CodeKind::kNone) mapping_.emplace_back(symbol.st_value, kind);
    }
  }
  elf_end(elf);
  // KindAt's binary search needs this order.
  std::sort(mapping_.begin(), mapping_.end());
  return true;
}

// The result points into ranges_, so another Load invalidates it.
const LineRange *DebugInfo::LineAt(std::uint32_t address) const {
  if (address >= kCodeAreaSize) return nullptr;
  const int index = line_at_[address / 2];
  return index < 0 ? nullptr : &ranges_[index];
}

// The address must match an entry exactly. An inlined copy can begin where its enclosing function
// does; the function first met in the reading then wins. Those without a known file are passed
// over.
const DebugFunction *DebugInfo::FunctionEnteredAt(std::uint32_t entry) const {
  for (const DebugFunction &f : functions_) {
    if (f.file >= 0 && std::find(f.entries.begin(), f.entries.end(), entry) != f.entries.end())
      return &f;
  }
  return nullptr;
}

// The last mark at or before the address decides. With Thumb marked at 0x100 and data at 0x140,
// 0x13E is Thumb, 0x140 is data, and anything below 0x100 is kNone if no earlier mark exists. The
// last mark has no upper end.
CodeKind DebugInfo::KindAt(std::uint32_t address) const {
  const auto after = std::upper_bound(
      mapping_.begin(), mapping_.end(), address,
      [](std::uint32_t a, const std::pair<std::uint32_t, CodeKind> &m) { return a < m.first; });
  return after == mapping_.begin() ? CodeKind::kNone : std::prev(after)->second;
}

// Checks alignment only, so in Thumb code both halves of a BL pass. In ARM code 0x104 passes and
// 0x102 does not.
bool DebugInfo::InstructionAt(std::uint32_t address) const {
  switch (KindAt(address)) {
    case CodeKind::kThumb:
      return (address & 1) == 0;
    case CodeKind::kArm:
      return (address & 3) == 0;
    default:
      return false;
  }
}

}  // namespace corvane::emu::trace
