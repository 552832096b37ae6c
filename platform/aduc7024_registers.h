// The ADuC7024 as the firmware and the bench see it, written once: its memories, its
// peripheral registers (address, width, access, the part of the chip that serves it) and the
// named fields and values of those registers that the firmware or a model uses.
//
// Everything here is a constant expression: the firmware's register map (aduc7024.h), the
// models, the engines, the debugger and the scenario language take their addresses and bit
// positions from it, in the freestanding ARM build as in the host build, at no cost at run
// time. Add a register or a field here and every consumer sees it; the description check
// (tests/hardware) holds the consumers to it.
//
// The lists are X-macros so that each consumer makes what it needs of one line. A consumer
// must use the names only with # or ## (the firmware's register map defines them as macros).
#ifndef CORVANE_PLATFORM_ADUC7024_REGISTERS_H
#define CORVANE_PLATFORM_ADUC7024_REGISTERS_H

#include <cstdint>

// Memories: M(name, base, size in bytes, wait states of a byte or halfword access, of a word
// access). The wait states are what the emulated core adds to each access (a fetch or data)
// beyond its one cycle; 0 where the documents give none. The Flash/EE array is 16 bits wide,
// so on the sister part (ADuC7039) a word from it (an ARM fetch, an LDR) takes two cycles;
// the ADuC7024's own figure is not confirmed, so none is charged: the word column of FLASH
// is where a confirmed one goes.
#define CORVANE_ADUC7024_MEMORIES(M)                                                         \
  M(FLASH, 0x00080000, 0xF800, 0, 0)        /* Flash/EE, 62 KB; mirrored at 0 after reset */ \
  M(SRAM, 0x00010000, 0x2000, 0, 0)         /* 8 KB */                                       \
  M(PERIPHERALS, 0xFFFF0000, 0x10000, 0, 0) /* the memory-mapped registers below */

