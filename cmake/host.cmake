# Host build: the firmware against the simulated board, everything under ASan and UBSan.
set(CORVANE_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
# Optimised even in the test build: the firmware runs millions of register accesses per
# virtual second on the models, and the sanitizers stay on.
add_compile_options(${CORVANE_SANITIZERS} -g -O1)
add_link_options(${CORVANE_SANITIZERS})
target_compile_definitions(corvane_firmware_flags INTERFACE CORVANE_HOST=1)

# Warnings for the bench's own code (models, engines, tools, tests).
add_library(corvane_host_flags INTERFACE)
target_include_directories(corvane_host_flags INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(corvane_host_flags INTERFACE -Wall -Wextra -Werror)
