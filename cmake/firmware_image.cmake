# The firmware images: init, main and one display module, linked by the image layout script,
# converted to .bin and Intel .hex, with a .map, and their sizes printed.
add_library(corvane_startup OBJECT startup/init.S)
target_compile_options(corvane_startup PRIVATE -mcpu=arm7tdmi -marm)

# The division routines the compiler calls, in Thumb (libgcc's are ARM code behind veneers).
# Compiled to code rather than recorded for the link's optimisation, each in a section of its
# own: the calls to them appear only as the link generates the program's code, and the
# sections of the routines that nothing calls are then dropped with the rest.
add_library(corvane_thumb_division OBJECT platform/thumb_division.cpp)
target_link_libraries(corvane_thumb_division PRIVATE corvane_firmware_flags)
set_source_files_properties(platform/thumb_division.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)

# DWARF for the debugger (list, bt, info locals on the sources). It lives in sections that
# are not loaded, so the .bin and .hex are byte for byte those of a build without it.
option(CORVANE_ARM_DEBUG_INFO "Debug information in the ARM images' .elf" ON)
if(CORVANE_ARM_DEBUG_INFO)
  target_compile_options(corvane_firmware_flags INTERFACE -g)
  target_compile_options(corvane_startup PRIVATE -g)
endif()

set(CORVANE_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/startup/corvane.ld)

# Functions that the bench calls in the image by name (the report's figures, the display
# frame and delay tests, the power-cut test): each stays a function of its own with the
# ordinary calling convention, where the whole-program optimisation would otherwise inline
# it into its only caller or specialise it for the firmware's own arguments.
set(CORVANE_IMAGE_ENTRY_POINTS
  _ZN7corvane5DelayEi                      # Delay(int)
  _ZN7corvane12SetFrequencyEv              # SetFrequency()
  _ZN7corvane7InitLcdEv                    # InitLcd()
  _ZN7corvane15WriteLcdCommandEh           # WriteLcdCommand(byte)
  _ZN7corvane12WriteLcdDataEh              # WriteLcdData(byte)
  _ZN7corvane8LcdClearEv                   # LcdClear()
  _ZN7corvane18LCDWrite130x130bmpEv        # LCDWrite130x130bmp()
  _ZN7corvane9LcdGotoXYEhh                 # LcdGotoXY(byte, byte)
  _ZN7corvane6LcdChrENS_11LcdFontSizeEh)   # LcdChr(LcdFontSize, byte)
list(TRANSFORM CORVANE_IMAGE_ENTRY_POINTS PREPEND -Wl,--undefined=
     OUTPUT_VARIABLE CORVANE_IMAGE_ENTRY_POINT_OPTIONS)

function(corvane_image name display)
  add_executable(${name}
    $<TARGET_OBJECTS:corvane_startup>
    $<TARGET_OBJECTS:corvane_thumb_division>
    $<TARGET_OBJECTS:corvane_app>
    $<TARGET_OBJECTS:display_${display}>)
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINKER_LANGUAGE CXX
    LINK_DEPENDS ${CORVANE_LINKER_SCRIPT})
  target_link_options(${name} PRIVATE
    ${CORVANE_ARM_CODE_FLAGS} $<$<BOOL:${CORVANE_ARM_DEBUG_INFO}>:-g>
    ${CORVANE_IMAGE_ENTRY_POINT_OPTIONS}
    -nostdlib -nostartfiles -Wl,--gc-sections -Wl,--no-warn-rwx-segments
    -T${CORVANE_LINKER_SCRIPT} -Wl,-Map=${CMAKE_BINARY_DIR}/${name}.map)
  target_link_libraries(${name} PRIVATE gcc)
  if(CORVANE_ARM_DEBUG_INFO)
    # GDB's view of the optimised whole: each function under its own source, and C_Entry,
    # which the start-up code enters without a return address, as the outermost frame.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/mend_lto_debug_info.py
              $<TARGET_FILE:${name}> --objcopy ${CMAKE_OBJCOPY} --outermost C_Entry
      VERBATIM)
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${name}.bin
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/${name}.hex
    COMMAND ${CMAKE_SIZE} $<TARGET_FILE:${name}>
    # The FIQ handler's call tree must fit in the FIQ stack that the entry sequence leaves.
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_fiq_stack.py
            $<TARGET_FILE:${name}>
            --objdump ${CMAKE_OBJDUMP} --cxxfilt arm-none-eabi-c++filt --stack-bytes 128
    VERBATIM)
endfunction()

foreach(display ${CORVANE_DISPLAY_MODULES})
  corvane_image(${CORVANE_DISPLAY_${display}_IMAGE} ${display})
endforeach()
