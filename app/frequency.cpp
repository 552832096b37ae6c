// Frequency entry: seven digits, the blinking cursor and the conversion to an AD9833 word.
#include "app/frequency_word.h"
#include "app/main.h"

namespace corvane {

namespace {

constexpr unsigned char DIGITS = 7;
constexpr unsigned char LAST_DIGIT = DIGITS - 1;
constexpr unsigned char DIGITS_ROW = 3;
constexpr int CURSOR_REPEAT_US = 300000;
constexpr int DIGIT_REPEAT_US = 150000;
constexpr int ENTRY_DELAY_US = 300000;

// A double-size digit is two text columns wide; the units stand rightmost, at column 13.
unsigned char DigitColumn(unsigned char index) {
  return static_cast<unsigned char>(13 - 2 * index);
}

}  // namespace

// The chip makes word * f_MCLK / 2^28; `multiplier` is the calibrated 2^44 / f_MCLK, so
// bits 16 to 47 of multiplier * f are the word for f. The cell is read afresh every call:
// a frequency trim takes effect on the next entry without a reload.
void SetFrequency(void) {
  unsigned int frequency = 0;  // seven digits: below 2^32 even with stray digit values
  int m = 1;
  for (unsigned char i = 0; i < DIGITS; ++i) {
    frequency += static_cast<unsigned int>(digit[i] * m);
    m *= 10;
  }
  // Every control word the main screens leave in the chip selects FREQ0, so the new value
  // is on the output as soon as it is loaded.
  SetAD9833(FrequencyWord(multiplier, frequency), FREQ0);

  LcdGotoXY(1, DIGITS_ROW);
  for (unsigned char j = 0; j < DIGITS; ++j) {
    LcdChr(FONT_2X, static_cast<byte>(0x30 + digit[LAST_DIGIT - j]));
  }
  LcdUpdate();
}

void BlinkDigit(unsigned char on_off) {
  LcdGotoXY(DigitColumn(pnt), DIGITS_ROW);
  LcdChr(FONT_2X, on_off == ON ? static_cast<byte>(0x30 + digit[pnt]) : 0x20);
  LcdUpdate();
}

// The edit changes only the screen; the output keeps the old frequency until the second
// Set. The blink is timed by counting idle passes, so it pauses while any other button
// (Sweep, Cal, a chord) is held.
void SetButton(void) {
  unsigned long on_off = 0;
  BlinkDigit(OFF);
  Pause<ENTRY_DELAY_US>();

  // The exit test takes the whole register: bits 8 to 31 read 0 with port 4 all inputs.
  while (GP4DAT != KEY_SET) {
    switch (GP4DAT & 0xFF) {
      case KEY_NONE:
        ++on_off;
        if (on_off == ONOFFTIME) {
          BlinkDigit(ON);
        }
        if (on_off > 2 * ONOFFTIME) {
          BlinkDigit(OFF);
          on_off = 0;
        }
        break;
      case KEY_RIGHT:  // towards the units, wrapping to the millions
        BlinkDigit(ON);
        pnt = (pnt == 0) ? LAST_DIGIT : static_cast<unsigned char>(pnt - 1);
        BlinkDigit(OFF);
        on_off = 0;
        Pause<CURSOR_REPEAT_US>();
        break;
      case KEY_LEFT:  // towards the millions, wrapping to the units
        BlinkDigit(ON);
        pnt = (pnt < LAST_DIGIT) ? static_cast<unsigned char>(pnt + 1) : 0;
        BlinkDigit(OFF);
        on_off = 0;
        Pause<CURSOR_REPEAT_US>();
        break;
      case KEY_UP:  // one digit only: no carry into the next
        digit[pnt] = (digit[pnt] < 9) ? static_cast<unsigned char>(digit[pnt] + 1) : 0;
        BlinkDigit(ON);
        on_off = 0;
        Pause<DIGIT_REPEAT_US>();
        break;
      case KEY_DOWN:  // one digit only: no borrow from the next
        digit[pnt] = (digit[pnt] > 0) ? static_cast<unsigned char>(digit[pnt] - 1) : 9;
        BlinkDigit(ON);
        on_off = 0;
        Pause<DIGIT_REPEAT_US>();
        break;
      case KEY_MODE:  // the waveform changes at once; the blink carries on where it was
        ModeButton();
        break;
      default:
        break;
    }
  }

  BlinkDigit(ON);
  SetFrequency();
  Pause<ENTRY_DELAY_US>();
}

}  // namespace corvane
