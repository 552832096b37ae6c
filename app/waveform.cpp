// Waveform modes: the AD9833 control word, the output path, the DAC0 threshold, row 1 and 8.
#include "app/main.h"

namespace corvane {

unsigned char mode = MODE_SINE;
int sweep_onoff = 0;

namespace {

constexpr unsigned long OUTPUT_PATH_PIN = 0x00040000;  // P1.2: low square path, high direct
constexpr unsigned long DAC_THRESHOLD_ON = 0x12;       // DAC0 drives the comparator
constexpr unsigned long DAC_THRESHOLD_UNUSED = 0x02;
constexpr unsigned long SQUARE_START_THRESHOLD = 0x06000000;  // code 0x600
constexpr int MODE_REPEAT_US = 500000;

// A sweep's timer FIQ sends its own words over the same link, and the main context cannot
// mask the FIQ in the processor status. Switching the Timer2 source off for this one
// transfer keeps the two from interleaving into broken words; the timer's interrupt stays
// latched meanwhile and is taken as soon as the source is on again, so no tick is lost and
// the next tick already sends this mode's words. Outside a sweep the source is off, and
// writing 0 to FIQCLR and FIQEN changes nothing, so there is no branch to get wrong.
void SendControlWord(unsigned long word) {
  const unsigned long sweeping = FIQEN & WAKEUP_TIMER_BIT;
  FIQCLR = sweeping;
  SetAD9833(word, CONTROL);
  FIQEN = sweeping;
}

void ClearModeLine() {
  LcdGotoXY(1, 1);
  for (int column = 0; column < 16; ++column) {
    LcdChr(FONT_1X, 0x20);
  }
  LcdUpdate();
}

}  // namespace

void SetMode(void) {
  switch (mode) {
    case MODE_SINE:
      SendControlWord(SINUSF0P0);
      GP1SET = OUTPUT_PATH_PIN;
      DAC0CON = DAC_THRESHOLD_UNUSED;
      break;
    case MODE_SQUARE:
      // The chip runs as a triangle; the comparator squares it against DAC0, which starts
      // from the middle of its range each time the mode is chosen.
      SendControlWord(TRIANGLEF0P0);
      GP1CLR = OUTPUT_PATH_PIN;
      DAC0CON = DAC_THRESHOLD_ON;
      DAC0DAT = SQUARE_START_THRESHOLD;
      break;
    case MODE_TRIANGLE:
      SendControlWord(TRIANGLEF0P0);
      GP1SET = OUTPUT_PATH_PIN;
      DAC0CON = DAC_THRESHOLD_UNUSED;
      break;
    default:
      break;
  }

  // The names differ in length: blank the whole row so nothing of the last one remains.
  ClearModeLine();

  switch (mode) {
    case MODE_SINE:
      LcdGotoXY(6, 1);
      LcdStr(FONT_1X, mode0);
      LcdGotoXY(1, 8);
      LcdStr(FONT_1X, clearline);
      break;
    case MODE_SQUARE:
      LcdGotoXY(5, 1);
      LcdStr(FONT_1X, mode1);
      // The sweep screen uses row 8 itself; the duty cycle shows only on the main screen.
      if (sweep_onoff == 0) {
        LcdGotoXY(12, 8);
        LcdStr(FONT_1X, squarelastline);
      }
      break;
    case MODE_TRIANGLE:
      LcdGotoXY(5, 1);
      LcdStr(FONT_1X, mode2);
      LcdGotoXY(1, 8);
      LcdStr(FONT_1X, clearline);
      break;
    default:
      break;
  }
  LcdUpdate();
}

void ModeButton(void) {
  if (mode >= MODE_TRIANGLE) {
    mode = MODE_SINE;
  } else {
    mode = mode + 1;
  }
  SetMode();
  Delay(MODE_REPEAT_US);
}

}  // namespace corvane
