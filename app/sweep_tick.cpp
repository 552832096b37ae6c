// The sweep's Timer2 FIQ: one frequency per timer period into alternating AD9833 registers.
//
// A tick's six bytes take most of the timer period on the link, and the handler waits for
// each of them anyway; so it starts the first byte at once and works out the next tick's
// frequency while that byte goes out. It runs on the 92 bytes of FIQ stack that the entry
// sequence leaves and calls nothing (the image build checks the whole call tree).
#include "app/frequency_word.h"
#include "app/main.h"

namespace corvane {

namespace {

// SPISTA bit 0 is set while a byte is still going out.

// Bit 0 tested by shifting it to the top, which needs no mask in a register: the test
// and the next byte's start follow each other as closely as the core allows.
__attribute__((always_inline)) inline void WaitWhileSending() {
  while (static_cast<unsigned long>(SPISTA << 31) != 0) {
  }
}

// The link's next byte, as soon as the one before it has gone.
__attribute__((always_inline)) inline void SendNext(unsigned int byte) {
  WaitWhileSending();
  SPITX = byte;
}

// Keeps the compiler from moving memory accesses across it, so that the next tick's work
// stays between the first byte's start and the wait for its end.
inline void Barrier() { asm volatile("" ::: "memory"); }

// The frequency after `now` on a linear pass: `start` plus (or, downward, minus) the
// scaled accumulator, and `start` again once a value has reached or passed `stop`.
unsigned int NextLinear(unsigned int now) {
  if (stop >= start) {
    if (now >= stop) {
      plustep = 0;
      return start;
    }
    // A carry out of the accumulator means the pass has gone past its end; holding the
    // accumulator at its top keeps the value at or above `stop` (and below the unwrapped
    // one) instead of falling back near `start` and dragging the pass out.
    const unsigned int sum = plustep + step;
    plustep = sum < plustep ? 0xFFFFFFFFu : sum;
    return start + (plustep >> shift);
  }
  if (now <= stop) {
    plustep = 0;
    return start;
  }
  plustep = plustep + step;
  const unsigned int fall = plustep >> shift;
  // A stop below one tick's fall would take the value under 0 Hz and wrap it to a huge
  // frequency; the pass ends on `stop` instead, as the end test expects.
  return fall > start ? stop : start - fall;
}

// A new octave, or a new pass: the table index starts again with ticks.
void RestartOctave() {
  ticks = 0;
  tableindex = 0;
  indexremainder = 0;
}

// Each octave with base `plustep` takes `doubling` ticks through the table and one more
// that only doubles the base. The table index is (ticks * 100) / doubling, kept by adding
// the planned whole and fractional parts of 100 / doubling a tick, so the interrupt needs no
// division and no product that a long sweep could wrap; it stays below 100 while ticks is
// below doubling.
unsigned int NextLogarithmic(unsigned int now) {
  if (now >= stop) {
    plustep = start;
    RestartOctave();
    return start;
  }
  if (ticks >= doubling) {
    plustep = plustep << 1;
    RestartOctave();
    return now;
  }
  const unsigned int next = (log2[tableindex] * plustep) >> 7;
  ticks = ticks + 1;
  // At most 100 + 100 + 1: the byte is stored once, when the index is complete.
  unsigned int index = tableindex + indexstep;
  indexremainder += indexcarry;
  if (indexremainder >= doubling) {
    indexremainder -= doubling;
    ++index;
  }
  tableindex = static_cast<unsigned char>(index);
  return next;
}

// The next tick's frequency. It runs while the tick's first byte goes out, so it may take
// its time: out of line, it is written once for the size of the image. Every value is
// stored with its high word 0, so the low word is the whole frequency.
[[gnu::noinline]] void NextFrequency() {
  const unsigned int now = static_cast<unsigned int>(currentfrequency);
  currentfrequency = linearplan != 0 ? NextLinear(now) : NextLogarithmic(now);
}

// The two link words that write `word` into FREQ0 or FREQ1: the 14 low bits in the high
// half (they go first), the 14 high bits in the low half.
unsigned int WriteWords(unsigned int word, bool second) {
  const unsigned int target = second ? FREQ1 : FREQ0;
  return ((target | (word & 0x3FFF)) << 16) | target | ((word >> 14) & 0x3FFF);
}

}  // namespace

// The next tick's write: `currentfrequency` through the multiplier cell, into the register
// that `freg0freg1` chooses.
void PlanFrequencyWrite(void) {
  frequencywrite =
      WriteWords(FrequencyWord(multiplier, static_cast<unsigned int>(currentfrequency)),
                 (freg0freg1 & 1) != 0);
}

// The planned frequency goes into the register that does not drive the output, which is
// then selected, so the output steps in one go. Its link words were made with it (by
// planning or by the tick before), so the first byte leaves at once; the next tick's
// frequency and words are worked out while it goes out. Square mode runs the chip as a
// triangle only on the main screens' path; the sweep uses the sine words for it.
extern "C" void FiqHandler(void) {
  const unsigned int write = frequencywrite;
  // Every sender waits for its last byte, so the link is free for the first one.
  SPITX = write >> 24;
  Barrier();

  const bool second = (freg0freg1 & 1) != 0;
  unsigned int control = second ? SINUSF1P0 : SINUSF0P0;
  if (mode == MODE_TRIANGLE) control = second ? TRIANGLEF1P0 : TRIANGLEF0P0;
  freg0freg1 = freg0freg1 + 1;  // never reset: 256 is even, the alternation carries on
  NextFrequency();
  PlanFrequencyWrite();
  Barrier();

  SendNext((write >> 16) & 0xFF);
  SendNext((write >> 8) & 0xFF);
  SendNext(write & 0xFF);
  SendNext(control >> 8);
  SendNext(control & 0xFF);
  WaitWhileSending();

  T2CLRI = 0xFF;  // acknowledge the Timer2 interrupt
}

}  // namespace corvane
