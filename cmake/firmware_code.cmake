# How the ARM images' code is generated: Thumb for the ARM7TDMI, optimised for size, the
# whole program optimised at the link. Link-time optimisation generates the code when the
# image links, so the link repeats these flags (cmake/firmware_image.cmake); the
# compilations only record the program.
option(CORVANE_ARM_LTO "Optimise the ARM images as a whole at the link" ON)

set(CORVANE_ARM_CODE_FLAGS
  -mcpu=arm7tdmi -mthumb -Os -ffreestanding -fno-common
  # The start-up code copies the initialised globals and clears nothing else, so globals
  # that start at zero must live among them; only the application's block of globals and the
  # log2 table, each set whole before anything reads it, are left in the uncleared region.
  -fno-zero-initialized-in-bss
  # Switches as compare-and-branch chains: a Thumb jump table needs a call into a libgcc
  # dispatch routine and the table itself, more than the chains of the firmware's switches
  # over button codes and modes.
  -fno-jump-tables
  # Every caller of Thumb code is Thumb code: the start-up enters C_Entry and FiqHandler in
  # Thumb state by its own BX, and nothing returns to ARM code. Returns then pop straight
  # into pc instead of through a register and a BX.
  -mno-thumb-interwork
  # Choices of the optimiser that make this program's code larger at -Os, each measured on
  # the linked images: small functions inlined into several callers, loop invariants
  # hoisted at the tree level into registers that Thumb's eight low registers then spill,
  # copies propagated into longer live ranges, the register allocator's default colouring,
  # the register-pressure model that the ARM target turns on for scheduling (24 B less
  # without it), and the allocator's pressure estimate steering code hoisting (8 B).
  # (-frename-registers saves a little more but gives the status-register polls a test on a
  # second register, a loop shape the emulator does not fast-forward.)
  -fno-inline-small-functions -fno-tree-loop-im -fno-tree-copy-prop -fira-algorithm=priority
  -fno-sched-pressure -fno-ira-hoist-pressure)
if(CORVANE_ARM_LTO)
  # The whole program in one piece at the link, not split into partitions compiled apart:
  # the program is small, and the split alone left it 8 B larger.
  list(APPEND CORVANE_ARM_CODE_FLAGS -flto -flto-partition=none)
endif()

# Each function in a section of its own, so that the link drops those nothing calls. The
# data stay together per unit: the code then reaches a unit's globals from one base address
# (section anchors) instead of a literal-pool word for each variable.
target_compile_options(corvane_firmware_flags INTERFACE
  ${CORVANE_ARM_CODE_FLAGS} -ffunction-sections)
