// The display driver the firmware is built with: velisca (Epson) unless the build selects
// ormidan (Philips PCF8833). Both modules offer the same functions and types.
#ifndef CORVANE_DISPLAY_DISPLAY_H
#define CORVANE_DISPLAY_DISPLAY_H

#if defined(CORVANE_DISPLAY_ORMIDAN)
#include "display/ormidan.h"
#else
#include "display/velisca.h"
#endif

#endif
