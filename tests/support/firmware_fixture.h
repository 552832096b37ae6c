// A fresh simulated board with the host-built firmware ready to run on it.
#ifndef CORVANE_TESTS_SUPPORT_FIRMWARE_FIXTURE_H
#define CORVANE_TESTS_SUPPORT_FIRMWARE_FIXTURE_H

#include <gtest/gtest.h>

#include "app/main.h"
// The names of the driver module this test program is linked with (its opcodes).
#ifdef CORVANE_DISPLAY_MODULE_HEADER
#include CORVANE_DISPLAY_MODULE_HEADER
#endif
#include "sim/board.h"
#include "sim/host/host_engine.h"

namespace corvane::testing {

// The board with the panel that this build's display driver speaks to.
inline sim::BoardOptions BuildBoardOptions() {
  sim::BoardOptions options;
#if defined(CORVANE_DISPLAY_BUILD)
  options.display = sim::DisplayKind::CORVANE_DISPLAY_BUILD;
#endif
  return options;
}

class FirmwareTest : public ::testing::Test {
 protected:
  // Runs the firmware (from reset on the first call) for a span of virtual time.
  void RunFor(sim::Ticks duration) { engine.RunFor(duration); }
  void RunForMillis(std::uint64_t ms) { engine.RunFor(sim::TicksFromMillis(ms)); }

  void TearDown() override {
    for (const auto &fault : board.faults()) ADD_FAILURE() << sim::Describe(fault);
    // Whatever the display controller would misread fails the test as it fails the unit.
    for (const auto &fault : board.display().link_faults()) {
      ADD_FAILURE() << sim::Describe(fault);
    }
    for (const auto &fault : board.dds().link_faults()) ADD_FAILURE() << sim::Describe(fault);
  }

  sim::Board board{BuildBoardOptions()};
  sim::HostEngine engine{board, {&corvane::C_Entry, &corvane::FiqHandler}};
};

}  // namespace corvane::testing

#endif
