/*
 * Turns a cycle profile into a top list, folded stacks and a callgrind file. Self costs are summed
 * from the counters per half-word address, inclusive costs from the call paths or from the
 * recorded calls. Functions are grouped in two ways: as the profiler knows them, or by the scopes
 * of the debug information, where inlined code belongs to the function it was written in.
 * Shortened names also serve as keys, so functions that shorten to the same name are merged in the
 * written-function table and the folded stacks.
 */
#include "emu/trace/profile_output.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "emu/trace/coverage_data.h"

namespace corvane::emu::trace {

std::string Demangled(const std::string &name) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, so the pointer must release it with free. A name
  // that does not demangle is returned unchanged.
  std::unique_ptr<char, void (*)(void *)> text(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : name;
}

// "void corvane::Pause<300000>()" as "corvane::Pause<300000>", "corvane::LcdChr(...)" as
// "corvane::LcdChr".
std::string ShortName(const std::string &name) {
  std::string shown = Demangled(name);
  if (!shown.empty() && shown.back() == ')') {
    int depth = 0;
    // Searches from the end for the bracket that opens the argument list. Counting the depth takes
    // a list such as "(void (*)(int))" off whole instead of just its last pair.
    for (std::size_t i = shown.size(); i-- > 0;) {
      if (shown[i] == ')') ++depth;
      if (shown[i] == '(' && --depth == 0) {
        shown.resize(i);
        break;
      }
    }
  }
  // A return type before the name (a template's) goes.
  int depth = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '<' || shown[i] == '(') ++depth;
    if (shown[i] == '>' || shown[i] == ')') --depth;
    // Only a space outside all brackets ends a return type, so the one in "(anonymous namespace)"
    // or between template arguments does not cut the name.
    if (shown[i] == ' ' && depth == 0) return shown.substr(i + 1);
  }
  return shown;
}

// Until the unused entries are erased, a function's index in `all` is its index in the profile;
// afterwards the field `function` is the way back to it.
std::vector<FunctionProfile> ProfileByFunction(const CycleProfiler &profile) {
  std::vector<FunctionProfile> all(profile.functions().size());
  for (std::uint32_t f = 0; f < all.size(); ++f) {
    all[f].function = f;
    all[f].name = Demangled(profile.functions()[f].name);
    all[f].entries = profile.entries()[f];
  }
  const auto &cycles = profile.address_cycles();
  const auto &instructions = profile.address_instructions();
  for (std::uint32_t i = 0; i < cycles.size(); ++i) {
    // The counters are held per half-word, so counter i belongs to address i * 2.
    FunctionProfile &f = all[profile.FunctionAt(i * 2)];
    f.self_cycles += cycles[i];
    f.self_instructions += instructions[i];
  }
  // Inclusive: every call path's own cost counts once for each function on it.
  const auto &stacks = profile.stacks();
  std::vector<std::uint32_t> on_path;
  for (const ProfiledStack &stack : stacks) {
    on_path.clear();
    for (const ProfiledStack *s = &stack;; s = &stacks[static_cast<std::size_t>(s->parent)]) {
      // A recursive function is on its path more than once but gets the cost once: 10 cycles on
      // f;g;f add 10 to f, not 20.
      if (std::find(on_path.begin(), on_path.end(), s->function) == on_path.end()) {
        on_path.push_back(s->function);
        all[s->function].inclusive_cycles += stack.cycles;
        all[s->function].inclusive_instructions += stack.instructions;
      }
      if (s->parent < 0) break;
    }
  }
  all.erase(std::remove_if(all.begin(), all.end(),
                           [](const FunctionProfile &f) {
                             // A function that was entered but has no cycles stays in the list.
                             return f.inclusive_cycles == 0 && f.self_cycles == 0 && f.entries == 0;
                           }),
            all.end());
  // The stable sort leaves functions with equal cycles in the profile's order.
  std::stable_sort(all.begin(), all.end(), [](const FunctionProfile &a, const FunctionProfile &b) {
    return a.self_cycles > b.self_cycles;
  });
  return all;
}

