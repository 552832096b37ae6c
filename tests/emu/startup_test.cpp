// The start-up code of the real image, run from reset on the emulated core.
#include <gtest/gtest.h>

#include "tests/emu/emu_fixture.h"

namespace corvane::testing {
namespace {

using sim::TicksFromMillis;

class StartupTest : public EmuTest {};

TEST_F(StartupTest, ReachesCEntryInUserModeThumbWithOnlyTheFiqUnmasked) {
  Start();
  ASSERT_TRUE(engine->RunToAddress(Symbol("C_Entry"), TicksFromMillis(1)));
  EXPECT_EQ(engine->first_instruction(), 0u);
  const std::uint32_t cpsr = engine->Cpsr();
  EXPECT_EQ(cpsr & emu::kModeMask, emu::kModeUser);
  EXPECT_NE(cpsr & emu::kThumbBit, 0u);
  EXPECT_NE(cpsr & emu::kIrqMaskBit, 0u);
  EXPECT_EQ(cpsr & emu::kFiqMaskBit, 0u);
  EXPECT_EQ(engine->Register(13), 0x11F80u);
  EXPECT_TRUE(engine->exceptions().empty());
}

}  // namespace
}  // namespace corvane::testing
