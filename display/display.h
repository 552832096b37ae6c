// The display driver's interface, the same for every driver module: the types shared with
// the application, the pin masks of the serial link, the colours, the stored contrast, the
// driver functions and the one controller command that the application sends itself. The
// application is compiled once against it and linked with the module of each display build
// (velisca for the Epson controller, ormidan for the Philips PCF8833).
#ifndef CORVANE_DISPLAY_DISPLAY_H
#define CORVANE_DISPLAY_DISPLAY_H

#include "platform/aduc7024.h"
#include "platform/flash_cells.h"

// The stored display contrast (a Flash/EE cell, read by the bring-up).
#define LCDCONTRAST CORVANE_CELL16(LCDCONTRAST)

namespace corvane {

using byte = unsigned char;
using word = unsigned long;

enum LcdFontSize : byte { FONT_1X = 1, FONT_2X = 2 };

// Serial link pins: masks in the port set and clear registers.
constexpr unsigned long CLK = 0x00100000;   // P0.4, GP0SET / GP0CLR
constexpr unsigned long CS = 0x00200000;    // P0.5, GP0SET / GP0CLR, active low
constexpr unsigned long DATA = 0x00200000;  // P3.5, GP3SET / GP3CLR
constexpr unsigned long RST = 0x00100000;   // P3.4, GP3SET / GP3CLR, active low

// Pixel colours, RGB 3-3-2.
constexpr byte WHITE = 0xFF;
constexpr byte BLACK = 0x00;
constexpr byte RED = 0xE0;
constexpr byte GREEN = 0x1C;
constexpr byte BLUE = 0x03;
constexpr byte CYAN = 0x1F;
constexpr byte MAGENTA = 0xE3;
constexpr byte YELLOW = 0xFC;

// Splash picture: five header bytes, then 132 rows of 132 pixels, bottom row first.
constexpr unsigned int BMP_SIZE = 17429;
extern const byte bmp[BMP_SIZE];

// The text cursor: page address of the lowest page and column address of the leftmost
// column of the cell where the next character goes.
extern byte xi;
extern byte yi;

// The busy-wait of the application (about `usec` microseconds at the full core clock), for
// the reset pulse and the controller's settling times.
void Delay(int usec);

void WriteLcdCommand(byte command);
void WriteLcdData(byte dat);

void InitLcd(void);
void LCDWrite130x130bmp(void);
void LcdClear(void);

void LcdGotoXY(byte x, byte y);
void LcdChr(LcdFontSize size, byte ch);
void LcdStr(LcdFontSize size, const char *dataPtr);

// Characters go straight into the display RAM; there is no frame buffer to flush, so the
// call that ends each piece of drawing costs nothing.
inline void LcdUpdate(void) {}

// The controller's display-on command, which the splash ends with and the application sends
// once more after it.
extern const byte LCD_DISPLAY_ON;

// Sends a contrast setting 0..63 (0 faintest) in the controller's own command, for the
// contrast procedure and the factory preset.
void LcdSetContrast(int contrast);

}  // namespace corvane

#endif
