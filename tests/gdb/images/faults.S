@ A broken program on the real start-up code and layout: C_Entry calls one function that
@ traps, chosen at assembly time (-DFAULT=n): 1 an undefined Thumb instruction, 2 an
@ undefined ARM instruction, 3 a data abort (a load from a register no model serves),
@ 4 a software interrupt. Each trapping instruction carries a global label, so that a
@ test finds its address in the .elf.
        .syntax unified
        .thumb
        .global C_Entry, FiqHandler
        .global thumb_undefined, arm_undefined, missing_register_read, software_interrupt
        .global fault_here

        .thumb_func
C_Entry:
        movs    r4, #0x44               @ marks the caller's registers in the report
.if FAULT == 1
        bl      thumb_undefined
.elseif FAULT == 2
        ldr     r0, =arm_undefined
        mov     lr, pc
        bx      r0
.elseif FAULT == 3
        bl      missing_register_read
.else
        bl      software_interrupt
.endif
        b       .

        .thumb_func
FiqHandler:
        bx      lr

        .thumb_func
        .type   thumb_undefined, %function
thumb_undefined:
        push    {r4, lr}
        movs    r0, #1
.if FAULT == 1
fault_here:
.endif
        .short  0xDE01                  @ the permanently undefined Thumb encoding
        pop     {r4, pc}
        .size   thumb_undefined, . - thumb_undefined

        .thumb_func
        .type   missing_register_read, %function
missing_register_read:
        push    {r4, lr}
        ldr     r0, =0xFFFF0700         @ between DAC0 and SPI: no model there
.if FAULT == 3
fault_here:
.endif
        ldr     r1, [r0]
        pop     {r4, pc}
        .size   missing_register_read, . - missing_register_read

        .thumb_func
        .type   software_interrupt, %function
software_interrupt:
        push    {r4, lr}
.if FAULT == 4
fault_here:
.endif
        svc     0x12
        pop     {r4, pc}
        .size   software_interrupt, . - software_interrupt
        .ltorg

        .arm
        .type   arm_undefined, %function
arm_undefined:
        mov     r0, #2
.if FAULT == 2
fault_here:
.endif
        .word   0xE7F000F0              @ the permanently undefined ARM encoding
        bx      lr
        .size   arm_undefined, . - arm_undefined
