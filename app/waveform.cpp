// Waveform modes: the AD9833 control word, the output path, the DAC0 threshold, row 1 and 8.
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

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

}  // namespace

void SetMode(void) {
  const bool square = mode == MODE_SQUARE;
  if (mode <= MODE_TRIANGLE) {
    // The chip runs as a triangle for the square path too; the comparator squares it
    // against DAC0, which starts from the middle of its range each time the mode is chosen.
    SendControlWord(mode == MODE_SINE ? SINUSF0P0 : TRIANGLEF0P0);
    CORVANE_REG32_AFTER(GP1SET, square) = OUTPUT_PATH_PIN;  // GP1CLR for the square path
    DAC0CON = square ? DAC_THRESHOLD_ON : DAC_THRESHOLD_UNUSED;
    if (square) DAC0DAT = SQUARE_START_THRESHOLD;
  }

  // The names differ in length: blank the whole row so nothing of the last one remains.
  DrawText(clearrow1);
  LcdUpdate();

  if (mode <= MODE_TRIANGLE) {
    static constexpr const char *NAMES[] = {mode0, mode1, mode2};
    DrawText(NAMES[mode]);
    if (!square) {
      DrawText(clearrow8);
    } else if (sweep_onoff == 0) {
      // The sweep screen uses row 8 itself; the duty cycle shows only on the main screen.
      DrawText(squarelastline);
    }
  }
  LcdUpdate();
}

void ModeButton(void) {
  mode = mode >= MODE_TRIANGLE ? MODE_SINE : static_cast<unsigned char>(mode + 1);
  SetMode();
  Pause<MODE_REPEAT_US>();
}

}  // namespace corvane
