// Sweep planning: entered digits to the working values that the Timer2 tick steps through.
// Everything costly happens here, in the main context with the timer stopped, so that a
// linear tick is an addition and a shift and a logarithmic one a few additions and a
// look-up.
#include "app/main.h"

namespace corvane {

unsigned char linearlog = 0;
// Left out of the region the start-up code clears or copies: planning fills it before the
// tick reads it.
__attribute__((section(".bss.log2"))) unsigned char log2[LOG2_ENTRIES];

namespace {

// 2^(k/100) in units of 1/128 for k = 0 ... 100; the factor 2 is held as 255 in a byte.
// Only its steps are kept in the image (LOG2_STEPS); planning makes the table from them.
constexpr unsigned char LOG2[LOG2_ENTRIES] = {
    128, 128, 129, 130, 131, 132, 133, 134, 135, 136,  // 0
    137, 138, 139, 140, 141, 142, 143, 144, 145, 146,  // 10
    147, 148, 149, 150, 151, 152, 153, 154, 155, 156,  // 20
    157, 158, 159, 161, 162, 163, 164, 165, 166, 167,  // 30
    168, 170, 171, 172, 173, 174, 176, 177, 178, 179,  // 40
    181, 182, 183, 184, 186, 187, 188, 190, 191, 192,  // 50
    194, 195, 196, 198, 199, 200, 202, 203, 204, 206,  // 60
    207, 209, 210, 212, 213, 215, 216, 218, 219, 221,  // 70
    223, 224, 225, 227, 229, 230, 232, 233, 235, 237,  // 80
    239, 240, 242, 243, 245, 247, 248, 250, 252, 254,  // 90
    255,                                               // 100
};

// The table's steps from one entry to the next, 0 to 2, in two bits each, four to a byte,
// the first step in the low bits.
struct Log2Steps {
  unsigned char bytes[(LOG2_ENTRIES - 1 + 3) / 4];
};

constexpr Log2Steps PackLog2Steps() {
  Log2Steps steps{};
  for (unsigned int k = 0; k + 1 < LOG2_ENTRIES; ++k) {
    steps.bytes[k / 4] =
        static_cast<unsigned char>(steps.bytes[k / 4] | (LOG2[k + 1] - LOG2[k]) << (2 * (k % 4)));
  }
  return steps;
}

constexpr Log2Steps LOG2_STEPS = PackLog2Steps();

// Rebuilt by every plan, which costs a few hundred cycles before the timer starts, so that
// the image holds a quarter of its bytes.
void MakeLog2Table() {
  unsigned int value = LOG2[0];
  log2[0] = static_cast<unsigned char>(value);
  for (unsigned int k = 0; k + 1 < LOG2_ENTRIES; ++k) {
    value += (LOG2_STEPS.bytes[k / 4] >> (2 * (k % 4))) & 3;
    log2[k + 1] = static_cast<unsigned char>(value);
  }
}

constexpr unsigned int ROW_START = 0;
constexpr unsigned int ROW_STOP = 1;
constexpr unsigned int ROW_TIME = 2;
constexpr unsigned int DIGITS = 7;
constexpr unsigned int TIMER_PERIODS_PER_32_MS = 262;     // 8.1875 periods a millisecond
constexpr unsigned int UPWARD_NORMALISED = 0x80000000;    // bit 31 set
constexpr unsigned int DOWNWARD_NORMALISED = 0x08000000;  // bit 27 set
constexpr unsigned int LAST_ENTRY = 100;
constexpr unsigned int FULL_OCTAVE = LAST_ENTRY + 1;  // one past the table: the factor 2

// (ticks * 100) / octave without forming the product: a long sweep's ticks * 100 needs up
// to 34 bits (9 999 999 ms are 81 874 991 ticks), and so does the quotient when the span is
// one hundredth of an octave. The quotient and remainder by the octave give it exactly;
// `octave` is at least 1.
unsigned long long TicksPerOctave(unsigned int sweep_ticks, unsigned int octave) {
  const unsigned int q = sweep_ticks / octave;
  const unsigned int r = sweep_ticks % octave;
  // 100 q from 32-bit products of its halves: a 64-bit product would be a library call.
  const unsigned long long hundred_q =
      (static_cast<unsigned long long>(100 * (q >> 16)) << 16) + 100 * (q & 0xFFFF);
  return hundred_q + (100 * r) / octave;
}

// The tick steps the table index by `indexstep` and `indexcarry` / `doubling` a tick, so
// that it always equals (ticks * 100) / doubling without a division in the interrupt. Any
// doubling above 100 has the whole part 0 and the fraction 100 / doubling, as 101 has; a
// doubling of 0 (no octave to step through) has neither.
void PlanTableIndex() {
  const unsigned int per_octave =
      doubling > LAST_ENTRY ? LAST_ENTRY + 1 : static_cast<unsigned int>(doubling);
  indexstep = 0;
  indexcarry = 0;
  if (per_octave != 0) {
    // One division: the remainder from the quotient.
    const unsigned int whole = LAST_ENTRY / per_octave;
    indexstep = static_cast<unsigned char>(whole);
    indexcarry = static_cast<unsigned char>(LAST_ENTRY - whole * per_octave);
  }
  tableindex = 0;
  indexremainder = 0;
}

unsigned int RowValue(unsigned int row) {
  unsigned int value = 0;
  unsigned int m = 1;
  for (unsigned int element = 0; element < DIGITS; ++element) {
    value += sweeparam[row][element] * m;
    m *= 10;
  }
  return value;
}

// Scales `difference` until it reaches `normalised` and divides it over the sweep's ticks
// (a sweep time of 0 gives 0 ticks and the step 0). A difference of 0 (equal frequencies)
// has nothing to scale: it stays 0 and no shift is counted, which leaves a sweep that holds
// one frequency.
void PlanStep(unsigned int difference, unsigned int normalised, unsigned int sweep_ticks) {
  unsigned char scale = 0;
  if (difference != 0) {
    while (difference < normalised) {
      difference <<= 1;
      ++scale;
    }
  }
  shift = scale;
  step = sweep_ticks == 0 ? 0 : difference / sweep_ticks;
}

// The first table index whose scaled value reaches `higher` from the base `temp1`. Past
// the table's reach (the factor 2 is held as 255/128) the whole octave is the answer, as if
// the table went on to its exact 256; the search never reads beyond the last entry.
unsigned int FirstReachingIndex(unsigned int temp1, unsigned int higher) {
  for (unsigned int i = 0; i <= LAST_ENTRY; ++i) {
    if (((log2[i] * temp1) >> 7) >= higher) return i;
  }
  return FULL_OCTAVE;
}

// The ticks of one octave of a sweep from `lower` up to `higher` over `sweep_ticks`.
unsigned long long PlanDoubling(unsigned int lower, unsigned int higher, unsigned int sweep_ticks) {
  // Equal frequencies span no octave: the tick then holds `start`, already at `stop`.
  if (lower >= higher) return 0;
  unsigned int temp1 = lower;
  unsigned int octave = 0;
  while (temp1 < higher) {
    temp1 <<= 1;
    ++octave;
  }
  temp1 >>= 1;  // the base of the last, partial octave: temp1 < higher <= 2 * temp1
  // The span in hundredths of an octave, at least 1: the first reaching index is 2 or more.
  octave = (octave - 1) * 100 + FirstReachingIndex(temp1, higher) - 1;
  return TicksPerOctave(sweep_ticks, octave);
}

}  // namespace

void ParamCalculations(void) {
  MakeLog2Table();
  unsigned int lower = RowValue(ROW_START);
  unsigned int higher = RowValue(ROW_STOP);
  time = RowValue(ROW_TIME);
  const unsigned int sweep_ticks = (time * TIMER_PERIODS_PER_32_MS) >> 5;

  // The linear plan is made for both types; a logarithmic sweep keeps its step and shift.
  // Downward the first tick writes the stop frequency and then restarts at `start`.
  unsigned int first = lower;
  unsigned int difference = higher - lower;
  unsigned int normalised = UPWARD_NORMALISED;
  if (higher < lower) {
    difference = lower - higher;
    normalised = DOWNWARD_NORMALISED;
    first = higher;
  }
  PlanStep(difference, normalised, sweep_ticks);
  ticks = sweep_ticks;

  linearplan = linearlog & 1;
  if (linearplan == 0) {
    // A logarithmic sweep always runs upward, from the lower frequency, and starts at 1 Hz
    // at least: no number of doublings takes 0 Hz anywhere.
    if (lower > higher) {
      const unsigned int swap = lower;
      lower = higher;
      higher = swap;
    }
    if (lower == 0 && higher != 0) lower = 1;
    doubling = PlanDoubling(lower, higher, sweep_ticks);
    PlanTableIndex();
    ticks = 0;
    first = lower;
  }
  start = lower;
  stop = higher;
  currentfrequency = first;
  plustep = first;
  PlanFrequencyWrite();
}

}  // namespace corvane