// Registers, in ascending address order: X(name, address, width in bytes, access, part).
// Access as the bench serves it: R read only (a write is refused), W write only (a read is
// refused), RW, W0 written by the firmware and read back as 0.
#define CORVANE_ADUC7024_REGISTERS(X)          \
  X(IRQSTA, 0xFFFF0000, 4, R, INTERRUPTS)      \
  X(IRQSIG, 0xFFFF0004, 4, R, INTERRUPTS)      \
  X(IRQEN, 0xFFFF0008, 4, RW, INTERRUPTS)      \
  X(IRQCLR, 0xFFFF000C, 4, W, INTERRUPTS)      \
  X(FIQSTA, 0xFFFF0100, 4, R, INTERRUPTS)      \
  X(FIQSIG, 0xFFFF0104, 4, R, INTERRUPTS)      \
  X(FIQEN, 0xFFFF0108, 4, RW, INTERRUPTS)      \
  X(FIQCLR, 0xFFFF010C, 4, W, INTERRUPTS)      \
  X(T2LD, 0xFFFF0340, 4, RW, TIMER2)           \
  X(T2VAL, 0xFFFF0344, 4, R, TIMER2)           \
  X(T2CON, 0xFFFF0348, 4, RW, TIMER2)          \
  X(T2CLRI, 0xFFFF034C, 4, W, TIMER2)          \
  X(POWKEY1, 0xFFFF0404, 4, W0, POWER_CONTROL) \
  X(POWCON, 0xFFFF0408, 4, RW, POWER_CONTROL)  \
  X(POWKEY2, 0xFFFF040C, 4, W0, POWER_CONTROL) \
  X(REFCON, 0xFFFF048C, 4, RW, ADC)            \
  X(ADCCON, 0xFFFF0500, 4, RW, ADC)            \
  X(ADCCP, 0xFFFF0504, 4, RW, ADC)             \
  X(ADCCN, 0xFFFF0508, 4, RW, ADC)             \
  X(ADCSTA, 0xFFFF050C, 4, R, ADC)             \
  X(ADCDAT, 0xFFFF0510, 4, R, ADC)             \
  X(DAC0CON, 0xFFFF0600, 4, RW, DAC0)          \
  X(DAC0DAT, 0xFFFF0604, 4, RW, DAC0)          \
  X(SPISTA, 0xFFFF0A00, 4, R, SPI)             \
  X(SPIRX, 0xFFFF0A04, 4, R, SPI)              \
  X(SPITX, 0xFFFF0A08, 4, W0, SPI)             \
  X(SPIDIV, 0xFFFF0A0C, 4, RW, SPI)            \
  X(SPICON, 0xFFFF0A10, 4, RW, SPI)            \
  X(GP0CON, 0xFFFFF400, 4, RW, GPIO)           \
  X(GP1CON, 0xFFFFF404, 4, RW, GPIO)           \
  X(GP3CON, 0xFFFFF40C, 4, RW, GPIO)           \
  X(GP4CON, 0xFFFFF410, 4, RW, GPIO)           \
  X(GP0DAT, 0xFFFFF420, 4, RW, GPIO)           \
  X(GP0SET, 0xFFFFF424, 4, RW, GPIO)           \
  X(GP0CLR, 0xFFFFF428, 4, RW, GPIO)           \
  X(GP1DAT, 0xFFFFF430, 4, RW, GPIO)           \
  X(GP1SET, 0xFFFFF434, 4, RW, GPIO)           \
  X(GP1CLR, 0xFFFFF438, 4, RW, GPIO)           \
  X(GP3DAT, 0xFFFFF450, 4, RW, GPIO)           \
  X(GP3SET, 0xFFFFF454, 4, RW, GPIO)           \
  X(GP3CLR, 0xFFFFF458, 4, RW, GPIO)           \
  X(GP4DAT, 0xFFFFF460, 4, RW, GPIO)           \
  X(GP4SET, 0xFFFFF464, 4, RW, GPIO)           \
  X(GP4CLR, 0xFFFFF468, 4, RW, GPIO)           \
  X(FEESTA, 0xFFFFF800, 4, R, FLASH_EE)        \
  X(FEEMOD, 0xFFFFF804, 4, RW, FLASH_EE)       \
  X(FEECON, 0xFFFFF808, 4, RW, FLASH_EE)       \
  X(FEEDAT, 0xFFFFF80C, 4, RW, FLASH_EE)       \
  X(FEEADR, 0xFFFFF810, 4, RW, FLASH_EE)

