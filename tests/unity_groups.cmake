# The test programs compile their sources in groups, each group one translation unit (a unity
# build): the headers, googletest's templates and the fixtures' inline code are compiled once
# a group instead of once a file, which halves a test program's compile time under the
# sanitizers. The groups are made as the libraries' are (../cmake/unity_groups.cmake): a
# source in no group (a new test file) compiles on its own.

set(dir ${CMAKE_CURRENT_SOURCE_DIR})
list(TRANSFORM CORVANE_DISPLAY_MODULES PREPEND firmware_tests_ OUTPUT_VARIABLE firmware_tests)
corvane_unity_groups(TARGETS ${firmware_tests}
  DIRECTORY ${dir}/firmware
  GROUP calibration_menu_test.cpp calibration_test.cpp dds_link_test.cpp display_link_test.cpp
        display_text_test.cpp
  GROUP cell_pages_test.cpp display_bringup_test.cpp frequency_entry_test.cpp
        measurement_test.cpp power_up_test.cpp
  GROUP frequency_word_test.cpp readout_test.cpp spine_test.cpp sweep_mode_test.cpp
        sweep_plan_test.cpp
  GROUP sweep_screen_test.cpp texts_test.cpp vcd_display_link_test.cpp waveform_test.cpp)
corvane_unity_groups(TARGETS sim_tests DIRECTORY ${dir}/sim
  GROUP access_timing_test.cpp ad9833_test.cpp analog_board_test.cpp bounded_log_test.cpp
        display_font_test.cpp
  GROUP adc_test.cpp dac0_test.cpp display_panel_test.cpp file_io_test.cpp
        fiq_controller_test.cpp
  GROUP flash_ee_test.cpp gpio_test.cpp power_control_test.cpp sample_estimate_test.cpp
        spi_master_test.cpp
  GROUP peek_test.cpp timer2_test.cpp user_input_test.cpp vcd_trace_test.cpp)
corvane_unity_groups(TARGETS emu_tests DIRECTORY ${dir}/emu
  GROUP boot_test.cpp core_block_test.cpp core_deviation_test.cpp core_differential_test.cpp
        core_test.cpp
  GROUP debug_points_test.cpp delay_test.cpp fast_forward_test.cpp fiq_test.cpp
        firmware_image_test.cpp
  GROUP multiply_test.cpp square_duty_test.cpp startup_test.cpp thumb_division_test.cpp
        timing_test.cpp)
corvane_unity_groups(TARGETS gdb_tests DIRECTORY ${dir}/gdb
  GROUP bench_monitor_test.cpp broken_image_test.cpp fault_report_test.cpp
        gdb_commands_test.cpp gdb_server_test.cpp
  GROUP gdb_session_test.cpp rsp_packet_test.cpp)
corvane_unity_groups(TARGETS bench_tests DIRECTORY ${dir}/bench
  GROUP bench_options_test.cpp bench_run_test.cpp front_panel_view_test.cpp
        held_button_test.cpp
  GROUP key_decoder_test.cpp panel_picture_test.cpp session_recorder_test.cpp)
corvane_unity_groups(TARGETS panel_tests DIRECTORY ${dir}/panel
  GROUP flash_state_test.cpp screen_name_test.cpp state_directory_test.cpp)
corvane_unity_groups(TARGETS runner_tests DIRECTORY ${dir}/runner
  GROUP runner_stops_test.cpp scenario_front_test.cpp scenario_gdb_options_test.cpp
        scenario_parser_test.cpp scenario_registers_test.cpp
  GROUP echoed_text_test.cpp row_pattern_test.cpp scenario_commands_test.cpp)
corvane_unity_groups(TARGETS trace_tests DIRECTORY ${dir}/trace
  GROUP coverage_recorder_test.cpp cycle_profile_test.cpp)
if(TARGET web_tests)
  corvane_unity_groups(TARGETS web_tests DIRECTORY ${dir}/web
    GROUP panel_protocol_test.cpp settings_store_test.cpp signal_recorder_test.cpp
          tab_buttons_test.cpp web_options_test.cpp
    GROUP server_log_test.cpp websocket_link_test.cpp)
endif()
