// The sweep's Timer2 FIQ: one frequency per timer period into alternating AD9833 registers.
//
// It runs on the 92 bytes of FIQ stack that the entry sequence leaves, so it keeps to a
// few locals and calls nothing but SetAD9833 (the image build checks the whole call tree).
#include "app/main.h"

namespace corvane {

namespace {

// Writes the planned frequency into the register that does not drive the output and then
// selects it, so the output steps in one go. Square mode runs the chip as a triangle
// only on the main screens' path; the sweep uses the sine words for it.
inline void WriteFrequency() {
  const unsigned long long freqregister =
      static_cast<unsigned long long>(multiplier) * currentfrequency;
  const unsigned long word = static_cast<unsigned long>(freqregister >> 16);
  const bool triangle = mode == MODE_TRIANGLE;
  if (freg0freg1 & 1) {
    SetAD9833(word, FREQ1);
    SetAD9833(triangle ? TRIANGLEF1P0 : SINUSF1P0, CONTROL);
  } else {
    SetAD9833(word, FREQ0);
    SetAD9833(triangle ? TRIANGLEF0P0 : SINUSF0P0, CONTROL);
  }
  freg0freg1 = freg0freg1 + 1;  // never reset: 256 is even, the alternation carries on
}

inline void NextLinearUpward() {
  if (currentfrequency < stop) {
    // A carry out of the accumulator means the pass has gone past its end; holding the
    // accumulator at its top keeps the value at or above `stop` (and below the unwrapped
    // one) instead of falling back near `start` and dragging the pass out.
    const unsigned int sum = plustep + step;
    plustep = sum < plustep ? 0xFFFFFFFFu : sum;
    currentfrequency = start + (plustep >> shift);
  } else {
    currentfrequency = start;
    plustep = 0;
  }
}

inline void NextLinearDownward() {
  if (currentfrequency > stop) {
    plustep = plustep + step;
    const unsigned int fall = plustep >> shift;
    // A stop below one tick's fall would take the value under 0 Hz and wrap it to a huge
    // frequency; the pass ends on `stop` instead, as the end test expects.
    currentfrequency = fall > start ? stop : start - fall;
  } else {
    currentfrequency = start;
    plustep = 0;
  }
}

// Each octave with base `plustep` takes `doubling` ticks through the table and one more
// that only doubles the base. The index division runs only when ticks < doubling, so its
// divisor is never 0 and its quotient stays below 100.
inline void NextLogarithmic() {
  if (currentfrequency < stop) {
    if (ticks < doubling) {
      currentfrequency = (log2[(ticks * 100) / doubling] * plustep) >> 7;
      ticks = ticks + 1;
    } else {
      plustep = plustep << 1;
      ticks = 0;
    }
  } else {
    currentfrequency = start;
    plustep = start;
    ticks = 0;
  }
}

}  // namespace

extern "C" void FiqHandler(void) {
  WriteFrequency();
  if (linearlog & 1) {
    if (stop >= start) {
      NextLinearUpward();
    } else {
      NextLinearDownward();
    }
  } else {
    NextLogarithmic();
  }
  T2CLRI = 0xFF;  // acknowledge the Timer2 interrupt
}

}  // namespace corvane