// Fields: F(register, field, lowest bit, bits). The bits a register keeps are its field
// STORED where the model keeps fewer than 32.
#define CORVANE_ADUC7024_FIELDS(F)                                              \
  F(IRQEN, SOURCES, 0, 19) /* the part's 19 interrupt sources */                \
  F(FIQEN, SOURCES, 0, 19)                                                      \
  F(FIQEN, TIMER2, 4, 1)   /* the wake-up timer */                              \
  F(T2CON, PRESCALE, 2, 2) /* 1, 16, 256, 32768 */                              \
  F(T2CON, PERIODIC, 6, 1) /* clear: free running from 0xFFFFFFFF */            \
  F(T2CON, ENABLE, 7, 1)                                                        \
  F(T2CON, COUNT_UP, 8, 1)                                                      \
  F(T2CON, SOURCE, 9, 2) /* 3: the core clock; else a 32768 Hz source */        \
  F(T2CON, STORED, 0, 11)                                                       \
  F(POWCON, CD, 0, 3) /* core clock 41.78 MHz / 2^CD */                         \
  F(POWCON, MODE, 4, 3)                                                         \
  F(POWCON, STORED, 0, 7)                                                       \
  F(REFCON, STORED, 0, 8)                                                       \
  F(ADCCON, TRIGGER, 0, 3) /* 3 one software conversion, 4 continuous */        \
  F(ADCCON, POWER, 5, 1)                                                        \
  F(ADCCON, START, 7, 1)                                                        \
  F(ADCCON, ACQUISITION, 8, 2) /* 2, 4, 8 or 16 ADC clocks */                   \
  F(ADCCON, CLOCK, 10, 3)      /* 41.78 MHz / 2^CLOCK */                        \
  F(ADCCON, STORED, 0, 13)                                                      \
  F(ADCCP, CHANNEL, 0, 5)                                                       \
  F(ADCCN, CHANNEL, 0, 5)                                                       \
  F(ADCSTA, READY, 0, 1)                                                        \
  F(ADCDAT, RESULT, 16, 12)                                                     \
  F(DAC0CON, RANGE, 0, 2) /* off, VREF, AVDD, DACREF */                         \
  F(DAC0CON, RUN, 4, 1)   /* clear: the output held at 0 V */                   \
  F(DAC0CON, STORED, 0, 8)                                                      \
  F(DAC0DAT, CODE, 16, 12)                                                      \
  F(SPISTA, BUSY, 0, 1) /* a byte from SPITX is being sent */                   \
  F(SPITX, BYTE, 0, 8)                                                          \
  F(SPIDIV, DIVIDER, 0, 8) /* bit rate 41.78 MHz / (2 x (1 + DIVIDER)) */       \
  F(SPICON, ENABLE, 0, 1)                                                       \
  F(SPICON, MASTER, 1, 1)                                                       \
  F(SPICON, STORED, 0, 16)                                                      \
  F(GP0DAT, IN, 0, 8) /* every port's DAT alike: levels, outputs, directions */ \
  F(GP0DAT, OUT, 16, 8)                                                         \
  F(GP0DAT, DIR, 24, 8)                                                         \
  F(GP0SET, PINS, 16, 8) /* and every SET and CLR alike */                      \
  F(FEESTA, COMPLETE, 0, 1)                                                     \
  F(FEESTA, FAILED, 1, 1)                                                       \
  F(FEESTA, BUSY, 2, 1)                                                         \
  F(FEEMOD, ERASE_WRITE_ENABLE, 3, 1)                                           \
  F(FEEADR, OFFSET, 0, 16) /* from the array's base; bit 0 ignored */

// Values written to a register: V(register, name, value).
#define CORVANE_ADUC7024_VALUES(V) \
  V(POWKEY1, KEY, 0x01)            \
  V(POWKEY2, KEY, 0xF4)            \
  V(FEECON, NULL_COMMAND, 0x00)    \
  V(FEECON, SINGLE_READ, 0x01)     \
  V(FEECON, WRITE_HALF_WORD, 0x02) \
  V(FEECON, ERASE_WRITE, 0x03)     \
  V(FEECON, ERASE_PAGE, 0x05)      \
  V(SPIDIV, RESET, 0x1B)           \
  V(POWCON, RESET, 0x03)

