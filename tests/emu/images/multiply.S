@ A Thumb MUL to call with chosen operands: its early termination follows Rd's old value.
        .syntax unified
        .thumb
        .global _start, multiply
_start:
        b       .
        .balign 4
        .thumb_func
multiply:
        muls    r0, r1
        bx      lr
