// The AD9833 word for a frequency: bits 16 to 47 of the calibrated multiplier times the
// frequency in hertz, both 32-bit.
#ifndef CORVANE_APP_FREQUENCY_WORD_H
#define CORVANE_APP_FREQUENCY_WORD_H

namespace corvane {

// Thumb on the ARM7TDMI multiplies only 32 x 32 -> 32 (the long multiplies are ARM-state
// instructions), and the compiler's 64-bit product is a library routine that multiplies all
// 64 bits. Four 16 x 16 partial products give the same 32 bits exactly: the three low
// terms are whole, and the high one only loses bits above bit 47.
inline unsigned int FrequencyWord(unsigned int multiplier_value, unsigned int hz) {
  const unsigned int ml = multiplier_value & 0xFFFF;
  const unsigned int mh = multiplier_value >> 16;
  const unsigned int fl = hz & 0xFFFF;
  const unsigned int fh = hz >> 16;
  return ((mh * fh) << 16) + mh * fl + ml * fh + ((ml * fl) >> 16);
}

}  // namespace corvane

#endif
