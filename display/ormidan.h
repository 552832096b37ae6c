// ormidan: display driver for the Philips PCF8833 controller of the 132 x 132 colour panel.
#ifndef CORVANE_DISPLAY_ORMIDAN_H
#define CORVANE_DISPLAY_ORMIDAN_H

#include "display/lcd_common.h"

namespace corvane {

// PCF8833 command set.
constexpr byte NOP = 0x00;
constexpr byte SWRESET = 0x01;
constexpr byte BSTROFF = 0x02;
constexpr byte BSTRON = 0x03;
constexpr byte RDDIDIF = 0x04;
constexpr byte RDDST = 0x09;
constexpr byte SLEEPIN = 0x10;
constexpr byte SLEEPOUT = 0x11;
constexpr byte PTLON = 0x12;
constexpr byte NORON = 0x13;
constexpr byte INVOFF = 0x20;
constexpr byte INVON = 0x21;
constexpr byte DALO = 0x22;
constexpr byte DAL = 0x23;
constexpr byte SETCON = 0x25;
constexpr byte DISPOFF = 0x28;
constexpr byte DISPON = 0x29;
constexpr byte CASET = 0x2A;
constexpr byte PASET = 0x2B;
constexpr byte RAMWR = 0x2C;
constexpr byte RGBSET = 0x2D;
constexpr byte PTLAR = 0x30;
constexpr byte VSCRDEF = 0x33;
constexpr byte TEOFF = 0x34;
constexpr byte TEON = 0x35;
constexpr byte MADCTL = 0x36;
constexpr byte SEP = 0x37;
constexpr byte IDMOFF = 0x38;
constexpr byte IDMON = 0x39;
constexpr byte COLMOD = 0x3A;
constexpr byte SETVOP = 0xB0;
constexpr byte BRS = 0xB4;
constexpr byte TRS = 0xB6;
constexpr byte DISCTR = 0xB9;
constexpr byte DOR = 0xBA;
constexpr byte TCDFE = 0xBD;
constexpr byte TCVOPE = 0xBF;
constexpr byte EC = 0xC0;
constexpr byte SETMUL = 0xC2;
constexpr byte TCVOPAB = 0xC3;
constexpr byte TCVOPCD = 0xC4;
constexpr byte TCDF = 0xC5;
constexpr byte DF8COLOR = 0xC6;
constexpr byte SETBS = 0xC7;
constexpr byte RDTEMP = 0xC8;
constexpr byte NLI = 0xC9;
constexpr byte RDID1 = 0xDA;
constexpr byte RDID2 = 0xDB;
constexpr byte RDID3 = 0xDC;

// The display-off command that starts the splash.
constexpr byte LCD_DISPLAY_OFF = DISPOFF;

// The display-on command that the application sends after the splash.
constexpr byte LCD_DISPLAY_ON = DISPON;

}  // namespace corvane

#endif
