// corvane-fuzz-core: the long differential run of the ARM7TDMI core against the oracle.
//
//   corvane-fuzz-core [CASES] [FIRST_SEED]
//
// Runs CASES random ARM and as many random Thumb sequences (seeds FIRST_SEED on) and prints
// every case on which the two cores disagree, with its code; the exit status is 1 if any did.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/emu/oracle/core_diff.h"

int main(int argc, char **argv) {
  const unsigned long cases = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  const unsigned long first = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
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
