// The firmware's C entry point and main loop, and the calibrated busy-wait under all timing.
#include "app/main.h"
#include "platform/busy_wait.h"

namespace corvane {

namespace {

constexpr unsigned long THRESHOLD_STEP = 0x00100000;
constexpr unsigned long THRESHOLD_UP_LIMIT = 0x00800000;  // Up stops here
// Down stops at the first value not below this one.
constexpr unsigned long THRESHOLD_DOWN_LIMIT = 0x0BFF0000;
constexpr int THRESHOLD_REPEAT_US = 200000;
constexpr int SWEEP_REPEAT_US = 300000;

}  // namespace

// Busy-wait of about usec microseconds at the core clock that CD selects: the loop steps
// by 23 up to 24 * 2^MULTIPLIER * usec - 82, about 8.35 passes of 5 cycles a microsecond.
// The product is formed without signed overflow; a negative or zero count waits not at all.
// Never inlined: every call then has the same overhead around the loop, the one that the 82
// counted off stands for, and the program holds the loop once.
__attribute__((noinline)) void Delay(int usec) {
  const unsigned long scaled = (24UL << MULTIPLIER) * static_cast<unsigned long>(usec) - 82UL;
  platform::BusyWait(static_cast<int>(scaled));
}

// Never inlined: its callers pass a byte, and inlined copies would each keep the product.
[[gnu::noinline]] void PauseSteps(unsigned int steps) {
  Delay(static_cast<int>(steps) * PAUSE_STEP_US);
}

extern "C" void C_Entry(void) {
  Initialization();
  for (;;) {
    switch (GP4DAT & 0xFF) {
      case KEY_NONE:
        Measurements();
        break;
      case KEY_SET:
        SetButton();
        break;
      case KEY_MODE:
        ModeButton();
        break;
      case KEY_UP:
        if (mode == MODE_SQUARE && DAC0DAT > THRESHOLD_UP_LIMIT) {
          DAC0DAT = DAC0DAT - THRESHOLD_STEP;
        }
        Pause<THRESHOLD_REPEAT_US>();
        break;
      case KEY_DOWN:
        if (mode == MODE_SQUARE && DAC0DAT < THRESHOLD_DOWN_LIMIT) {
          DAC0DAT = DAC0DAT + THRESHOLD_STEP;
        }
        Pause<THRESHOLD_REPEAT_US>();
        break;
      case KEY_CAL:
        CalibrationButton();
        break;
      case KEY_SWEEP:
        SweepButton();
        Pause<SWEEP_REPEAT_US>();
        break;
      default:  // Left, Right alone and chords do nothing here
        break;
    }
  }
}

}  // namespace corvane
