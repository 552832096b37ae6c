// The names and limits every front end takes alike.
#include "sim/user_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace corvane::sim {
namespace {

TEST(UserInput, NamesEachDisplayBuildByMakerOrDriverModule) {
  const struct {
    const char *name;
    std::optional<DisplayKind> kind;
  } cases[] = {{"epson", DisplayKind::kEpson},
               {"velisca", DisplayKind::kEpson},
               {"philips", DisplayKind::kPhilips},
               {"ormidan", DisplayKind::kPhilips},
               {"Epson", std::nullopt},
               {"", std::nullopt},
               {"pcf8833", std::nullopt}};
  for (const auto &c : cases) EXPECT_EQ(DisplayNamed(c.name), c.kind) << c.name;
  // The names given back are names it takes.
  for (DisplayKind kind : {DisplayKind::kEpson, DisplayKind::kPhilips}) {
    EXPECT_EQ(DisplayNamed(DisplayMakerName(kind)), kind);
    EXPECT_EQ(DisplayNamed(DisplayModuleName(kind)), kind);
  }
}

TEST(UserInput, TheProbeTakesThirtyVoltsEitherWay) {
  for (double v : {0.0, 12.0, -30.0, 30.0}) EXPECT_TRUE(ProbeVoltsInRange(v)) << v;
  for (double v : {30.001, -31.0, 50.0, std::nan(""), HUGE_VAL})
    EXPECT_FALSE(ProbeVoltsInRange(v)) << v;
}

}  // namespace
}  // namespace corvane::sim
