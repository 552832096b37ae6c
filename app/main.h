// The application module: AD9833 targets and control words, the Flash/EE cells, the button
// codes, the timing constants and every function and global that the subsystems share.
#ifndef CORVANE_APP_MAIN_H
#define CORVANE_APP_MAIN_H

#include "app/texts.h"
#include "display/display.h"
#include "platform/aduc7024.h"

// ---- Flash/EE cells, read in place at every use -------------------------------------------
#define POWERON CORVANE_CELL16(0x8F000)
#define multiplier CORVANE_CELL32(0x8F200)
#define LCDCONTRAST CORVANE_CELL16(0x8F400)
#define GROUND CORVANE_CELL16(0x8F600)
#define TWELVEVOLT CORVANE_CELL16(0x8F602)
#define STEP CORVANE_CELL16(0x8F604)

namespace corvane {

// Addresses of the cells, for the write sequences.
constexpr unsigned long POWERON_ADDR = 0x8F000;
constexpr unsigned long MULTIPLIER_LOW_ADDR = 0x8F200;
constexpr unsigned long MULTIPLIER_HIGH_ADDR = 0x8F202;
constexpr unsigned long LCDCONTRAST_ADDR = 0x8F400;
constexpr unsigned long GROUND_ADDR = 0x8F600;
constexpr unsigned long TWELVEVOLT_ADDR = 0x8F602;
constexpr unsigned long STEP_ADDR = 0x8F604;

// Factory calibration.
constexpr unsigned long fmultiplier = 234562;
constexpr unsigned int FGROUND = 0x08B7;
constexpr unsigned int FTWELVEVOLT = 0x0130;
constexpr unsigned int FSTEP = 0x9F6B;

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
// Waveform and frequency entry.
extern unsigned char mode;
extern unsigned char digit[7];  // digit[0] is the units of hertz
extern unsigned char pnt;       // cursor index into digit
extern int sweep_onoff;         // 1 while the sweep screen is open

// Sweep.
extern unsigned int sweeparam[3][7];  // start Hz, stop Hz, time ms; element 0 = units digit
extern unsigned int start;
extern unsigned int stop;
extern unsigned int time;
extern unsigned int ticks;
extern unsigned int step;
extern unsigned char shift;
extern unsigned int plustep;
extern unsigned long long doubling;  // a long narrow sweep's octave takes over 2^32 ticks
// The logarithmic tick's table index, kept equal to (ticks * 100) / doubling by adding
// indexstep and indexcarry / doubling a tick (indexremainder holds the fraction's numerator,
// (ticks * 100) % doubling); set by planning, reset with ticks.
extern unsigned char tableindex;
extern unsigned char indexstep;
extern unsigned char indexcarry;
extern unsigned long long indexremainder;
extern unsigned long long currentfrequency;
// The next tick's two link words for `currentfrequency`, made with it (the 14 low bits of its
// AD9833 word in the high half, the 14 high bits in the low half, each with the address bits
// of the register that `freg0freg1` chooses).
extern unsigned int frequencywrite;
extern unsigned char freg0freg1;
extern unsigned char linearlog;  // bit 0: 1 linear, 0 logarithmic
extern const unsigned char log2[101];

// Measurement.
extern unsigned short maximum;
extern unsigned short minimum;
extern unsigned short duty;
extern unsigned int dutycycle;
extern unsigned int counter;

// Calibration.
extern int contrast;

// Screen texts: app/texts.h.

// ---- Functions ----------------------------------------------------------------------------
extern "C" void C_Entry(void);
extern "C" void FiqHandler(void);

void Delay(int usec);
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
