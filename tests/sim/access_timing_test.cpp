// The host engine's cost table: sites named by their source line's text, so that lines
// moved by an edit elsewhere keep their costs, and the fallbacks for pairs it lacks.
#include "sim/host/access_timing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::sim {
namespace {

// A firmware source as the compiler saw it, written to the test's own directory.
std::string WriteSource(const std::string &tree, const std::string &text) {
  const std::string dir = std::string(CORVANE_BINARY_DIR) + "/access_timing/" + tree + "/app";
  EXPECT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const std::string path = dir + "/access_timing_test_loop.cpp";
  std::ofstream(path) << text;
  return path;
}

constexpr std::uint32_t kGp4Dat = hw::GP4DAT_ADDR, kAdcsta = hw::ADCSTA_ADDR;

const AccessCostEntry kTable[] = {
    {"app/access_timing_test_loop.cpp|while (GP4DAT != KEY_SET) {|0|r", kGp4Dat,
     "app/access_timing_test_loop.cpp|switch (GP4DAT & 0xFF) {|0|r", kGp4Dat, 0, 16 * 20, 10},
    {"app/access_timing_test_loop.cpp|switch (GP4DAT & 0xFF) {|0|r", kGp4Dat,
     "app/access_timing_test_loop.cpp|while (GP4DAT != KEY_SET) {|0|r", kGp4Dat, 0, 16 * 40, 10},
    {"app/other.cpp|x|0|r", kAdcsta, "app/other.cpp|y|0|r", kGp4Dat, 0, 16 * 7, 30},
};

TEST(AccessTiming, MovedLinesKeepTheirCostsAndUnknownPairsFallBack) {
  AccessTiming timing({kTable, 3});
  // The loop as measured, then with three lines added above it: the same sites.
  const std::string before = WriteSource("before",
                                         "void SetButton() {\n"
                                         "  while (GP4DAT != KEY_SET) {\n"
                                         "    switch (GP4DAT & 0xFF) {\n");
  const int test = timing.Site(before.c_str(), 2, false);
  const int dispatch = timing.Site(before.c_str(), 3, false);
  EXPECT_EQ(timing.Cost(test, kGp4Dat, dispatch, kGp4Dat, 0), 16u * 20);
  EXPECT_EQ(timing.Cost(dispatch, kGp4Dat, test, kGp4Dat, 0), 16u * 40);

  const std::string after = WriteSource("after",
                                        "// a\n// b\n// c\n"
                                        "void SetButton() {\n"
                                        "  while (GP4DAT != KEY_SET) {\n"
                                        "    switch (GP4DAT & 0xFF) {\n");
  EXPECT_EQ(timing.Site(after.c_str(), 5, false), test);
  EXPECT_EQ(timing.Site(after.c_str(), 6, false), dispatch);

  // A pair of sites the table lacks: the mean over the same register pair, then the mean
  // into the `to` register, then the fixed guess.
  const int changed =
      timing.NamedSite("app/access_timing_test_loop.cpp|while (GP4DAT != KEY_CAL) {|0|r");
  EXPECT_EQ(timing.Cost(changed, kGp4Dat, dispatch, kGp4Dat, 0), 16u * 30);
  EXPECT_EQ(timing.Cost(changed, 0x1234, test, kGp4Dat, 0),
            (16u * 20 * 10 + 16 * 40 * 10 + 16 * 7 * 30) / 50);
  const int elsewhere = timing.NamedSite("app/new.cpp|NEWREG = 1;|0|w");
  EXPECT_EQ(timing.Cost(changed, 0x1234, elsewhere, 0x5679, 0), 16u * AccessTiming::kUnknownCycles);
  // Delay's loop between falls back to the same sites without it.
  EXPECT_EQ(timing.Cost(test, kGp4Dat, dispatch, kGp4Dat, AccessTiming::kSpun), 16u * 20);
}

// Every access asks for its site and its cost through small tables of slots before the maps:
// thousands of sites and pairs, more than there are slots, each keep their own answers
// however their asks interleave.
TEST(AccessTiming, SitesAndPairsSharingSlotsKeepTheirOwnAnswers) {
  constexpr int kSites = 3000;
  const std::string file = "app/access_timing_test_loop.cpp";
  std::vector<std::string> names;
  std::string text;
  for (int n = 0; n < kSites; ++n) {
    text += "R = " + std::to_string(n) + ";\n";
    names.push_back(file + "|R = " + std::to_string(n) + ";|0|r");
  }
  std::vector<AccessCostEntry> table;
  for (int n = 0; n + 1 < kSites; ++n) {
    table.push_back({names[n].c_str(), kGp4Dat, names[n + 1].c_str(), kGp4Dat, 0,
                     16u * static_cast<std::uint32_t>(n + 1), 1});
  }
  AccessTiming timing({table.data(), table.size()});
  const std::string path = WriteSource("many", text);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i + 1 < kSites; ++i) {
      const int n = pass == 0 ? i : kSites - 2 - i;  // forwards, then backwards
      const int from = timing.Site(path.c_str(), static_cast<unsigned>(n + 1), false);
      const int to = timing.Site(path.c_str(), static_cast<unsigned>(n + 2), false);
      ASSERT_EQ(from, timing.NamedSite(names[n])) << "line " << n + 1;
      ASSERT_EQ(timing.Cost(from, kGp4Dat, to, kGp4Dat, 0), 16u * (n + 1)) << "pair " << n;
      // The reverse pair is not in the table: the mean into GP4DAT, every time.
      ASSERT_EQ(timing.Cost(to, kGp4Dat, from, kGp4Dat, 0), 16u * kSites / 2) << "pair " << n;
    }
  }
}

}  // namespace
}  // namespace corvane::sim
