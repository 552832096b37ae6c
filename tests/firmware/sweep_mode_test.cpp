// Mode pressed again and again while a sweep runs: the main context's control word and the
// timer's ticks share the AD9833 link, and neither may break the other's words.
#include <cstdint>
#include <string>

#include "tests/firmware/sweep_support.h"
#include "tests/support/firmware_fixture.h"

namespace corvane::testing {
namespace {

using sim::Button;

class SweepModeTest : public FirmwareTest {
 protected:
  // Presses Mode just before a timer timeout, so that the tick's FIQ arrives while
  // SetMode's control word is on the link: the overlap the link must survive. The screen's
  // loop must be polling, not inside the last button's wait, for the press to land then.
  void ModeJustBeforeATick() {
    const std::uint64_t reads = board.gpio().dat_reads(4);
    for (int ms = 0; ms < 3000 && board.gpio().dat_reads(4) == reads; ++ms) RunForMillis(1);
    engine.RunUntil(board.timer2().next_timeout() - sim::TicksFromMicros(4));
    // Let go as soon as ModeButton has begun (it steps `mode` first), so it runs once.
    const unsigned char before = mode;
    board.buttons().Hold({Button::kMode});
    while (mode == before) RunFor(sim::TicksFromMicros(1));
    board.buttons().ReleaseAll();
  }
};

// The display driver takes no part in this, and the running sweep makes it one of the
// slowest tests: it runs in the Epson build only.
#if !defined(CORVANE_DISPLAY_ORMIDAN)
TEST_F(SweepModeTest, ModeDuringASweepBreaksNoWordAndTakesEffectFromTheNextTick) {
  RunForMillis(7500);
  ASSERT_TRUE(TapButton(board, engine, Button::kSweep));
  for (int stage = 0; stage < 4; ++stage) ASSERT_TRUE(TapButton(board, engine, Button::kSet));
  RunForMillis(300);  // the last Set's drawing and wait
  ASSERT_TRUE(board.timer2().running());
  board.dds().ClearLog();
  const std::uint64_t lost_before = board.timer2().timeouts() - engine.fiq_count();

  // Sine, then square, triangle and sine again, each pressed once the last one's 500 ms
  // wait is over.
  const unsigned char modes[] = {MODE_SINE, MODE_SQUARE, MODE_TRIANGLE, MODE_SINE};
  for (int press = 1; press < 4; ++press) {
    ModeJustBeforeATick();
    RunForMillis(press < 3 ? 500 : 20);
  }
  EXPECT_EQ(mode, MODE_SINE);

  const auto writes = DecodeWrites(board.dds().words());
  int mode_words = 0;
  int ticks = 0;
  int ticks_after_last_mode_word = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "write " << i);
    const DdsWrite &w = writes[i];
    ASSERT_NE(w.kind, DdsWrite::Kind::kBroken) << "a broken word: 0x" << std::hex << w.value;
    if (w.kind == DdsWrite::Kind::kControl) {
      // SetMode's word on its own: the main screens' FREQ0 words, triangle for square.
      ASSERT_LT(++mode_words, 4);
      EXPECT_EQ(w.value, modes[mode_words] == MODE_SINE ? SINUSF0P0 : TRIANGLEF0P0);
      continue;
    }
    ASSERT_LT(i + 1, writes.size());
    const DdsWrite &control = writes[++i];
    ASSERT_EQ(control.kind, DdsWrite::Kind::kControl);
    // Every tick after a mode's word already sends that mode's words.
    EXPECT_EQ(control.value, SweepControlWord(w.reg, modes[mode_words])) << "mode " << mode_words;
    ++ticks;
    if (mode_words == 3) ++ticks_after_last_mode_word;
  }
  EXPECT_EQ(mode_words, 3);
  EXPECT_GT(ticks, 8000);
  EXPECT_GT(ticks_after_last_mode_word, 100);
  // Held off while SetMode sends, never dropped: every timeout became a tick.
  EXPECT_EQ(board.timer2().timeouts() - engine.fiq_count(), lost_before);
}
#endif

}  // namespace
}  // namespace corvane::testing
