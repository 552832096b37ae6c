// ADuC7024 register map: every peripheral register the firmware touches, under its
// ADuC7024 name, plus the core clock divider and the Flash/EE command values. Addresses,
// bits and values come from the chip's description (aduc7024_registers.h); this header only
// says which of them the firmware names, and how an access is made.
//
// Each register reads and writes like a volatile 32-bit word (read, =, &=, |=, +=, -=).
// On the target that is exactly what it is: a volatile access at the register's address
// (reached from the base of its block, see CORVANE_BLOCK_BASE below).
// In the host build the same expressions go through the simulated board's bus, so
// application and driver code compile unchanged against either.
#ifndef CORVANE_PLATFORM_ADUC7024_H
#define CORVANE_PLATFORM_ADUC7024_H

#include "platform/aduc7024_registers.h"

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
#define CORVANE_REG32(name) \
  (CORVANE_BLOCK_BASE(      \
      ::corvane::hw::name##_ADDR)[(::corvane::hw::name##_ADDR & CORVANE_BLOCK_OFFSET_MASK) / 4])
// A Flash/EE cell by its name in platform/flash_cells.h.
#define CORVANE_CELL16(name) (*(volatile const unsigned short *)(::corvane::cells::name##_ADDR))
#define CORVANE_CELL32(name) (*(volatile const unsigned long *)(::corvane::cells::name##_ADDR))
// A 16-bit Flash/EE cell at a computed address.
#define CORVANE_CELL16_AT(addr) (*(volatile const unsigned short *)(addr))
// The register `words` 32-bit words after `reg` (GPxCLR follows GPxSET): lets a computed
// offset pick between neighbours without a branch.
#define CORVANE_REG32_AFTER(reg, words) (*(&(reg) + (words)))

#else

#include "platform/host_bus.h"

#define CORVANE_REG32(name) (::corvane::platform::Reg32{::corvane::hw::name##_ADDR})
#define CORVANE_CELL16(name) (::corvane::platform::Cell16{::corvane::cells::name##_ADDR})
#define CORVANE_CELL32(name) (::corvane::platform::Cell32{::corvane::cells::name##_ADDR})
#define CORVANE_CELL16_AT(addr) (::corvane::platform::Cell16{static_cast<std::uint32_t>(addr)})
#define CORVANE_REG32_AFTER(reg, words) \
  (::corvane::platform::Reg32{(reg).address + 4U * static_cast<std::uint32_t>(words)})

#endif

// Core clock divider: 0 selects the full 41.78 MHz core clock (POWCON 0). MULTIPLIER scales
// the busy-wait count with the clock.
#define CD 0
#define MULTIPLIER (3 - CD)

// Flash/EE controller commands (FEECON).
#define WRITE_HALF_WORD (::corvane::hw::FEECON_WRITE_HALF_WORD)
#define ERASE_WRITE (::corvane::hw::FEECON_ERASE_WRITE)

// FIQ controller bit of the Timer2 (wake-up timer) source in FIQEN and FIQCLR.
#define WAKEUP_TIMER_BIT (::corvane::hw::FIQEN_TIMER2.mask())

// Interrupt controller: FIQ sources.
#define FIQEN CORVANE_REG32(FIQEN)
#define FIQCLR CORVANE_REG32(FIQCLR)

// Timer2 (wake-up timer).
#define T2LD CORVANE_REG32(T2LD)
#define T2CON CORVANE_REG32(T2CON)
#define T2CLRI CORVANE_REG32(T2CLRI)

// Power control: POWCON is accepted only between the two key writes.
#define POWKEY1 CORVANE_REG32(POWKEY1)
#define POWCON CORVANE_REG32(POWCON)
#define POWKEY2 CORVANE_REG32(POWKEY2)

// Voltage reference and ADC.
#define REFCON CORVANE_REG32(REFCON)
#define ADCCON CORVANE_REG32(ADCCON)
#define ADCCP CORVANE_REG32(ADCCP)
#define ADCCN CORVANE_REG32(ADCCN)
#define ADCSTA CORVANE_REG32(ADCSTA)
#define ADCDAT CORVANE_REG32(ADCDAT)

// DAC0: the square-wave threshold (12-bit code in bits 16 to 27).
#define DAC0CON CORVANE_REG32(DAC0CON)
#define DAC0DAT CORVANE_REG32(DAC0DAT)

// SPI master (the AD9833 link). SPISTA bit 0 is set while a byte is being sent.
#define SPISTA CORVANE_REG32(SPISTA)
#define SPITX CORVANE_REG32(SPITX)
#define SPIDIV CORVANE_REG32(SPIDIV)
#define SPICON CORVANE_REG32(SPICON)

// GPIO: pin functions, data (levels, outputs, directions), set and clear.
#define GP0CON CORVANE_REG32(GP0CON)
#define GP1CON CORVANE_REG32(GP1CON)
#define GP3CON CORVANE_REG32(GP3CON)
#define GP4CON CORVANE_REG32(GP4CON)
#define GP0DAT CORVANE_REG32(GP0DAT)
#define GP0SET CORVANE_REG32(GP0SET)
#define GP0CLR CORVANE_REG32(GP0CLR)
#define GP1DAT CORVANE_REG32(GP1DAT)
#define GP1SET CORVANE_REG32(GP1SET)
#define GP1CLR CORVANE_REG32(GP1CLR)
#define GP3DAT CORVANE_REG32(GP3DAT)
#define GP3SET CORVANE_REG32(GP3SET)
#define GP3CLR CORVANE_REG32(GP3CLR)
#define GP4DAT CORVANE_REG32(GP4DAT)

// Flash/EE controller.
#define FEESTA CORVANE_REG32(FEESTA)
#define FEEMOD CORVANE_REG32(FEEMOD)
#define FEECON CORVANE_REG32(FEECON)
#define FEEDAT CORVANE_REG32(FEEDAT)
#define FEEADR CORVANE_REG32(FEEADR)

#endif
