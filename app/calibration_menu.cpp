// The calibration menu and its 1 kHz reference tone.
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

namespace {

constexpr int ENTRY_COUNT = 4;      // contrast, voltage, frequency, factory preset
constexpr int FIRST_ENTRY_ROW = 3;  // the entries stand on rows 3 to 6
constexpr int REPEAT_US = 200000;   // entry wait, and the repeat of a held cursor key
constexpr unsigned long OUTPUT_PATH_PIN = 0x00040000;  // P1.2 high: the direct output path
constexpr unsigned long DAC_THRESHOLD_UNUSED = 0x02;
constexpr unsigned int REFERENCE_HZ = 1000;
constexpr unsigned long ADC_CONTINUOUS = 0x4A4;  // as the power-up leaves the ADC
constexpr int ADC_SETTLE_US = 10;

void MoveCursor(int &type, int to) {
  LcdGotoXY(1, static_cast<byte>(type + FIRST_ENTRY_ROW));
  DrawChar(' ');
  type = to;
  LcdGotoXY(1, static_cast<byte>(type + FIRST_ENTRY_ROW));
  DrawChar('>');
  LcdUpdate();
  Pause<REPEAT_US>();
}

// A 1 kHz sine on the direct path, tuned with the stored multiplier: the known signal the
// procedures measure against. The word is taken modulo 2^32 (3579 with the factory cell).
void StartReferenceTone() {
  SetAD9833(SINUSF0P0, CONTROL);
  GP1SET = OUTPUT_PATH_PIN;
  DAC0CON = DAC_THRESHOLD_UNUSED;
  const unsigned int word = static_cast<unsigned int>(multiplier) * REFERENCE_HZ;
  SetAD9833(word >> 16, FREQ0);
}

}  // namespace

void CalibrationButton(void) {
  int type = 0;
  Pause<REPEAT_US>();
  ShowScreen(calibration);
  StartReferenceTone();

  while (GP4DAT != KEY_CAL) {
    switch (GP4DAT & 0xFF) {
      case KEY_DOWN:
        MoveCursor(type, type >= ENTRY_COUNT - 1 ? 0 : type + 1);
        break;
      case KEY_UP:
        MoveCursor(type, type <= 0 ? ENTRY_COUNT - 1 : type - 1);
        break;
      case KEY_SET:
        // Every procedure returns with Cal held, which closes the menu at the next test.
        CalibrationSet(static_cast<unsigned char>(type));
        break;
      default:
        break;
    }
  }

  // Back to the user's output and the main screen, whatever the procedures set.
  LcdClear();
  SetFrequency();
  SetMode();
  ADCCON = ADC_CONTINUOUS;
  Delay(ADC_SETTLE_US);
  DrawText(initscreen);
  LcdUpdate();
  Pause<REPEAT_US>();
}

}  // namespace corvane
