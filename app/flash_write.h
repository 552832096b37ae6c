// One Flash/EE half-word write: the three controller stores in the order the controller
// takes them. The caller brackets its sequence with FEEMOD and waits after each command
// for as long as that site needs; nothing here asks the controller whether it finished.
#ifndef CORVANE_APP_FLASH_WRITE_H
#define CORVANE_APP_FLASH_WRITE_H

#include "platform/aduc7024.h"

namespace corvane {

constexpr unsigned long FLASH_WRITE_ENABLE = 0x08;  // FEEMOD: erase and write allowed
constexpr unsigned long FLASH_WRITE_DISABLE = 0x00;

// `command` is ERASE_WRITE for the first write into a page, WRITE_HALF_WORD for each
// further one; the cell takes the low 16 bits of `value`.
inline void WriteFlashHalfWord(unsigned long address, unsigned long value, unsigned long command) {
  FEEDAT = value;
  FEEADR = address;
  FEECON = command;
}

}  // namespace corvane

#endif
