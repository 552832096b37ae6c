// Voltage readout: ADC codes to hundredths of a volt through the calibration cells.
#include "app/main.h"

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

// Draws '0' + how often `unit` goes into `remaining`, and keeps the rest.
void DrawDigit(unsigned int &remaining, unsigned int unit) {
  unsigned char count = 0;
  while (remaining >= unit) {
    remaining -= unit;
    ++count;
  }
  LcdChr(FONT_1X, static_cast<byte>('0' + count));
}

}  // namespace

void FindVoltage(void) {
  const int low = CodeToVoltage(maximum);
  maximum = 0;
  const int high = CodeToVoltage(minimum);
  minimum = 0xFFFF;

  LcdGotoXY(1, 5);
  if (high < CLIPPING_LIMIT) {
    ShowVoltage(high);
    LcdChr(FONT_1X, ' ');  // wipes the last letter of an earlier "clipping"
  } else {
    LcdStr(FONT_1X, clipping);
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
    LcdChr(FONT_1X, '-');
  } else {
    LcdChr(FONT_1X, ' ');
  }
  magnitude &= ~1U;
  if (magnitude >= 10000) {
    magnitude = SATURATED;
  }
  DrawDigit(magnitude, 1000);
  DrawDigit(magnitude, 100);
  LcdChr(FONT_1X, '.');
  DrawDigit(magnitude, 10);
  LcdChr(FONT_1X, static_cast<byte>('0' + magnitude));
  LcdChr(FONT_1X, 'v');
}

}  // namespace corvane