// Self and inclusive costs come from the addresses, and the calls then add what their callees
// cost. Entries are not counted here, for which the top list prints "-".
std::vector<FunctionProfile> ProfileByWrittenFunction(const CycleProfiler &profile,
                                                      const DebugInfo &debug) {
  std::map<std::string, FunctionProfile> by_name;
  std::vector<std::string> chain;
  // The functions as written that hold `address`, innermost first, each once.
  const auto chain_at = [&](std::uint32_t address) {
    chain.clear();
    for (int scope = debug.ScopeAt(address); scope >= 0; scope = debug.scopes()[scope].parent) {
      std::string name = ShortName(debug.scopes()[scope].name);
      // Without this check a function inlined into one of the same short name would get the same
      // cycles twice.
      if (std::find(chain.begin(), chain.end(), name) == chain.end()) chain.push_back(name);
    }
    // Code outside every scope is charged to the profiler's function, so its cycles are not lost.
    if (chain.empty())
      chain.push_back(ShortName(profile.functions()[profile.FunctionAt(address)].name));
  };
  const auto &cycles = profile.address_cycles();
  for (std::uint32_t i = 0; i < cycles.size(); ++i) {
    if (cycles[i] == 0 && profile.address_instructions()[i] == 0) continue;
    chain_at(i * 2);
    // The innermost function alone gets the self cost. For 8 cycles in B inlined into A, B has 8
    // self and 8 inclusive, A 0 self and 8 inclusive.
    FunctionProfile &own = by_name[chain[0]];
    own.self_cycles += cycles[i];
    own.self_instructions += profile.address_instructions()[i];
    for (const std::string &name : chain) {
      by_name[name].inclusive_cycles += cycles[i];
      by_name[name].inclusive_instructions += profile.address_instructions()[i];
    }
  }
  for (const ProfiledCall &call : profile.calls()) {
    if (call.cycles == 0) continue;
    // The callee's cost counts for each function as written that holds the call site, also for
    // those the calling code was inlined into.
    chain_at(call.site);
    for (const std::string &name : chain) {
      by_name[name].inclusive_cycles += call.cycles;
      by_name[name].inclusive_instructions += call.instructions;
    }
  }
  std::vector<FunctionProfile> all;
  for (auto &[name, f] : by_name) {
    f.name = name;
    all.push_back(f);
  }
  // Ordered by inclusive cycles, unlike ProfileByFunction; equal ones stay in the map's order, by
  // name.
  std::stable_sort(all.begin(), all.end(), [](const FunctionProfile &a, const FunctionProfile &b) {
    return a.inclusive_cycles > b.inclusive_cycles;
  });
  return all;
}

void WriteTopList(std::ostream &out, const CycleProfiler &profile, std::size_t count,
                  const DebugInfo *debug) {
  // At least 1, so that the percentages of an empty window do not divide by zero.
  const double total = static_cast<double>(std::max<std::uint64_t>(profile.window_cycles(), 1));
  char line[512];
  const auto table = [&](const std::vector<FunctionProfile> &functions, bool calls) {
    std::snprintf(line, sizeof line, "%14s %6s %14s %6s %9s %13s  %s\n", "self cycles", "%",
                  "inclusive", "%", "calls", "instructions", "function");
    out << line;
    for (std::size_t i = 0; i < functions.size() && i < count; ++i) {
      const FunctionProfile &f = functions[i];
      const std::string entries = calls ? std::to_string(f.entries) : "-";
      std::snprintf(line, sizeof line, "%14llu %5.1f%% %14llu %5.1f%% %9s %13llu  %s\n",
                    static_cast<unsigned long long>(f.self_cycles), 100.0 * f.self_cycles / total,
                    static_cast<unsigned long long>(f.inclusive_cycles),
                    100.0 * f.inclusive_cycles / total, entries.c_str(),
                    static_cast<unsigned long long>(f.self_instructions),
                    ShortName(f.name).c_str());
      out << line;
    }
  };
  table(ProfileByFunction(profile), true);
  if (debug == nullptr) return;
  out << "\nby function as written (inlined copies are the inlined function's):\n";
  table(ProfileByWrittenFunction(profile, *debug), false);
}

void WriteFoldedStacks(std::ostream &out, const CycleProfiler &profile) {
  const auto &stacks = profile.stacks();
  // Paths that read the same after shortening are added up into one line; the map also sorts the
  // output.
  std::map<std::string, std::uint64_t> lines;
  for (const ProfiledStack &stack : stacks) {
    if (stack.cycles == 0) continue;
    std::vector<std::string> path;
    for (const ProfiledStack *s = &stack;; s = &stacks[static_cast<std::size_t>(s->parent)]) {
      path.push_back(ShortName(profile.functions()[s->function].name));
      if (s->parent < 0) break;
    }
    std::string text;
    // The path was collected from the innermost function outwards, so it is joined from its end:
    // draw, main becomes "main;draw".
    for (std::size_t i = path.size(); i-- > 0;) text += path[i] + (i > 0 ? ";" : "");
    lines[text] += stack.cycles;
  }
  for (const auto &[path, cycles] : lines) out << path << ' ' << cycles << '\n';
}

