// The application module: AD9833 targets and control words, the Flash/EE cells, the button
// codes, the timing constants and every function and global that the subsystems share.
#ifndef CORVANE_APP_MAIN_H
#define CORVANE_APP_MAIN_H

#include "app/globals.h"
#include "app/texts.h"
#include "display/display.h"
#include "platform/aduc7024.h"
#include "platform/flash_cells.h"

// ---- Flash/EE cells, read in place at every use (platform/flash_cells.h) -----------------
#define POWERON CORVANE_CELL16(POWERON)
#define multiplier CORVANE_CELL32(multiplier)
#define LCDCONTRAST CORVANE_CELL16(LCDCONTRAST)
#define GROUND CORVANE_CELL16(GROUND)
#define TWELVEVOLT CORVANE_CELL16(TWELVEVOLT)
#define STEP CORVANE_CELL16(STEP)

namespace corvane {

// Addresses of the cells, for the write sequences.
constexpr unsigned long POWERON_ADDR = cells::POWERON_ADDR;
constexpr unsigned long MULTIPLIER_LOW_ADDR = cells::multiplier_ADDR;
constexpr unsigned long MULTIPLIER_HIGH_ADDR = cells::multiplier_ADDR + 2;
constexpr unsigned long LCDCONTRAST_ADDR = cells::LCDCONTRAST_ADDR;
constexpr unsigned long GROUND_ADDR = cells::GROUND_ADDR;
constexpr unsigned long TWELVEVOLT_ADDR = cells::TWELVEVOLT_ADDR;
constexpr unsigned long STEP_ADDR = cells::STEP_ADDR;

// Factory calibration.
constexpr unsigned long fmultiplier = cells::multiplier_FACTORY;
constexpr unsigned int FGROUND = cells::GROUND_FACTORY;
constexpr unsigned int FTWELVEVOLT = cells::TWELVEVOLT_FACTORY;
constexpr unsigned int FSTEP = cells::STEP_FACTORY;

// ---- AD9833 -------------------------------------------------------------------------------
// Targets: the address bits of the chip's serial word.
constexpr unsigned int CONTROL = 0x0000;
constexpr unsigned int FREQ0 = 0x4000;
constexpr unsigned int FREQ1 = 0x8000;
constexpr unsigned int PHASE0 = 0xC000;
constexpr unsigned int PHASE1 = 0xE000;

// Control words (B28 set in all but RESET).
constexpr unsigned long RESET = 0x0100;
constexpr unsigned long SINUSF0P0 = 0x2000;
constexpr unsigned long SINUSF0P1 = 0x2400;
constexpr unsigned long SINUSF1P0 = 0x2800;
constexpr unsigned long SINUSF1P1 = 0x2C00;
constexpr unsigned long TRIANGLEF0P0 = 0x2002;
constexpr unsigned long TRIANGLEF0P1 = 0x2402;
constexpr unsigned long TRIANGLEF1P0 = 0x2802;
constexpr unsigned long TRIANGLEF1P1 = 0x2C02;
constexpr unsigned long SQUAREF0P0 = 0x2028;
constexpr unsigned long SQUAREF0P1 = 0x2428;
constexpr unsigned long SQUAREF1P0 = 0x2828;
constexpr unsigned long SQUAREF1P1 = 0x2C28;

// ---- Buttons: the low byte of GP4DAT, a held button reads 0 -------------------------------
constexpr unsigned int KEY_CAL = 0x7F;
constexpr unsigned int KEY_SWEEP = 0xBF;
constexpr unsigned int KEY_MODE = 0xDF;
constexpr unsigned int KEY_DOWN = 0xEF;
constexpr unsigned int KEY_UP = 0xF7;
constexpr unsigned int KEY_LEFT = 0xFB;
constexpr unsigned int KEY_RIGHT = 0xFD;
constexpr unsigned int KEY_SET = 0xFE;
constexpr unsigned int KEY_NONE = 0xFF;

// ---- Waveform modes -----------------------------------------------------------------------
constexpr unsigned char MODE_SINE = 0;
constexpr unsigned char MODE_SQUARE = 1;
constexpr unsigned char MODE_TRIANGLE = 2;

// ---- Timing -------------------------------------------------------------------------------
constexpr unsigned int NMBROFSMBLS = 25600 / (CD + 1);  // samples per measurement block
constexpr unsigned char ON = 0x00;                      // blink routines: draw
constexpr unsigned char OFF = 0x01;                     // blink routines: blank
constexpr unsigned long ONOFFTIME = 200000 / (CD + 1);  // blink half period, in idle passes

// ---- Globals ------------------------------------------------------------------------------
// The block of globals that power-up clears: app/globals.h.
// A global of its own: the report finds it in the image by its name.
extern unsigned char linearlog;  // bit 0: 1 linear, 0 logarithmic

// 2^(k/100) in units of 1/128 for k = 0 ... 100, the factor 2 held as 255: made by every
// plan, for the logarithmic tick.
constexpr unsigned int LOG2_ENTRIES = 101;
extern unsigned char log2[LOG2_ENTRIES];

// Screen texts: app/texts.h.

// ---- Functions ----------------------------------------------------------------------------
extern "C" void C_Entry(void);
extern "C" void FiqHandler(void);

void Delay(int usec);

// The user interface's waits are whole multiples of 50 ms: each call passes the count of
// them, a byte, instead of a word of microseconds kept beside the code.
constexpr int PAUSE_STEP_US = 50000;
void PauseSteps(unsigned int steps);

// The steps of PAUSE_STEP_US in USEC, checked when compiled.
template <int USEC>
constexpr unsigned int Steps() {
  static_assert(USEC >= 0 && USEC % PAUSE_STEP_US == 0 && USEC / PAUSE_STEP_US <= 255,
                "a pause is a whole number of steps, at most 255");
  return USEC / PAUSE_STEP_US;
}

template <int USEC>
inline void Pause() {
  PauseSteps(Steps<USEC>());
}
void Initialization(void);

void SetAD9833(unsigned long value, unsigned int mode);
void SetMode(void);
void ModeButton(void);
void SetFrequency(void);
void BlinkDigit(unsigned char on_off);
void SetButton(void);

void SweepButton(void);
void BlinkSweep(unsigned char param, unsigned char digit, unsigned char onoff);
void ParamCalculations(void);
void PlanFrequencyWrite(void);  // frequencywrite for the present currentfrequency

void Measurements(void);
void ShowDutyCycle(void);
void FindVoltage(void);
void ShowVoltage(int voltage);

void CalibrationButton(void);
void CalibrationSet(unsigned char type);

}  // namespace corvane

#endif
