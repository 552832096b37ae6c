// What the image's .elf tells of its code, read with elfutils (libdw for the DWARF, libelf
// for the symbol table): the source line each address was compiled from, the functions with
// where they are written (inlined copies included), and which addresses hold ARM code,
// Thumb code or data (the ARM mapping symbols $a, $t and $d).
//
// Lines: every row of the DWARF line table maps the addresses up to the next row to its
// file and line. Inlined code has the rows of the line it was written on, so it counts
// there. A row that covers no address (gcc's location views: several lines that begin at
// one address) still says that its line is passed when that address runs.
#ifndef CORVANE_EMU_TRACE_DEBUG_INFO_H
#define CORVANE_EMU_TRACE_DEBUG_INFO_H

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace corvane::emu::trace {

enum class CodeKind : std::uint8_t { kNone, kArm, kThumb, kData };

// [begin, end) of the code area compiled from `line` of files()[file].
struct LineRange {
  int file;
  int line;
  std::uint32_t begin, end;
};

struct DebugFunction {
  std::string name;  // the linkage (mangled) name where there is one
  int file = -1;     // where it is written
  int line = 0;
  std::vector<std::uint32_t> entries;  // the out-of-line copy's and each inlined copy's
};

// A function as written, where its code lies: its out-of-line copy, or one inlined copy
// inside the scope `parent` (an index into scopes(), -1 for none).
struct CodeScope {
  std::string name;
  int parent = -1;
};

class DebugInfo {
 public:
  // False with `error` set when the file cannot be read or has no line table.
  bool Load(const std::string &elf_path, std::string &error);

  const std::vector<std::string> &files() const { return files_; }  // absolute paths
  const std::vector<LineRange> &ranges() const { return ranges_; }
  const std::vector<DebugFunction> &functions() const { return functions_; }
  // The range whose code holds `address` (the last row at it), or nullptr.
  const LineRange *LineAt(std::uint32_t address) const;
  const std::vector<CodeScope> &scopes() const { return scopes_; }
  // The innermost scope whose code holds `address` (the inlined copy it was written in), or
  // -1.
  int ScopeAt(std::uint32_t address) const;
  // The function whose out-of-line copy begins at `entry`, or nullptr.
  const DebugFunction *FunctionEnteredAt(std::uint32_t entry) const;
  // What lies at `address` by the mapping symbols.
  CodeKind KindAt(std::uint32_t address) const;
  // Whether `address` is where an instruction begins (a Thumb half-word, an ARM word).
  bool InstructionAt(std::uint32_t address) const;

 private:
  int FileIndex(const std::string &path);
  bool ReadLines(void *dwarf, std::string &error);
  using FunctionIndex = std::map<std::tuple<std::string, int, int>, std::size_t>;
  void ReadScopes(void *die, int parent, FunctionIndex &index);
  bool ReadMappingSymbols(int fd, std::string &error);

  std::vector<std::string> files_;
  std::vector<LineRange> ranges_;
  std::vector<int> line_at_;  // by address / 2: an index into ranges_, or -1
  std::vector<DebugFunction> functions_;
  std::vector<CodeScope> scopes_;
  std::vector<int> scope_at_;                                // by address / 2
  std::vector<std::pair<std::uint32_t, CodeKind>> mapping_;  // by address
};

}  // namespace corvane::emu::trace

#endif
