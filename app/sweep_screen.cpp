// The sweep screen: start, stop, time and type, and starting and stopping the sweep.
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

namespace {

// Field stages, advanced by Set.
constexpr unsigned char STAGE_START = 0;
constexpr unsigned char STAGE_TYPE = 3;
constexpr unsigned char STAGE_RUNNING = 4;

constexpr unsigned char FIELD_FIRST_ROW = 3;  // start frequency; stop and time below it
constexpr unsigned char FIELD_UNITS_COLUMN = 14;
constexpr unsigned char LAST_DIGIT = 6;

// Timer2 periodic, reloaded from T2LD = 3: about 8192 ticks a second, the rate that the
// planning's 262/32 ticks a millisecond assume. The stop value only clears the enable bit.
constexpr unsigned long TIMER_RELOAD = 3;
constexpr unsigned long TIMER_RUN = 0x4C0;
constexpr unsigned long TIMER_HALT = 0x440;

constexpr int ENTRY_DELAY_US = 300000;
constexpr int SET_REPEAT_US = 300000;
constexpr int CURSOR_REPEAT_US = 300000;
constexpr int DIGIT_REPEAT_US = 150000;
constexpr int EXIT_DELAY_US = 300000;

const char *TypeWord() { return (linearlog & 1) ? linear : logarithic; }

void StartTimer() {
  T2LD = TIMER_RELOAD;
  T2CON = TIMER_RUN;
  FIQEN = WAKEUP_TIMER_BIT;
}

// Halting the timer and switching off its FIQ source before anything else touches the
// AD9833 keeps every later transfer of the main context free of sweep words.
void StopTimer() {
  T2CON = TIMER_HALT;
  FIQCLR = WAKEUP_TIMER_BIT;
}

void ShowStatus(const char *text) {
  DrawText(text);
  LcdUpdate();
}

unsigned int DigitUp(unsigned int value) { return value < 9 ? value + 1 : 0; }
unsigned int DigitDown(unsigned int value) { return value > 0 ? value - 1 : 9; }

}  // namespace

void BlinkSweep(unsigned char param, unsigned char digit, unsigned char onoff) {
  if (param < STAGE_TYPE) {
    LcdGotoXY(static_cast<byte>(FIELD_UNITS_COLUMN - digit),
              static_cast<byte>(param + FIELD_FIRST_ROW));
    DrawChar(onoff == ON ? static_cast<byte>(0x30 + sweeparam[param][digit]) : 0x20);
  } else if (param == STAGE_TYPE) {
    DrawText(onoff == ON ? TypeWord() : typeblank);
  } else {
    return;  // a running sweep: the loop draws nothing while the FIQ steps the output
  }
  LcdUpdate();
}

// The stage and the cursor index are bytes, the form BlinkSweep takes them in, so that no
// call narrows them first. `digit` is the cursor within a number field, shared by the three fields
// so that Set keeps its place; it is not the frequency entry's digits, which this screen leaves
// alone.
void SweepButton(void) {
  sweep_onoff = 1;  // keeps the duty-cycle label off this screen's row 8
  ShowScreen(shiftscreen);
  // Every field as its cursor shows it, the millions digit first, then the type word.
  for (unsigned char p = 0; p < STAGE_TYPE; ++p) {
    for (int d = LAST_DIGIT; d >= 0; --d) BlinkSweep(p, static_cast<unsigned char>(d), ON);
  }
  BlinkSweep(STAGE_TYPE, 0, ON);

  unsigned char param = STAGE_START;
  unsigned char digit = 0;
  unsigned long on_off = 0;
  LcdUpdate();
  Pause<ENTRY_DELAY_US>();

  // The exit test takes the whole word (bits 8 to 31 read 0), the dispatch its low byte.
  while (GP4DAT != KEY_SWEEP) {
    const unsigned long code = GP4DAT & 0xFF;
    switch (code) {
      case KEY_NONE:
        if (param != STAGE_RUNNING) {
          on_off = on_off + 1;
          if (on_off == ONOFFTIME) BlinkSweep(param, digit, ON);
          if (on_off > 2 * ONOFFTIME) {
            BlinkSweep(param, digit, OFF);
            on_off = 0;
          }
        }
        break;
      case KEY_SET:
        BlinkSweep(param, digit, ON);
        if (param == STAGE_TYPE) {
          // The timer starts only once the plan is complete: the FIQ reads all of it.
          ParamCalculations();
          ShowStatus(run);
          StartTimer();
        }
        if (param < STAGE_RUNNING) {
          param = static_cast<unsigned char>(param + 1);
        } else {
          param = STAGE_START;
          StopTimer();  // the output keeps the last swept frequency
          ShowStatus(stp);
        }
        Pause<SET_REPEAT_US>();
        break;
      case KEY_UP:
      case KEY_DOWN:
        // No carry into the neighbouring digit; the type word toggles on bit 0.
        if (param < STAGE_TYPE) {
          unsigned int &value = sweeparam[param][digit];
          value = code == KEY_UP ? DigitUp(value) : DigitDown(value);
        } else if (param == STAGE_TYPE) {
          linearlog = static_cast<unsigned char>(code == KEY_UP ? linearlog + 1 : linearlog - 1);
        }
        if (param <= STAGE_TYPE) {
          BlinkSweep(param, digit, ON);
          on_off = 0;
        }
        Pause<DIGIT_REPEAT_US>();
        break;
      case KEY_RIGHT:
      case KEY_LEFT:
        BlinkSweep(param, digit, ON);
        if (code == KEY_LEFT) {  // towards the millions
          digit = digit < LAST_DIGIT ? static_cast<unsigned char>(digit + 1) : 0;
        } else {  // towards the units
          digit = digit > 0 ? static_cast<unsigned char>(digit - 1) : LAST_DIGIT;
        }
        BlinkSweep(param, digit, OFF);
        on_off = 0;
        Pause<CURSOR_REPEAT_US>();
        break;
      case KEY_MODE:
        // A running sweep takes the new waveform from its next tick.
        ModeButton();
        break;
      default:  // Cal and chords do nothing here
        break;
    }
  }

  sweep_onoff = 0;
  StopTimer();  // before SetFrequency and SetMode write the chip
  LcdClear();
  SetFrequency();
  SetMode();
  DrawText(initscreen);
  LcdUpdate();
  Pause<EXIT_DELAY_US>();
}

}  // namespace corvane
