@ A program with no initialised globals, linked with the real start-up code and layout:
@ Image$$RW$$Base equals Image$$ZI$$Base, so the start-up copy must copy nothing.
        .syntax unified
        .thumb
        .global C_Entry, FiqHandler
        .thumb_func
C_Entry:
        b       .
        .thumb_func
FiqHandler:
        bx      lr