namespace corvane::hw {

using Address = std::uint32_t;

enum class Access : unsigned char { R, W, RW, W0 };
enum class Part : unsigned char {
  INTERRUPTS,
  TIMER2,
  POWER_CONTROL,
  ADC,
  DAC0,
  SPI,
  GPIO,
  FLASH_EE
};

struct Memory {
  const char *name;
  Address base;
  std::uint32_t size;
  unsigned char narrow_wait;  // wait states of a byte or halfword access
  unsigned char word_wait;    // of a word access
  constexpr bool Holds(Address address) const { return address - base < size; }
};

struct Register {
  const char *name;
  Address address;
  unsigned char width;
  Access access;
  Part part;
  constexpr bool readable() const { return access != Access::W; }
  constexpr bool writable() const { return access != Access::R; }
};

// `bits` bits from bit `lsb` of the register at `address`.
struct Field {
  Address address;
  unsigned char lsb;
  unsigned char bits;
  constexpr std::uint32_t mask() const {
    return static_cast<std::uint32_t>(((std::uint64_t{1} << bits) - 1) << lsb);
  }
  // The field's value in a register word, and a value placed in the field's bits.
  constexpr std::uint32_t Get(std::uint32_t word) const { return (word & mask()) >> lsb; }
  constexpr std::uint32_t Place(std::uint32_t value) const { return (value << lsb) & mask(); }
  constexpr bool In(std::uint32_t word) const { return (word & mask()) != 0; }
};

#define CORVANE_HW_MEMORY(name, base, size, narrow_wait, word_wait) \
  inline constexpr Memory name{#name, base, size, narrow_wait, word_wait};
CORVANE_ADUC7024_MEMORIES(CORVANE_HW_MEMORY)
#undef CORVANE_HW_MEMORY

// NAME_ADDR: each register's address.
#define CORVANE_HW_ADDRESS(name, address, width, access, part) \
  inline constexpr Address name##_ADDR = address;
CORVANE_ADUC7024_REGISTERS(CORVANE_HW_ADDRESS)
#undef CORVANE_HW_ADDRESS

// REGISTER_FIELD: each field.
#define CORVANE_HW_FIELD(reg, field, lsb, bits) \
  inline constexpr Field reg##_##field{reg##_ADDR, lsb, bits};
CORVANE_ADUC7024_FIELDS(CORVANE_HW_FIELD)
#undef CORVANE_HW_FIELD

// REGISTER_NAME: each value.
#define CORVANE_HW_VALUE(reg, name, value) inline constexpr std::uint32_t reg##_##name = value;
CORVANE_ADUC7024_VALUES(CORVANE_HW_VALUE)
#undef CORVANE_HW_VALUE

#define CORVANE_HW_REGISTER(name, address, width, access, part) \
  Register{#name, address, width, Access::access, Part::part},
inline constexpr Register kRegisters[] = {CORVANE_ADUC7024_REGISTERS(CORVANE_HW_REGISTER)};
#undef CORVANE_HW_REGISTER
inline constexpr unsigned kRegisterCount = sizeof kRegisters / sizeof kRegisters[0];

inline constexpr Memory kMemories[] = {FLASH, SRAM, PERIPHERALS};

// The index in kRegisters of the register at `address` exactly, or kRegisterCount.
constexpr unsigned IndexOf(Address address) {
  unsigned k = 0;
  while (k < kRegisterCount && kRegisters[k].address != address) ++k;
  return k;
}

// The register at `address` exactly, or nullptr.
constexpr const Register *RegisterAt(Address address) {
  const unsigned k = IndexOf(address);
  return k < kRegisterCount ? &kRegisters[k] : nullptr;
}

// A part's registers are served in windows: a run of its registers with less than
// kWindowGap bytes between one and the next. [base, base + size) covers the run.
struct Window {
  Address base;
  std::uint32_t size;
  Part part;
  constexpr bool Holds(Address address) const { return address - base < size; }
};
inline constexpr std::uint32_t kWindowGap = 0x40;

// Whether the k-th register and the one before it are in one window.
constexpr bool JoinsPrevious(unsigned k) {
  return k > 0 && kRegisters[k - 1].part == kRegisters[k].part &&
         kRegisters[k].address - kRegisters[k - 1].address < kWindowGap;
}

// The window that holds the register at `address` (of size 0 if there is none).
constexpr Window WindowOf(Address address) {
  unsigned first = IndexOf(address);
  if (first == kRegisterCount) return {0, 0, Part::INTERRUPTS};
  unsigned last = first;
  while (JoinsPrevious(first)) --first;
  while (last + 1 < kRegisterCount && JoinsPrevious(last + 1)) ++last;
  const Address base = kRegisters[first].address;
  return {base, kRegisters[last].address + kRegisters[last].width - base, kRegisters[first].part};
}

// Every window, in address order: the i-th, or one of size 0 past the last.
constexpr Window WindowNumber(unsigned i) {
  unsigned n = 0;
  for (unsigned k = 0; k < kRegisterCount; ++k) {
    if (!JoinsPrevious(k) && n++ == i) return WindowOf(kRegisters[k].address);
  }
  return {0, 0, Part::INTERRUPTS};
}

constexpr bool Ascending() {
  for (unsigned k = 1; k < kRegisterCount; ++k) {
    if (kRegisters[k].address <= kRegisters[k - 1].address) return false;
  }
  return true;
}
static_assert(Ascending(), "the registers are listed in ascending address order");

}  // namespace corvane::hw

#endif
