// The drawing steps that the screens share.
#include "app/screen_text.h"

namespace corvane {

void DrawText(byte column, byte row, const char *text) {
  LcdGotoXY(column, row);
  LcdStr(FONT_1X, text);
}

void ShowScreen(byte column, byte row, const char *text) {
  LcdClear();
  DrawText(column, row, text);
  LcdUpdate();
}

void DrawChar(byte ch) { LcdChr(FONT_1X, ch); }

unsigned int DrawPlace(unsigned int value, unsigned int weight) {
  byte count = 0;
  while (value >= weight) {
    value -= weight;
    ++count;
  }
  DrawChar(static_cast<byte>('0' + count));
  return value;
}

}  // namespace corvane
