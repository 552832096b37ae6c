/*
 * Expands the build list into one table, built on the first call and shared by reference, which
 * the other two functions read.
 */
#include "sim/display_builds.h"

// Every module's controller description (made from the list in the build tree).
#include "display/display_build_controllers.h"

namespace corvane::sim {

const std::vector<DisplayBuild> &DisplayBuilds() {
#define CORVANE_DISPLAY_BUILD_ENTRY(kind, maker, module, image) \
  {DisplayKind::kind, #maker, #module, image, module::kController},
  static const std::vector<DisplayBuild> builds = {
      CORVANE_DISPLAY_BUILDS(CORVANE_DISPLAY_BUILD_ENTRY)};
#undef CORVANE_DISPLAY_BUILD_ENTRY
  return builds;
}

// Kinds and table entries expand from the same list in the same order, so a kind's value is its
// index.
const DisplayBuild &BuildOf(DisplayKind kind) {
  return DisplayBuilds()[static_cast<std::size_t>(kind)];
}

std::vector<DisplayKind> AllDisplays() {
  std::vector<DisplayKind> kinds;
  for (const DisplayBuild &build : DisplayBuilds()) kinds.push_back(build.kind);
  return kinds;
}

}  // namespace corvane::sim
