@ Timer2 times out in the middle of a long run of Thumb adds that the stand-in core
@ translates as one block: the FIQ must come at the exact instruction boundary, and return
@ to Thumb state with the count going on. The handler saves the count at 0x10000 and the
@ number of FIQs at 0x10004, then turns the source off.
        .syntax unified
        .arm
        .global _start
_start:
        b       reset
        b       .
        b       .
        b       .
        b       .
        nop
        b       .
fiq:                                    @ 0x1C, in FIQ mode: r8-r12 are its own
        ldr     r8, =0x10000
        str     r1, [r8]
        ldr     r9, [r8, #4]
        add     r9, r9, #1
        str     r9, [r8, #4]
        ldr     r9, =0xFFFF034C         @ T2CLRI
        str     r9, [r9]
        ldr     r9, =0xFFFF010C         @ FIQCLR
        mov     r10, #0x10
        str     r10, [r9]
        subs    pc, lr, #4

reset:
        msr     cpsr_c, #0x90           @ User mode, IRQ masked, FIQ unmasked
        ldr     r0, =0xFFFF0340         @ T2LD: 100 + 1 core clocks to the timeout
        mov     r2, #100
        str     r2, [r0]
        ldr     r3, =0xFFFF0108         @ FIQEN: Timer2
        mov     r2, #0x10
        str     r2, [r3]
        mov     r1, #0
        ldr     r2, =0x6C0              @ T2CON: enabled, periodic, core clock
        str     r2, [r0, #8]
        add     r4, pc, #1              @ the Thumb code right after the BX
        bx      r4
        .thumb
count:
        .rept   300
        adds    r1, #1
        .endr
        b       .
        .arm
        .ltorg
