// corvane-fuzz-core: the long differential run of the ARM7TDMI core against the oracle.
//
//   corvane-fuzz-core [CASES] [FIRST_SEED]
//
// Runs CASES random ARM and as many random Thumb sequences (seeds FIRST_SEED on) and prints
// every case on which the two cores disagree, with its code; the exit status is 1 if any did.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/emu/oracle/core_diff.h"

namespace {

constexpr const char *kUsage = "usage: corvane fuzz-core [CASES [FIRST_SEED]]\n";

// A whole decimal number, or nothing.
bool Number(const char *text, unsigned long &value) {
  if (*text < '0' || *text > '9') return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtoul(text, &end, 10);
  return *end == '\0' && errno == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Runs CASES random ARM and as many random Thumb sequences (default 10000, seeds from\n"
        "FIRST_SEED, default 1, on) on the bench's ARM7TDMI core and on Unicorn as its oracle,\n"
        "and prints every case on which the two disagree, with its code. Exit status 1 if any\n"
        "did, 2 for bad arguments.\n",
        stdout);
    return 0;
  }
  unsigned long cases = 10000;
  unsigned long first = 1;
  if (argc > 3 || (argc > 1 && !Number(argv[1], cases)) || (argc > 2 && !Number(argv[2], first))) {
    std::fprintf(stderr, "corvane-fuzz-core: CASES and FIRST_SEED are whole numbers\n%s", kUsage);
    return 2;
  }
  unsigned long failures = 0;
  for (unsigned long i = 0; i < cases; ++i) {
    const auto seed = static_cast<std::uint32_t>(first + i);
    for (bool thumb : {false, true}) {
      const corvane::testing::DiffCase c = thumb ? corvane::testing::RandomThumbCase(seed, 48)
                                                 : corvane::testing::RandomArmCase(seed, 48);
      const std::string diff = corvane::testing::CompareResults(corvane::testing::RunOnCore(c),
                                                                corvane::testing::RunOnUnicorn(c));
      if (diff.empty()) continue;
      ++failures;
      std::printf("%s seed %u:\n%s%s\n", thumb ? "Thumb" : "ARM", seed, diff.c_str(),
                  corvane::testing::Disassembly(c).c_str());
    }
  }
  std::printf("%lu cases of each state, %lu disagreements\n", cases, failures);
  return failures == 0 ? 0 : 1;
}
