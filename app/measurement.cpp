// Sampling: peak tracking over blocks of samples and the square wave's duty cycle.
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

namespace {

// A block whose extremes lie closer than this (3.2 V with the factory front end) saw no
// edge of the square wave, only noise on a steady level.
constexpr int NO_EDGE_SWING = 0x200;
constexpr int SQUARE_MIDDLE = 600;  // 6.00 V, half way up the square's 12 V

// The square output sits high: its level, through the calibration, in the upper half.
bool SitsHigh(unsigned int code) {
  const unsigned int product =
      static_cast<unsigned int>(static_cast<int>(GROUND) - static_cast<int>(code)) * STEP;
  return (static_cast<int>(product) >> 16) > SQUARE_MIDDLE;
}

}  // namespace

void Measurements(void) {
  counter = counter + 1;
  while (ADCSTA == 0) {
  }
  const unsigned int code = ADCDAT >> 16;  // reading the result readies the next one
  if (code > maximum) {
    maximum = static_cast<unsigned short>(code);
  }
  if (code < minimum) {
    minimum = static_cast<unsigned short>(code);
  }
  // The front end is inverted: a code at or below the threshold is a high sample. The test's
  // 0 or 1 is added without a branch, so that a pass takes as long whatever the sample: a
  // pass that took longer for a high sample would space the high samples wider and count
  // the high part short.
  dutycycle = dutycycle + static_cast<unsigned int>(code <= duty);
  if (counter < NMBROFSMBLS) {
    return;
  }

  // The next block counts against the midpoint of this one, rounded toward the maximum.
  const int swing = static_cast<int>(maximum) - static_cast<int>(minimum);
  duty = static_cast<unsigned short>(maximum - (swing >> 1));
  // Without an edge the count only says that every sample met a threshold at the level
  // itself; whether the output sits high or low is the level's to say.
  if (swing < NO_EDGE_SWING) {
    dutycycle = SitsHigh(maximum) ? NMBROFSMBLS : 0;
  }
  FindVoltage();
  counter = 0;
  if (mode == MODE_SQUARE) {
    ShowDutyCycle();
  }
  dutycycle = 0;
}

// A block is 100 x 256 samples, so the high count shifted by 8 is the duty in percent.
void ShowDutyCycle(void) {
  dutycycle = dutycycle >> 8;
  if (dutycycle >= 100) {
    // A steady level counts every sample. The two digit cells hold no tens of 10, so the
    // full count takes the percent sign's cell as well: "100" in columns 3 to 5.
    DrawText(fullduty);
    return;
  }
  LcdGotoXY(3, 8);
  const unsigned int units = DrawPlace(dutycycle, 10);
  LcdGotoXY(4, 8);
  DrawPlace(units, 1);
  DrawChar('%');
}

}  // namespace corvane
