// The AD9833 link as power-up leaves it, for tests that call the firmware's functions
// directly without booting: P1.4 to P1.7 on the SPI function, the master enabled.
#ifndef CORVANE_TESTS_FIRMWARE_DDS_LINK_SETUP_H
#define CORVANE_TESTS_FIRMWARE_DDS_LINK_SETUP_H

#include "app/main.h"

namespace corvane::testing {

inline void OpenDdsLink() {
  GP1CON = 0x22220000;
  SPICON = 0x10CB;
}

}  // namespace corvane::testing

#endif
