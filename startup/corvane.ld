/* Image layout: init first at 0, then code and constants, then the initial values of the
 * initialised globals (copied at reset to 0x10000), the zero-initialised globals after
 * them. The Flash/EE cells sit 0xF000 into the flash (0x8F000), the stacks at the top of
 * SRAM: the link fails if the program or the globals reach them. */

ENTRY(_start)

MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 62K
  SRAM  (rwx) : ORIGIN = 0x00010000, LENGTH = 8K
}

CELL_PAGES_OFFSET = 0xF000;
STACK_AREA_BOTTOM = 0x11E80;

SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    *(.rodata .rodata.*)
    . = ALIGN(4);
  } > FLASH

  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > FLASH

  /* The start-up code runs no constructors: every global must be constant-initialised. */
  .init_array : { *(.preinit_array*) *(.init_array*) *(.ctors*) } > FLASH
  ASSERT(SIZEOF(.init_array) == 0,
         "corvane: a global needs a static constructor; make it constant-initialised")

  "Image$$RO$$Limit" = LOADADDR(.data);

  .data : ALIGN(4)
  {
    "Image$$RW$$Base" = .;
    *(.data .data.*)
    . = ALIGN(4);
    "Image$$ZI$$Base" = .;
  } > SRAM AT > FLASH

  .bss (NOLOAD) : ALIGN(4)
  {
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    corvane_globals_end = .;
  } > SRAM


  ASSERT(LOADADDR(.data) + SIZEOF(.data) <= CELL_PAGES_OFFSET,
         "corvane: the program reaches the Flash/EE cell pages (it must end below 0xF000)")
  ASSERT(corvane_globals_end <= STACK_AREA_BOTTOM,
         "corvane: the globals reach the stack area at 0x11E80")
}
