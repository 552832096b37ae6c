@ Start-up module: exception vectors, fault traps, the FIQ entry sequence and the reset
@ handler. It is linked first, at address 0, where the core starts after reset and takes
@ its exceptions. Everything here runs in ARM state.

        .syntax unified
        .arm

        .equ MODE_BITS, 0x1F
        .equ MODE_USR,  0x10
        .equ MODE_FIQ,  0x11
        .equ MODE_IRQ,  0x12
        .equ F_BIT,     0x40
        .equ I_BIT,     0x80
        .equ MODE_SVC,  0x13
        .equ RESET_CONTROL, I_BIT | F_BIT | MODE_SVC

        .equ SVC_STACK_TOP, 0x11E80
        .equ FIQ_STACK_TOP, 0x12000
        .equ IRQ_STACK_TOP, 0x11F80
        .equ USR_STACK_TOP, 0x11F80
        .equ STACK_AREA_BOTTOM, 0x11E80
        .equ STACK_AREA_TOP, 0x12000

        .section .vectors, "ax", %progbits
        .global _start
_start:
        b       reset_handler           @ 0x00 reset
        b       undefined_trap          @ 0x04 undefined instruction
        b       .                       @ 0x08 software interrupt: never used
        b       prefetch_abort_trap     @ 0x0C prefetch abort
        b       data_abort_trap         @ 0x10 data abort
        nop                             @ 0x14 reserved
        b       .                       @ 0x18 IRQ: masked for good

@ 0x1C: FIQ entry, in place. r8-r12 and sp are banked in FIQ mode; the rest is saved here.
@ The call frame information (debug sections only, nothing loaded) tells a debugger where
@ the saved registers are: without it, it guesses the frame from code that switches state
@ halfway, and a finish out of FiqHandler can miss its return.
        .cfi_sections .debug_frame
fiq_entry:
        .cfi_startproc
        stmfd   sp!, {r0-r7, lr}
        .cfi_adjust_cfa_offset 36
        .cfi_rel_offset r0, 0
        .cfi_rel_offset r1, 4
        .cfi_rel_offset r2, 8
        .cfi_rel_offset r3, 12
        .cfi_rel_offset r4, 16
        .cfi_rel_offset r5, 20
        .cfi_rel_offset r6, 24
        .cfi_rel_offset r7, 28
        .cfi_rel_offset lr, 32
        add     r0, pc, #1              @ the Thumb code right after the BX
        bx      r0
        .thumb
        bl      FiqHandler
        .balign 4
        bx      pc                      @ word aligned: lands on the ARM code 4 bytes on
        nop
        .arm
        ldmfd   sp!, {r0-r7, lr}
        .cfi_adjust_cfa_offset -36
        .cfi_restore r0
        .cfi_restore r1
        .cfi_restore r2
        .cfi_restore r3
        .cfi_restore r4
        .cfi_restore r5
        .cfi_restore r6
        .cfi_restore r7
        .cfi_restore lr
        subs    pc, lr, #4              @ restores CPSR from SPSR_fiq
        .cfi_endproc

@ Fault traps: the marker in the mode's own sp tells a debugger which fault it was, lr
@ points at the faulting instruction. The ARM7TDMI enters them with lr 4 past an undefined
@ ARM instruction and 2 past an undefined Thumb one (the state is in SPSR's T bit), 4 past
@ an aborted fetch and 8 past an aborted load or store, in either state.
undefined_trap:
        mrs     sp, spsr                @ sp is the marker's anyway
        tst     sp, #0x20
        subne   lr, lr, #2
        subeq   lr, lr, #4
        mov     sp, #3
        b       .
prefetch_abort_trap:
        mov     sp, #2
        sub     lr, lr, #4
        b       .
data_abort_trap:
        mov     sp, #1
        sub     lr, lr, #8
        b       .

@ Nothing calls the reset handler, and it enters C_Entry without a return address: the
@ call frame information (debug sections only) marks its return address undefined, so that
@ a debugger's backtrace ends here instead of following the lr that the reset left. The
@ image's build marks C_Entry's frame the same way (cmake/mend_lto_debug_info.py).
reset_handler:
        .cfi_startproc
        .cfi_undefined lr
        @ The stack area's bounds, for its clearing below: r0 its top, r1 its bottom, which is
        @ also the Supervisor stack's top. Every stack top lies within 0x180 below r0, so each
        @ is made from it without a literal (the mode switches leave r0-r7 alone).
        .if SVC_STACK_TOP != STACK_AREA_BOTTOM || FIQ_STACK_TOP != STACK_AREA_TOP
        .error "the Supervisor and FIQ stack tops are no longer the stack area's bounds"
        .endif
        mov     r0, #STACK_AREA_TOP
        sub     r1, r0, #STACK_AREA_TOP - STACK_AREA_BOTTOM
        mov     sp, r1

        @ Each mode switch writes the control byte that the reset state (Supervisor, IRQ and
        @ FIQ masked, ARM state) gives with the mode bits replaced, as an immediate: the same
        @ value as reading the CPSR and changing its mode bits, in one instruction.
        msr     cpsr_c, #(RESET_CONTROL & ~MODE_BITS) | MODE_FIQ
        mov     sp, r0                  @ the FIQ stack's top is the area's

        msr     cpsr_c, #(RESET_CONTROL & ~MODE_BITS) | MODE_IRQ
        sub     sp, r0, #STACK_AREA_TOP - IRQ_STACK_TOP

        @ User mode with FIQ unmasked; I stays set, so IRQs stay masked for good.
        msr     cpsr_c, #(RESET_CONTROL & ~MODE_BITS & ~F_BIT) | MODE_USR
        sub     sp, r0, #STACK_AREA_TOP - USR_STACK_TOP

        @ Clear the stack area (r0 its top, r1 its bottom), top down, down to and including
        @ its lowest word.
        mov     r2, #0
clear_stack_area:
        str     r2, [r0, #-4]!
        cmp     r0, r1
        bhi     clear_stack_area

        @ Copy the initial values of the initialised globals; an empty region copies nothing.
        ldr     r0, ="Image$$RO$$Limit"
        ldr     r1, ="Image$$RW$$Base"
        ldr     r2, ="Image$$ZI$$Base"
copy_initialised_data:
        cmp     r1, r2
        ldrlo   r3, [r0], #4
        strlo   r3, [r1], #4
        blo     copy_initialised_data

        ldr     r0, =C_Entry
        bx      r0
        .cfi_endproc

        .ltorg
