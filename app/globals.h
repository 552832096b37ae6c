// The application's globals, in one block that power-up clears before it sets the few that
// do not start at 0: the start-up code then copies no image of them from flash. Each is
// reached by its own name through a constant reference. The small fields come first, where
// the Thumb byte and half-word loads reach them from the block's base.
#ifndef CORVANE_APP_GLOBALS_H
#define CORVANE_APP_GLOBALS_H

namespace corvane {

struct Globals {
  // Waveform and frequency entry.
  unsigned char mode;
  unsigned char digit[7];  // digit[0] is the units of hertz
  unsigned char pnt;       // cursor index into digit

  // Sweep.
  unsigned char shift;
  // The logarithmic tick's table index, kept equal to (ticks * 100) / doubling by adding
  // indexstep and indexcarry / doubling a tick (indexremainder holds the fraction's
  // numerator, (ticks * 100) % doubling); set by planning, reset with ticks.
  unsigned char tableindex;
  unsigned char indexstep;
  unsigned char indexcarry;
  unsigned char freg0freg1;
  // Bit 0 of linearlog as planning found it: the tick reads the type beside the rest of its
  // plan, from the one base. The sweep screen changes linearlog only while no sweep runs.
  unsigned char linearplan;

  // Measurement.
  unsigned short maximum;
  unsigned short minimum;
  unsigned short duty;
  unsigned int dutycycle;
  unsigned int counter;

  // Calibration.
  int contrast;

  int sweep_onoff;  // 1 while the sweep screen is open

  // Sweep.
  unsigned int start;
  unsigned int stop;
  unsigned int time;
  unsigned int ticks;
  unsigned int step;
  unsigned int plustep;
  // The next tick's two link words for `currentfrequency`, made with it (the 14 low bits of
  // its AD9833 word in the high half, the 14 high bits in the low half, each with the
  // address bits of the register that `freg0freg1` chooses).
  unsigned int frequencywrite;
  unsigned long long doubling;  // a long narrow sweep's octave takes over 2^32 ticks
  unsigned long long indexremainder;
  unsigned long long currentfrequency;
  unsigned int sweeparam[3][7];  // start Hz, stop Hz, time ms; element 0 = units digit
};
extern Globals globals;

inline constexpr unsigned char &mode = globals.mode;
inline constexpr unsigned char (&digit)[7] = globals.digit;
inline constexpr unsigned char &pnt = globals.pnt;
inline constexpr int &sweep_onoff = globals.sweep_onoff;
inline constexpr unsigned int (&sweeparam)[3][7] = globals.sweeparam;
inline constexpr unsigned int &start = globals.start;
inline constexpr unsigned int &stop = globals.stop;
inline constexpr unsigned int &time = globals.time;
inline constexpr unsigned int &ticks = globals.ticks;
inline constexpr unsigned int &step = globals.step;
inline constexpr unsigned char &shift = globals.shift;
inline constexpr unsigned int &plustep = globals.plustep;
inline constexpr unsigned long long &doubling = globals.doubling;
inline constexpr unsigned char &tableindex = globals.tableindex;
inline constexpr unsigned char &indexstep = globals.indexstep;
inline constexpr unsigned char &indexcarry = globals.indexcarry;
inline constexpr unsigned long long &indexremainder = globals.indexremainder;
inline constexpr unsigned long long &currentfrequency = globals.currentfrequency;
inline constexpr unsigned int &frequencywrite = globals.frequencywrite;
inline constexpr unsigned char &freg0freg1 = globals.freg0freg1;
inline constexpr unsigned char &linearplan = globals.linearplan;
inline constexpr unsigned short &maximum = globals.maximum;
inline constexpr unsigned short &minimum = globals.minimum;
inline constexpr unsigned short &duty = globals.duty;
inline constexpr unsigned int &dutycycle = globals.dutycycle;
inline constexpr unsigned int &counter = globals.counter;
inline constexpr int &contrast = globals.contrast;

}  // namespace corvane

#endif