namespace {

// callgrind's name compression: "(n) name" the first time, "(n)" after.
class Names {
 public:
  std::string operator()(const std::string &name) {
    // Numbers start at 1. The first result alone carries the name, so each call must be written
    // out, and in the order of the calls: "(1) main", then "(1)".
    auto [place, added] = ids_.try_emplace(name, ids_.size() + 1);
    return "(" + std::to_string(place->second) + ")" + (added ? " " + name : "");
  }

 private:
  std::map<std::string, std::size_t> ids_;
};

}  // namespace

void WriteCallgrind(std::ostream &out, const CycleProfiler &profile, const DebugInfo &debug,
                    const std::string &command) {
  const auto file_of = [&](std::uint32_t address) -> std::string {
    const LineRange *range = debug.LineAt(address);
    return range != nullptr ? debug.files()[range->file] : "???";
  };
  const auto line_of = [&](std::uint32_t address) {
    const LineRange *range = debug.LineAt(address);
    return range != nullptr ? range->line : 0;
  };
  // A function is where it is written (its first instruction may be inlined code).
  const auto home_of = [&](std::uint32_t start) {
    const DebugFunction *f = debug.FunctionEnteredAt(start);
    return f != nullptr ? std::pair{debug.files()[f->file], f->line}
                        : std::pair{file_of(start), line_of(start)};
  };
  out << "# callgrind format\nversion: 1\ncreator: corvane-profile\n";
  out << "cmd: " << command << "\npart: 1\npositions: line\nevents: Cycles Instructions\n";
  out << "summary: " << profile.window_cycles() << ' ' << profile.window_instructions() << "\n\n";

  // Each function's own costs by source line (its inlined code on the lines it was written
  // on), then its calls from each call site.
  struct Costs {
    std::uint64_t cycles = 0, instructions = 0;
  };
  // Keyed by file first, which puts a function's lines of one file together and needs just one
  // change of file for each.
  std::vector<std::map<std::pair<std::string, int>, Costs>> own(profile.functions().size());
  for (std::uint32_t i = 0; i < profile.address_cycles().size(); ++i) {
    if (profile.address_cycles()[i] == 0 && profile.address_instructions()[i] == 0) continue;
    Costs &c = own[profile.FunctionAt(i * 2)][{file_of(i * 2), line_of(i * 2)}];
    c.cycles += profile.address_cycles()[i];
    c.instructions += profile.address_instructions()[i];
  }
  std::vector<std::vector<const ProfiledCall *>> calls(profile.functions().size());
  for (const ProfiledCall &call : profile.calls()) {
    // A call with cycles but a count of 0 is kept, as its cost belongs to the caller's inclusive
    // cost.
    if (call.count > 0 || call.cycles > 0) calls[call.caller].push_back(&call);
  }
  Names files, functions;
  for (std::uint32_t f = 0; f < profile.functions().size(); ++f) {
    // A function left out here can still be named as the callee of another.
    if (own[f].empty() && calls[f].empty()) continue;
    const std::uint32_t start = profile.functions()[f].start;
    const std::string home = home_of(start).first;
    out << "fl=" << files(home) << "\nfn=" << functions(Demangled(profile.functions()[f].name))
        << '\n';
    // Follows the file a reader of the output assumes for the next cost line. It begins as the
    // function's own file, set by fl=.
    std::string current = home;
    const auto in_file = [&](const std::string &file) {
      if (file == current) return;
      // "fi=" goes to another file, as for inlined code, and "fe=" comes back to the function's
      // own.
      out << (file == home ? "fe=" : "fi=") << files(file) << '\n';
      current = file;
    };
    for (const auto &[place, c] : own[f]) {
      in_file(place.first);
      out << place.second << ' ' << c.cycles << ' ' << c.instructions << '\n';
    }
    for (const ProfiledCall *call : calls[f]) {
      // The cost line of a call is that of its site, so the site's file must be set first. The
      // cfi= below names the callee's file only and leaves `current` as it is.
      in_file(file_of(call->site));
      const std::uint32_t callee = profile.functions()[call->callee].start;
      const auto [callee_file, callee_line] = home_of(callee);
      out << "cfi=" << files(callee_file)
          << "\ncfn=" << functions(Demangled(profile.functions()[call->callee].name))
          << "\ncalls=" << call->count << ' ' << callee_line << '\n'
          << line_of(call->site) << ' ' << call->cycles << ' ' << call->instructions << '\n';
    }
    out << '\n';
  }
  out << "totals: " << profile.window_cycles() << ' ' << profile.window_instructions() << '\n';
}

}  // namespace corvane::emu::trace
