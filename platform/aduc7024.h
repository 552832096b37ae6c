// ADuC7024 register map: every peripheral register the firmware touches, under its
// ADuC7024 name, plus the core clock divider and the Flash/EE command values.
//
// Each register reads and writes like a volatile 32-bit word (read, =, &=, |=, +=, -=).
// On the target that is exactly what it is: a volatile access at the register's address
// (reached from the base of its block, see CORVANE_BLOCK_BASE below).
// In the host build the same expressions go through the simulated board's bus, so
// application and driver code compile unchanged against either.
#ifndef CORVANE_PLATFORM_ADUC7024_H
#define CORVANE_PLATFORM_ADUC7024_H

#if defined(__arm__)

// The peripheral registers lie in blocks of at most 128 bytes (GPIO, Flash/EE, SPI, ADC,
// timer, ...), and a Thumb load or store reaches 124 bytes past its base register. The
// compiler would give each register address a literal of its own; handing it the block's
// base through an empty asm, which it cannot see through but may reuse, lets a function
// that touches several registers of one block load the base once and reach them all by
// offset. The access itself stays one volatile load or store of the register. A macro
// rather than a function, so that the debugger's lines stay those of the access.
#define CORVANE_BLOCK_OFFSET_MASK 0x7FUL
#define CORVANE_BLOCK_BASE(addr)                                                 \
  ({                                                                             \
    volatile unsigned long *corvane_base_;                                       \
    asm(""                                                                       \
        : "=l"(corvane_base_)                                                    \
        : "0"((volatile unsigned long *)((addr) & ~CORVANE_BLOCK_OFFSET_MASK))); \
    corvane_base_;                                                               \
  })
#define CORVANE_REG32(addr) \
  (CORVANE_BLOCK_BASE(addr##UL)[((addr##UL) & CORVANE_BLOCK_OFFSET_MASK) / 4])
#define CORVANE_CELL16(addr) (*(volatile const unsigned short *)(addr##UL))
#define CORVANE_CELL32(addr) (*(volatile const unsigned long *)(addr##UL))
// A 16-bit Flash/EE cell at a computed address.
#define CORVANE_CELL16_AT(addr) (*(volatile const unsigned short *)(addr))
// The register `words` 32-bit words after `reg` (GPxCLR follows GPxSET): lets a computed
// offset pick between neighbours without a branch.
#define CORVANE_REG32_AFTER(reg, words) (*(&(reg) + (words)))

#else

#include "platform/host_bus.h"

#define CORVANE_REG32(addr) (::corvane::platform::Reg32{addr##U})
#define CORVANE_CELL16(addr) (::corvane::platform::Cell16{addr##U})
#define CORVANE_CELL32(addr) (::corvane::platform::Cell32{addr##U})
#define CORVANE_CELL16_AT(addr) (::corvane::platform::Cell16{static_cast<std::uint32_t>(addr)})
#define CORVANE_REG32_AFTER(reg, words) \
  (::corvane::platform::Reg32{(reg).address + 4U * static_cast<std::uint32_t>(words)})

#endif

// Core clock divider: 0 selects the full 41.78 MHz core clock (POWCON 0). MULTIPLIER scales
// the busy-wait count with the clock.
#define CD 0
#define MULTIPLIER (3 - CD)

// Flash/EE controller commands (FEECON).
#define WRITE_HALF_WORD 0x02
#define ERASE_WRITE 0x03

// FIQ controller bit of the Timer2 (wake-up timer) source in FIQEN and FIQCLR.
#define WAKEUP_TIMER_BIT 0x10

// Interrupt controller: FIQ sources.
#define FIQEN CORVANE_REG32(0xFFFF0108)
#define FIQCLR CORVANE_REG32(0xFFFF010C)

// Timer2 (wake-up timer).
#define T2LD CORVANE_REG32(0xFFFF0340)
#define T2CON CORVANE_REG32(0xFFFF0348)
#define T2CLRI CORVANE_REG32(0xFFFF034C)

// Power control: POWCON is accepted only between the two key writes.
#define POWKEY1 CORVANE_REG32(0xFFFF0404)
#define POWCON CORVANE_REG32(0xFFFF0408)
#define POWKEY2 CORVANE_REG32(0xFFFF040C)

// Voltage reference and ADC.
#define REFCON CORVANE_REG32(0xFFFF048C)
#define ADCCON CORVANE_REG32(0xFFFF0500)
#define ADCCP CORVANE_REG32(0xFFFF0504)
#define ADCCN CORVANE_REG32(0xFFFF0508)
#define ADCSTA CORVANE_REG32(0xFFFF050C)
#define ADCDAT CORVANE_REG32(0xFFFF0510)

// DAC0: the square-wave threshold (12-bit code in bits 16 to 27).
#define DAC0CON CORVANE_REG32(0xFFFF0600)
#define DAC0DAT CORVANE_REG32(0xFFFF0604)

// SPI master (the AD9833 link). SPISTA bit 0 is set while a byte is being sent.
#define SPISTA CORVANE_REG32(0xFFFF0A00)
#define SPITX CORVANE_REG32(0xFFFF0A08)
#define SPIDIV CORVANE_REG32(0xFFFF0A0C)
#define SPICON CORVANE_REG32(0xFFFF0A10)

// GPIO: pin functions, data (levels, outputs, directions), set and clear.
#define GP0CON CORVANE_REG32(0xFFFFF400)
#define GP1CON CORVANE_REG32(0xFFFFF404)
#define GP3CON CORVANE_REG32(0xFFFFF40C)
#define GP4CON CORVANE_REG32(0xFFFFF410)
#define GP0DAT CORVANE_REG32(0xFFFFF420)
#define GP0SET CORVANE_REG32(0xFFFFF424)
#define GP0CLR CORVANE_REG32(0xFFFFF428)
#define GP1DAT CORVANE_REG32(0xFFFFF430)
#define GP1SET CORVANE_REG32(0xFFFFF434)
#define GP1CLR CORVANE_REG32(0xFFFFF438)
#define GP3DAT CORVANE_REG32(0xFFFFF450)
#define GP3SET CORVANE_REG32(0xFFFFF454)
#define GP3CLR CORVANE_REG32(0xFFFFF458)
#define GP4DAT CORVANE_REG32(0xFFFFF460)

// Flash/EE controller.
#define FEESTA CORVANE_REG32(0xFFFFF800)
#define FEEMOD CORVANE_REG32(0xFFFFF804)
#define FEECON CORVANE_REG32(0xFFFFF808)
#define FEEDAT CORVANE_REG32(0xFFFFF80C)
#define FEEADR CORVANE_REG32(0xFFFFF810)

#endif
