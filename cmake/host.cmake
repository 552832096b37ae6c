# Host build: the firmware against the simulated board. The test build runs everything
# under ASan and UBSan; the bench's own build (`./corvane run`) leaves them out so that the
# instrument keeps up with wall time.
option(CORVANE_SANITIZE "Build the host tree under ASan and UBSan" ON)
if(CORVANE_SANITIZE)
  set(CORVANE_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  # Optimised even in the test build: the firmware runs millions of register accesses per
  # virtual second on the models.
  add_compile_options(${CORVANE_SANITIZERS} -g -O1)
  # Linked at a fixed address: the sanitizers' records of every global and every check hold
  # pointers, which in a position-independent program are 450 000 relocations (10 MB) to
  # apply at every start, and the suite starts one for each of its 1 500 tests at least.
  add_link_options(${CORVANE_SANITIZERS} -no-pie)
endif()
# The fuzz targets with clang's libFuzzer (tests/fuzz/, the fuzz preset): the code under test
# carries the fuzzer's coverage instrumentation.
option(CORVANE_LIBFUZZER "Link the fuzz targets with libFuzzer (clang)" OFF)
if(CORVANE_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
target_compile_definitions(corvane_firmware_flags INTERFACE CORVANE_HOST=1)

# Warnings for the bench's own code (models, engines, tools, tests).
add_library(corvane_host_flags INTERFACE)
target_include_directories(corvane_host_flags INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(corvane_host_flags INTERFACE -Wall -Wextra -Werror)
