// The drawing steps that the screens share.
#include "app/screen_text.h"

#include "app/packed_text.h"

namespace corvane {

// The characters go straight to the driver: a text is drawn at the deepest point of the
// screens' calls, and a frame of DrawChar's beneath each would add to the stack's peak.
void DrawText(const char *text) {
  const unsigned int place = static_cast<byte>(*text);
  LcdGotoXY(static_cast<byte>(place % GRID_COLUMNS + 1),
            static_cast<byte>(place / GRID_COLUMNS + 1));
  while (*++text != 0) {
    unsigned int ch = static_cast<byte>(*text);
    if (ch >= WORD_TOKEN) {
      const char *word = TEXT_WORDS_JOINED.bytes;
      for (ch -= WORD_TOKEN; ch != 0; --ch) {
        while (*word++ != 0) {
        }
      }
      for (; *word != 0; ++word) LcdChr(FONT_1X, static_cast<byte>(*word));
    } else if (ch <= SPACE_RUN) {
      LcdChr(FONT_1X, static_cast<byte>(ch));
    } else {
      for (; ch != SPACE_RUN; --ch) LcdChr(FONT_1X, ' ');
    }
  }
}

void ShowScreen(const char *text) {
  LcdClear();
  DrawText(text);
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
