// The whole power-up of the real image on the emulated core.
#include <gtest/gtest.h>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

class BootTest : public EmuTest {};

TEST_F(BootTest, ShowsTheMainScreenWithASineOfOneKilohertz) {
  Start();
  engine->RunUntil(sim::TicksFromMillis(7000));
  const auto &s = engine->stats();
  std::printf("instr %lu cycles %lu ff %lu exc %x pc %x cpsr %x\n", s.instructions, s.cycles,
              s.fast_forwarded_passes,
              engine->exceptions().size() ? engine->exceptions()[0].address : 0,
              engine->Register(15), engine->Cpsr());
  EXPECT_EQ(board.display().Row(1), "     sine       ");
  EXPECT_EQ(board.display().Row(4), "  Measurements  ");
  EXPECT_NEAR(board.analog().output_hz(), 1000, 0.5);
  ExpectNoBusFaults();
}

}  // namespace
}  // namespace corvane::testing
