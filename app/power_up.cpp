// Power-up: clock, display bring-up and splash, power-cycle count, boot screen, defaults.
#include "app/cell_pages.h"
#include "app/flash_write.h"
#include "app/main.h"
#include "app/screen_text.h"

namespace corvane {

// Left out of the region the start-up code clears or copies: SetDefaults sets it whole
// before anything reads it.
__attribute__((section(".bss.globals"))) Globals globals;

namespace {

constexpr unsigned char BOOT_COUNT_COLUMN = 7;
constexpr unsigned char BOOT_ROW_COUNT = 8;  // the row of the powercycles label
constexpr int PROGRESS_DOTS = 4;

constexpr int CLOCK_SETTLE_US = 1000;
constexpr int SPLASH_US = 2000000;
constexpr int POWERON_WRITE_US = 200000;  // stands in for the erase and write finishing
constexpr int COUNT_SHOWN_US = 300000;
constexpr int PROGRESS_DOT_US = 1000000;
constexpr int DDS_RESET_US = 10;
constexpr int ADC_START_US = 10;

// Four cells hold the count. Up to 9999 it is the decimal value with leading zeros. The
// 16-bit cell counts on to 65535; those counts are shown in the resistor-code style an
// engineer reads at a glance, thousands with a 'k' in place of the decimal point and the
// hundreds after it ("12k3" is 12300 to 12399), so the field never shows a wrong number.
void DrawPowerCycles(unsigned int pwr) {
  if (pwr < 10000) {
    pwr = DrawPlace(pwr, 1000);
    pwr = DrawPlace(pwr, 100);
    pwr = DrawPlace(pwr, 10);
    DrawPlace(pwr, 1);
  } else {
    pwr = DrawPlace(pwr, 10000);
    pwr = DrawPlace(pwr, 1000);
    DrawChar('k');
    DrawPlace(pwr, 100);
  }
  LcdUpdate();
}

// Counts this power-up in its Flash/EE cell, once, before anything of it is shown. The
// cell keeps the low 16 bits, so 65535 wraps to 0.
void CountPowerUp() {
  FEEMOD = FLASH_WRITE_ENABLE;
  const unsigned short sum = static_cast<unsigned short>(POWERON + 1);
  StoreCells(POWERON_ADDR, &sum, 1, Steps<POWERON_WRITE_US>());
  FEEMOD = FLASH_WRITE_DISABLE;
}

void ShowBootScreen() {
  DrawText(firmware);
  DrawText(powercycles);
  LcdGotoXY(BOOT_COUNT_COLUMN, BOOT_ROW_COUNT);
  // What the cell holds now, so a write that did not take shows the old count.
  DrawPowerCycles(POWERON);
  Pause<COUNT_SHOWN_US>();
  for (int dot = 0; dot < PROGRESS_DOTS; ++dot) {
    DrawChar('.');
    Pause<PROGRESS_DOT_US>();
    LcdUpdate();
  }
}

// Byte by byte through a volatile pointer: the compiler would make a plain loop or an
// assignment a call of memset, which the freestanding image does not have.
void ClearGlobals() {
  volatile unsigned char *byte = reinterpret_cast<volatile unsigned char *>(&globals);
  for (unsigned int i = 0; i < sizeof globals; ++i) byte[i] = 0;
  minimum = 0xFFFF;  // the first sample of a block is below it
}

// Nothing before this reads a global of `globals`.
void SetDefaults() {
  ClearGlobals();
  digit[3] = 1;         // 1000 Hz
  sweeparam[0][2] = 1;  // start 100 Hz
  sweeparam[1][5] = 1;  // stop 100000 Hz
  sweeparam[2][2] = 1;  // time 100 ms
}

}  // namespace

void Initialization(void) {
  // Full core clock (CD 0), on which every Delay rests; POWCON takes a write only between
  // the two keys.
  POWKEY1 = 0x01;
  POWCON = 0x00;
  POWKEY2 = 0xF4;
  Delay(CLOCK_SETTLE_US);

  // The display bring-up already reads the contrast.
  CheckCellPages();
  InitLcd();
  LcdClear();
  LCDWrite130x130bmp();
  WriteLcdCommand(LCD_DISPLAY_ON);
  Pause<SPLASH_US>();

  CountPowerUp();
  ShowBootScreen();
  ShowScreen(initscreen);  // the main screen's labels

  GP1CON = (GP1CON & 0x0000FFFF) + 0x22220000;  // P1.4 to P1.7 to the SPI, P1.0 to P1.3 kept
  SPICON = 0x10CB;                              // enabled master, as the AD9833 takes it
  GP4CON &= ~0x33U;                             // P4.0 and P4.1 general I/O
  GP4DAT &= 0x00FFFFFF;                         // all buttons inputs

  REFCON = 0x01;
  ADCCP = 0x00;  // channel 0, the output read back
  ADCCN = 0x01;
  ADCCON = 0x604;  // continuous conversions chosen, not yet powered

  // B28 must be set before the first frequency word, which comes in two halves.
  SetAD9833(RESET, CONTROL);
  Delay(DDS_RESET_US);
  SetAD9833(SINUSF0P0, CONTROL);

  GP1CON &= ~0xF00U;     // P1.2 general I/O
  GP1DAT |= 0x04000000;  // P1.2 an output
  GP1CLR = 0x00040000;   // square path until SetMode chooses

  SetDefaults();
  SetFrequency();
  SetMode();

  ADCCON = 0x4A4;  // powered, converting continuously
  Delay(ADC_START_US);
}

}  // namespace corvane
