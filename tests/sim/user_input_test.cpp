// The numbers, durations, names and limits every front end takes alike.
#include "sim/user_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "sim/parts/display_panel.h"

namespace corvane::sim {
namespace {

// Names match whole and in lower case: "Epson" and the empty string give nullopt, and so does
// "pcf8833", although the Philips build's label contains it.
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
  for (DisplayKind kind : AllDisplays()) {
    // Going through the whole list also covers a build that has no row in the table above.
    EXPECT_EQ(DisplayNamed(DisplayMakerName(kind)), kind);
    EXPECT_EQ(DisplayNamed(DisplayModuleName(kind)), kind);
  }
}

// The list of display builds as users, files and the panels name the two shipped builds
// (the list may hold more).
TEST(UserInput, EachDisplayBuildHasTheNamesUsersAndFilesKnow) {
  // Row order matters: row i is compared with AllDisplays()[i], so the shipped builds must stay
  // first and in this order.
  const struct {
    DisplayKind kind;
    const char *maker, *module, *image, *label;
    std::uint8_t display_on;
  } builds[] = {{DisplayKind::kEpson, "epson", "velisca", "corvane", "velisca (Epson)", 0xAF},
                {DisplayKind::kPhilips, "philips", "ormidan", "corvane-ormidan",
                 "ormidan (Philips PCF8833)", 0x29}};
  // ASSERT rather than EXPECT, because the loop below indexes AllDisplays() up to this size and a
  // shorter list would be read past its end.
  ASSERT_GE(AllDisplays().size(), std::size(builds));
  EXPECT_EQ(kShippedDisplay, DisplayKind::kEpson);
  for (std::size_t i = 0; i < std::size(builds); ++i) {
    const auto &b = builds[i];
    SCOPED_TRACE(b.module);
    EXPECT_EQ(AllDisplays()[i], b.kind);
    const DisplayBuild &build = BuildOf(b.kind);
    // STREQ compares the characters; EXPECT_EQ on two const char pointers would compare addresses.
    EXPECT_STREQ(build.maker, b.maker);
    EXPECT_STREQ(build.module, b.module);
    EXPECT_STREQ(build.image, b.image);
    EXPECT_STREQ(BuildLabel(b.kind), b.label);
    EXPECT_EQ(build.controller.WithRole(LcdRole::kDisplayOn)->opcode, b.display_on);
  }
  // A message lists them all, the last after "or"; a usage line between bars.
  const std::string names = DisplayNames(), choices = DisplayChoices();
  // rfind with position 0 can match only at the start, so this is a prefix test and still holds
  // when more builds follow.
  EXPECT_EQ(names.rfind("epson (velisca)", 0), 0u) << names;
  const DisplayBuild &last = BuildOf(AllDisplays().back());
  EXPECT_NE(names.find(std::string(" or ") + last.maker + " (" + last.module + ")"),
            std::string::npos)
      << names;
  EXPECT_EQ(choices.rfind("epson|philips", 0), 0u) << choices;
  // The complete strings are known only while the list holds exactly two builds; a longer list is
  // checked by the prefix and the last name alone.
  if (AllDisplays().size() == 2) {
    EXPECT_EQ(names, "epson (velisca) or philips (ormidan)");
    EXPECT_EQ(choices, "epson|philips");
  }
}

// A help text names the builds through the list; other braces stay as they are.
TEST(UserInput, HelpTextsTakeTheBuildsFromTheList) {
  // The expected text calls DisplayChoices() and DisplayNames(), so a new build doesn't break it;
  // "epson" is spelled out because it is the shipped build's maker name.
  EXPECT_EQ(WithDisplayNames("--display {displays}|both (default {shipped}): {display names}"),
            "--display " + DisplayChoices() + "|both (default epson): " + DisplayNames());
  // A placeholder without its closing brace is ordinary text, and reaching the end of the string
  // inside one is no error.
  EXPECT_EQ(WithDisplayNames("{} {x} {displays"), "{} {x} {displays");
  EXPECT_EQ(WithDisplayNames(""), "");
}

TEST(UserInput, TheProbeTakesThirtyVoltsEitherWay) {
  // Both limits belong to the range.
  for (double v : {0.0, 12.0, -30.0, 30.0}) EXPECT_TRUE(ProbeVoltsInRange(v)) << v;
  // NaN needs its own case: it compares false with everything, so a check for v < -30 or v > 30
  // would let it through.
  for (double v : {30.001, -31.0, 50.0, std::nan(""), HUGE_VAL})
    EXPECT_FALSE(ProbeVoltsInRange(v)) << v;
}

TEST(UserInput, ReadsDurationsOfVirtualTime) {
  // The unit is required and follows the number directly, so "20" and "1.5 s" are refused. Hex and
  // "inf" are refused too, although strtod would read them. Zero is a valid duration, distinct
  // from nullopt, and 1000000 s is the last value taken. For 250us, cutting off the fraction would
  // give 10444 instead of 10445.
  const struct {
    const char *text;
    std::optional<Ticks> ticks;
  } cases[] = {{"250us", Ticks{10445}},  // 10444.8 ticks, to the nearest
               {"20ms", TicksFromMillis(20)},
               {"1.5s", TicksFromMillis(1500)},
               {"0s", Ticks{0}},
               {"2e-3s", TicksFromMillis(2)},
               {"1000000s", TicksFromSeconds(1e6)},
               {"1000001s", std::nullopt},  // longer is a slip
               {"-1ms", std::nullopt},
               {"20", std::nullopt},
               {"ms", std::nullopt},
               {"0x10ms", std::nullopt},
               {"infs", std::nullopt},
               {"1.5 s", std::nullopt}};
  for (const auto &c : cases) EXPECT_EQ(DurationNamed(c.text), c.ticks) << c.text;
  std::string why;
  // The reason is an optional argument, left out in the loop above. Its text separates bad syntax
  // from a well-formed value over the limit, such as 2e7s.
  EXPECT_FALSE(DurationNamed("2min", &why));
  EXPECT_EQ(why, "not a duration: give a number with us, ms or s");
  EXPECT_FALSE(DurationNamed("2e7s", &why));
  EXPECT_EQ(why, "too long a duration");
}

TEST(UserInput, ReadsProbeVoltagesWithTheUnitEachFrontEndWrites) {
  // "5" and "5V" change their result with the unit rule alone. The 30 V limit applies here as
  // well, so nullopt means either bad syntax or out of range, as for "31V". The accepted values
  // are exact in binary, which lets EXPECT_EQ compare the doubles without a tolerance.
  const struct {
    const char *text;
    VoltUnit unit;
    std::optional<double> volts;
  } cases[] = {{"12V", VoltUnit::kRequired, 12.0},
               {"12", VoltUnit::kRequired, std::nullopt},
               {"-1.25v", VoltUnit::kOptional, -1.25},
               {"5", VoltUnit::kOptional, 5.0},
               {"5", VoltUnit::kNone, 5.0},
               {"5V", VoltUnit::kNone, std::nullopt},
               {"30V", VoltUnit::kRequired, 30.0},
               {"31V", VoltUnit::kRequired, std::nullopt},
               {"V", VoltUnit::kRequired, std::nullopt},
               {"nanV", VoltUnit::kRequired, std::nullopt}};
  for (const auto &c : cases) EXPECT_EQ(ProbeVolts(c.text, c.unit), c.volts) << c.text;
}

}  // namespace
}  // namespace corvane::sim
