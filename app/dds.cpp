// The AD9833 link: one register write as the chip's 16-bit words over the SPI master.
#include "app/main.h"

namespace corvane {

namespace {

constexpr unsigned long SPI_BUSY = 0x01;  // SPISTA bit 0: a byte is still going out

// The link is idle whenever no call is in progress, because every byte, the last one too,
// is followed by this wait; so the first byte of a call needs no wait in front of it.
void SendByte(unsigned long byte) {
  SPITX = byte;
  while (SPISTA & SPI_BUSY) {
  }
}

// One 16-bit word, most significant byte first, as the chip shifts it in.
void SendWord(unsigned long word) {
  SendByte(word >> 8);
  SendByte(word & 0xFF);
}

}  // namespace

// `mode` is the target's address bits (CONTROL, FREQ0 ...), not the waveform mode. The
// address bits always come from the target, so stray high bits of `value` cannot turn a
// write into one to another register.
void SetAD9833(unsigned long value, unsigned int mode) {
  switch (mode) {
    case FREQ0:
    case FREQ1:
      // B28 is set in every control word sent before a frequency: 14 low bits, then 14 high.
      SendWord(mode | (value & 0x3FFF));
      SendWord(mode | ((value >> 14) & 0x3FFF));
      break;
    case PHASE0:
    case PHASE1:
      SendWord(mode | (value & 0x1FFF));
      break;
    case CONTROL:
      SendWord(value & 0x3FFF);
      break;
    default:  // no such register: nothing goes out
      break;
  }
}

}  // namespace corvane
