// The AD9833 word for a frequency: bits 16 to 47 of the calibrated multiplier times the
// frequency in hertz, both 32-bit.
#ifndef CORVANE_APP_FREQUENCY_WORD_H
#define CORVANE_APP_FREQUENCY_WORD_H

namespace corvane {

// Thumb on the ARM7TDMI multiplies only 32 x 32 -> 32 (the long multiplies are ARM-state
// instructions), and the compiler's 64-bit product is a library routine that multiplies all
// 64 bits. Four 16 x 16 partial products give the same 32 bits exactly: the three low
// terms are whole, and the high one only loses bits above bit 47. Out of line: the entry,
// the sweep's next word and the trim share the one copy.
[[gnu::noinline]] inline unsigned int FrequencyWord(unsigned int multiplier_value,
                                                    unsigned int hz) {
  const unsigned int ml = multiplier_value & 0xFFFF;
  const unsigned int mh = multiplier_value >> 16;
  const unsigned int fl = hz & 0xFFFF;
  const unsigned int fh = hz >> 16;
  return ((mh * fh) << 16) + mh * fl + ml * fh + ((ml * fl) >> 16);
}

// The word for `hz` with `multiplier_value` moved by `offset` units, the sum formed in 64
// bits (the offset sign-extended, modulo 2^64): its high word is 0, or all ones when the
// offset takes it below 0, which takes hz x 2^32 off the product of its low word.
inline unsigned int OffsetFrequencyWord(unsigned int multiplier_value, int offset,
                                        unsigned int hz) {
  const unsigned int low = multiplier_value + static_cast<unsigned int>(offset);
  const bool below_zero =
      static_cast<long long>(multiplier_value) + static_cast<long long>(offset) < 0;
  return FrequencyWord(low, hz) - (below_zero ? hz << 16 : 0U);
}

}  // namespace corvane

#endif
