// velisca: display driver for the Epson controller of the 132 x 132 colour panel.
#ifndef CORVANE_DISPLAY_VELISCA_H
#define CORVANE_DISPLAY_VELISCA_H

#include "display/lcd_common.h"

namespace corvane {

// Epson command set.
constexpr byte DISON = 0xAF;
constexpr byte DISOFF = 0xAE;
constexpr byte DISNOR = 0xA6;
constexpr byte DISINV = 0xA7;
constexpr byte COMSCN = 0xBB;
constexpr byte DISCTL = 0xCA;
constexpr byte SLPIN = 0x95;
constexpr byte SLPOUT = 0x94;
constexpr byte PASET = 0x75;
constexpr byte CASET = 0x15;
constexpr byte DATCTL = 0xBC;
constexpr byte RGBSET8 = 0xCE;
constexpr byte RAMWR = 0x5C;
constexpr byte RAMRD = 0x5D;
constexpr byte PTLIN = 0xA8;
constexpr byte PTLOUT = 0xA9;
constexpr byte RMWIN = 0xE0;
constexpr byte RMWOUT = 0xEE;
constexpr byte ASCSET = 0xAA;
constexpr byte SCSTART = 0xAB;
constexpr byte OSCON = 0xD1;
constexpr byte OSCOFF = 0xD2;
constexpr byte PWRCTR = 0x20;
constexpr byte VOLCTR = 0x81;
constexpr byte VOLUP = 0xD6;
constexpr byte VOLDOWN = 0xD7;
constexpr byte TMPGRD = 0x82;
constexpr byte EPCTIN = 0xCD;
constexpr byte EPCOUT = 0xCC;
constexpr byte EPMWR = 0xFC;
constexpr byte EPMRD = 0xFD;
constexpr byte EPSRRD1 = 0x7C;
constexpr byte EPSRRD2 = 0x7D;
constexpr byte NOP = 0x25;

// The display-off command that starts the splash.
constexpr byte LCD_DISPLAY_OFF = DISOFF;

// The display-on command that the application sends after the splash.
constexpr byte LCD_DISPLAY_ON = DISON;

}  // namespace corvane

#endif
