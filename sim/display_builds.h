// The display builds as the bench knows them, from their list (display/display_builds.h):
// the kind that boards, engines and options carry, the names users give a build, its driver
// module, its ARM image and its controller's description. Every front end, engine and tool
// takes the builds from here instead of naming them itself.
#ifndef CORVANE_SIM_DISPLAY_BUILDS_H
#define CORVANE_SIM_DISPLAY_BUILDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_builds.h"
#include "display/lcd_description.h"

namespace corvane::sim {

#define CORVANE_DISPLAY_KIND(kind, maker, module, image) kind,
enum class DisplayKind { CORVANE_DISPLAY_BUILDS(CORVANE_DISPLAY_KIND) };
#undef CORVANE_DISPLAY_KIND

// The build the instrument ships with, the first of the list: every front end's default.
inline constexpr DisplayKind kShippedDisplay = DisplayKind{};

struct DisplayBuild {
  DisplayKind kind;
  const char *maker;   // "epson": the name options and messages give
  const char *module;  // "velisca": the driver module, as files and executables are named
  const char *image;   // "corvane": the ARM image build/arm/corvane.bin
  const LcdControllerInfo &controller;
};

// Every display build, in the list's order.
const std::vector<DisplayBuild> &DisplayBuilds();
const DisplayBuild &BuildOf(DisplayKind kind);
// Every kind, in the list's order: what "both" (every build) means to a front end.
std::vector<DisplayKind> AllDisplays();

}  // namespace corvane::sim

#endif
