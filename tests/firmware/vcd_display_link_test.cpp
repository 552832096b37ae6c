// A trace of the display link during the bring-up reads, through sigrok's SPI decoder, as
// exactly the frames the panel received: the trace shows what went over the wires.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "sim/files/vcd_trace.h"
#include "tests/sim/vcd_sigrok.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

// Enough for the controller's set-up commands and the start of the splash, few enough that
// sigrok decodes them in a moment.
constexpr std::size_t kFrames = 300;

class DisplayLinkTrace : public FirmwareTest {};

TEST_F(DisplayLinkTrace, DecodesIntoTheFramesThePanelReceived) {
  if (!SigrokAvailable()) GTEST_SKIP() << "sigrok-cli is not on PATH";
  // Both display builds run this test, perhaps at the same time: a file of each process's.
  const std::string path =
      ::testing::TempDir() + "corvane_display_link." + std::to_string(getpid()) + ".vcd";
  std::ofstream file(path);
  sim::VcdTrace trace(file, board.clock());
  trace.Attach(board);
  for (int i = 0; i < 5000 && board.display().frames().size() < kFrames; ++i) {
    RunFor(sim::TicksFromMicros(200));
  }
  trace.Finish();
  file.close();

  std::vector<unsigned> sent;
  for (const sim::LcdFrame &f : board.display().frames()) {
    sent.push_back((f.data ? 0x100u : 0u) | f.value);
  }
  ASSERT_GE(sent.size(), kFrames);
  EXPECT_EQ(SigrokSpiWords(path, "lcd_clk", "lcd_data", "lcd_cs", "wordsize=9:cpol=1:cpha=1"),
            sent);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace corvane::testing
