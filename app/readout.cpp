// Voltage readout: ADC codes to hundredths of a volt through the calibration cells.
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

namespace {

constexpr int CLIPPING_LIMIT = 1300;  // 13.00 V: above this the front end saturates
// The two integer positions hold at most 99. A larger magnitude (only cells far from any
// real calibration give one) shows as 99.99 with its sign: an odd last digit, which a
// genuine reading, always even, never has, so the saturation cannot pass for a value.
constexpr unsigned int SATURATED = 9999;

// The volts of one ADC code, in hundredths, rounded down to an even number. The front end
// is inverted, so the code is subtracted from the 0 V code. The product is taken modulo
// 2^32 and read as signed, so that cells never written, far from any real calibration,
// give a wrong reading rather than a fault.
int CodeToVoltage(unsigned int code) {
  const int difference =
      static_cast<int>(static_cast<unsigned int>(GROUND)) - static_cast<int>(code);
  const unsigned int product =
      static_cast<unsigned int>(difference) * static_cast<unsigned int>(STEP);
  const int scaled = static_cast<int>(product);
  return (scaled >> 16) & ~1;
}

}  // namespace

void FindVoltage(void) {
  const int low = CodeToVoltage(maximum);
  maximum = 0;
  const int high = CodeToVoltage(minimum);
  minimum = 0xFFFF;

  if (high < CLIPPING_LIMIT) {
    LcdGotoXY(1, 5);
    ShowVoltage(high);
    DrawChar(' ');  // wipes the last letter of an earlier "clipping"
  } else {
    DrawText(clipping);
  }
  LcdGotoXY(1, 6);
  ShowVoltage(high - low);
  LcdGotoXY(1, 7);
  ShowVoltage(low);
  LcdUpdate();
}

void ShowVoltage(int voltage) {
  // The magnitude is taken unsigned, so that even the most negative int has one.
  unsigned int magnitude = static_cast<unsigned int>(voltage);
  if (voltage < 0) {
    magnitude = 0U - magnitude;
    DrawChar('-');
  } else {
    DrawChar(' ');
  }
  magnitude &= ~1U;
  if (magnitude >= 10000) {
    magnitude = SATURATED;
  }
  magnitude = DrawPlace(magnitude, 1000);
  magnitude = DrawPlace(magnitude, 100);
  DrawChar('.');
  magnitude = DrawPlace(magnitude, 10);
  DrawPlace(magnitude, 1);
  DrawChar('v');
}

}  // namespace corvane
