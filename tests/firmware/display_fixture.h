// A fresh board with the panel of the display build under test, and helpers that pick the
// frames of the panel's log apart.
#ifndef CORVANE_TESTS_FIRMWARE_DISPLAY_FIXTURE_H
#define CORVANE_TESTS_FIRMWARE_DISPLAY_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sim/parts/display_panel.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {

// The display build of the firmware linked in (app/CMakeLists.txt names it).
constexpr sim::DisplayKind kBuildDisplay = sim::DisplayKind::CORVANE_DISPLAY_BUILD;

}  // namespace corvane::testing

// Frames compare by their content, whenever they came.
namespace corvane::sim {
inline bool operator==(const LcdFrame &a, const LcdFrame &b) {
  return a.data == b.data && a.value == b.value;
}
inline void PrintTo(const LcdFrame &frame, std::ostream *os) {
  char text[16];
  std::snprintf(text, sizeof text, "%s 0x%02X", frame.data ? "data" : "cmd", frame.value);
  *os << text;
}
}  // namespace corvane::sim

namespace corvane::testing {

using Frames = std::vector<sim::LcdFrame>;

// A frame as the tests write it: a command or a data byte.
inline sim::LcdFrame Cmd(std::uint8_t value) { return {0, false, value}; }
inline sim::LcdFrame Dat(std::uint8_t value) { return {0, true, value}; }

class DisplayTest : public FirmwareTest {
 protected:
  // The board carries the panel of the build's display (the shared fixture sees to it).
  sim::DisplayPanel &panel() { return board.display(); }

  Frames TakeFrames() {
    Frames frames(panel().frames().begin(), panel().frames().end());
    panel().ClearLogs();
    return frames;
  }

  // The panel as a picture in the build tree, for a person to look at.
  void SaveScreen(const std::string &name) {
    const std::string path = std::string(CORVANE_BINARY_DIR) + "/screens/" +
                             sim::BuildOf(kBuildDisplay).module + "/" + name + ".png";
    EXPECT_TRUE(panel().WritePng(path)) << path;
  }

  // The display up and on, its RAM still white from power-up: a screen to draw text on
  // without the cost of a clear.
  void BringUp() {
    InitLcd();
    WriteLcdCommand(LCD_DISPLAY_ON);
    panel().ClearLogs();
  }
};

}  // namespace corvane::testing

#endif
