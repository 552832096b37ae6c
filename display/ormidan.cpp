// ormidan display driver module. Not built yet.
#include "display/ormidan.h"

namespace corvane {

const byte bmp[BMP_SIZE] = {131, 131, 2, 1, 0};

void WriteLcdCommand(byte command) { (void)command; }
void WriteLcdData(byte dat) { (void)dat; }
void InitLcd(void) {}
void LCDWrite130x130bmp(void) {}
void LcdClear(void) {}
void LcdGotoXY(byte x, byte y) {
  (void)x;
  (void)y;
}
void LcdChr(LcdFontSize size, byte ch) {
  (void)size;
  (void)ch;
}
void LcdStr(LcdFontSize size, const char *dataPtr) {
  (void)size;
  (void)dataPtr;
}
void LcdUpdate(void) {}
void LcdSetContrast(int contrast) { (void)contrast; }

}  // namespace corvane
