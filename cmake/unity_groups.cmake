# Unity builds: the sources of a program or library compiled in groups, each group one
# translation unit, so that the headers and the inline code and templates they bring are
# compiled once a group instead of once a file. The files of a group share a translation
# unit, so their file-local names must not clash: tools/unity_groups.py finds groups that
# compile. A source in no group (a new file) compiles on its own, and so does a source with
# compile options of its own.
#
# corvane_unity_groups(TARGETS target... DIRECTORY dir GROUP file... [GROUP file...]...)
# names the files relative to dir.
function(corvane_unity_groups)
  cmake_parse_arguments(UNITY "" "DIRECTORY" "TARGETS" ${ARGN})
  get_filename_component(folder ${UNITY_DIRECTORY} NAME)
  set(group 0)
  foreach(word IN LISTS UNITY_UNPARSED_ARGUMENTS)
    if(word STREQUAL "GROUP")
      math(EXPR group "${group} + 1")
      continue()
    endif()
    # A group must not lose a file unnoticed when the file moves.
    if(NOT EXISTS ${UNITY_DIRECTORY}/${word})
      message(FATAL_ERROR "${UNITY_DIRECTORY}/${word} is in a unity group but does not exist: "
        "name it where it is now (cmake/unity_groups.cmake, tests/unity_groups.cmake)")
    endif()
    set_property(SOURCE ${UNITY_DIRECTORY}/${word} TARGET_DIRECTORY ${UNITY_TARGETS}
      PROPERTY UNITY_GROUP ${folder}-${group})
  endforeach()
  set_target_properties(${UNITY_TARGETS} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The libraries of the sanitized tree (the test build), whose compile is most of a fresh
# test run: runner/ 27 s of CPU one file at a time, 18 s in groups; sim/, emu/, web/, bench/
# 20 to 35 % less each. The hot paths stay one file each: the core, the engine's bridge, the
# board and the models that every register access reaches (most of them with compile options
# of their own). The optimised tree compiles every file on its own, so that its code, and the
# speed the report prints, stays that of the files as written.
function(corvane_library_unity_groups)
  corvane_unity_groups(TARGETS corvane_sim DIRECTORY ${CMAKE_SOURCE_DIR}/sim
    GROUP part_state.cpp register_names.cpp screen_reader.cpp user_input.cpp files/file_io.cpp
    GROUP files/png_image.cpp files/sha256.cpp files/vcd_trace.cpp files/xml_text.cpp
          host/engine_timing.cpp
    GROUP parts/ad9833.cpp parts/buttons.cpp parts/panel_ram.cpp parts/table_sine.cpp
          peripherals/dac0.cpp
    GROUP parts/analog_board.cpp peripherals/fiq_controller.cpp peripherals/flash_ee.cpp
          peripherals/power_control.cpp peripherals/spi_master.cpp)
  corvane_unity_groups(TARGETS corvane_emu DIRECTORY ${CMAKE_SOURCE_DIR}/emu
    GROUP elf_symbols.cpp fault_report.cpp firmware_image.cpp snapshot.cpp
          trace/coverage_data.cpp
    GROUP gdb/bench_monitor.cpp gdb/core_debug_target.cpp gdb/debugged_engine.cpp
          gdb/gdb_commands.cpp gdb/gdb_server.cpp
    GROUP gdb/gdb_session.cpp gdb/replay_history.cpp gdb/rsp_packet.cpp)
  corvane_unity_groups(TARGETS corvane_trace DIRECTORY ${CMAKE_SOURCE_DIR}/emu/trace
    GROUP cycle_profiler.cpp debug_info.cpp flame_graph.cpp
    GROUP line_coverage.cpp profile_output.cpp)
  corvane_unity_groups(TARGETS corvane_scenario DIRECTORY ${CMAKE_SOURCE_DIR}/runner
    GROUP console.cpp echoed_text.cpp invariants.cpp junit_report.cpp monkey.cpp
    GROUP row_pattern.cpp scenario.cpp scenario_commands.cpp scenario_front.cpp
          scenario_help.cpp
    GROUP scenario_line.cpp scenario_options.cpp scenario_process.cpp scenario_runner.cpp
          scenario_worker.cpp
    GROUP scratch_directory.cpp worker_result.cpp)
  corvane_unity_groups(TARGETS corvane_bench DIRECTORY ${CMAKE_SOURCE_DIR}/bench
    GROUP bench_options.cpp bench_run.cpp cell_screen.cpp front_panel_view.cpp held_button.cpp
    GROUP key_decoder.cpp panel_picture.cpp pixel_font.cpp session_recorder.cpp
          stop_signals.cpp
    GROUP terminal_session.cpp terminal_writer.cpp)
  if(TARGET corvane_web)
    corvane_unity_groups(TARGETS corvane_web DIRECTORY ${CMAKE_SOURCE_DIR}/web
      GROUP inbound_guard.cpp instrument.cpp panel_protocol.cpp panel_status.cpp server_log.cpp
      GROUP settings_store.cpp signal_recorder.cpp tab_buttons.cpp web_options.cpp
            web_server.cpp)
  endif()
endfunction()
