// The display builds of the firmware, one line each, the shipped build first. The build
// (CMakeLists.txt reads these lines), the bench's front ends and tools (sim/display_builds.h)
// and the host cost tool (tools/access_costs/) all take the builds from here.
//
//   X(kind, maker, module, image)
//   kind    the bench's name of the build (sim::DisplayKind); its host engine's access costs
//           are the table kind##AccessCosts in sim/host/access_costs_<maker>.inc
//   maker   the controller's maker: how users name the build (--display epson)
//   module  its driver module, display/<module>.cpp and .h, with the controller's
//           description module::kController in display/<module>_controller.h; users may
//           name the build by it too
//   image   the ARM image's name: build/arm/<image>.bin, .elf and .hex
#ifndef CORVANE_DISPLAY_DISPLAY_BUILDS_H
#define CORVANE_DISPLAY_DISPLAY_BUILDS_H

// clang-format off
#define CORVANE_DISPLAY_BUILDS(X)                   \
  X(kEpson,   epson,   velisca, "corvane")          \
  X(kPhilips, philips, ormidan, "corvane-ormidan")  \
  /* a new build: one line above this one */
// clang-format on

#endif
