# The programs of the suite's long replays: the snapshot replay (tests/snapshot/) and the
# comparison of the engine with the Unicorn oracle (tests/emu/). Both trees build them, at the
# same paths: the optimised tree (the bench preset) runs most of the replays, whose subject is
# what the firmware and the bench do, at several times the speed of the sanitized tree, which
# keeps a few of each kind so that the sanitizers still see their code.

# Unicorn's ARM926 as an independent oracle of the core (differential runs) and of the
# engine on it (the former engine, on every scenario).
find_path(CORVANE_UNICORN_INCLUDE unicorn/unicorn.h REQUIRED)
find_library(CORVANE_UNICORN_LIBRARY unicorn REQUIRED)
set(CORVANE_ORACLE_DIR ${CMAKE_SOURCE_DIR}/tests/emu/oracle)
add_library(corvane_core_oracle STATIC ${CORVANE_ORACLE_DIR}/core_diff.cpp
  ${CORVANE_ORACLE_DIR}/unicorn_engine.cpp)
target_include_directories(corvane_core_oracle PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(corvane_core_oracle SYSTEM PUBLIC ${CORVANE_UNICORN_INCLUDE})
target_link_libraries(corvane_core_oracle PUBLIC corvane_emu ${CORVANE_UNICORN_LIBRARY})
target_compile_options(corvane_core_oracle PRIVATE -O2)
set_source_files_properties(${CORVANE_ORACLE_DIR}/unicorn_engine.cpp PROPERTIES
  COMPILE_OPTIONS -fno-sanitize=vptr)

# Both engines on a scenario file, while the Unicorn engine stays as an oracle.
add_executable(corvane-engine-compare ${CORVANE_ORACLE_DIR}/engine_compare_main.cpp)
target_link_libraries(corvane-engine-compare PRIVATE corvane_core_oracle corvane_scenario)
set_target_properties(corvane-engine-compare PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/emu)

add_executable(corvane-snapshot-replay ${CMAKE_SOURCE_DIR}/tests/snapshot/snapshot_replay_main.cpp)
target_link_libraries(corvane-snapshot-replay PRIVATE corvane_emu corvane_scenario)
set_target_properties(corvane-snapshot-replay PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/snapshot)
