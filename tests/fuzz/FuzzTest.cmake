# Included by the host build: when clang is there, builds the definition fuzz
# target (a project of its own: libFuzzer and AddressSanitizer need clang)
# and runs it for about a minute as the test fuzz.definition. For a longer run
# by hand:
#   build/host/fuzz/qel_definition_fuzz -dict=tests/fuzz/definition.dict \
#     -max_total_time=1800 build/host/fuzz/corpus tests/fuzz/seeds
# An input it stops on goes into tests/fixtures/fuzz/, which the unit test
# FuzzRegression replays.
find_program(QEL_CLANGXX NAMES clang++ clang++-14)
find_program(QEL_CLANG NAMES clang clang-14)
if(NOT QEL_CLANGXX OR NOT QEL_CLANG)
  message(STATUS "clang not found: no fuzz test")
  return()
endif()

include(ExternalProject)
set(QEL_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(qel_fuzz
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${QEL_FUZZ_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QEL_CLANGXX} -DCMAKE_C_COMPILER=${QEL_CLANG}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QEL_FUZZ_DIR}/qel_definition_fuzz
  USES_TERMINAL_BUILD ON)

file(MAKE_DIRECTORY ${QEL_FUZZ_DIR}/corpus ${QEL_FUZZ_DIR}/findings)
add_test(NAME fuzz.definition
  COMMAND ${QEL_FUZZ_DIR}/qel_definition_fuzz
    -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
    -dict=${CMAKE_CURRENT_LIST_DIR}/definition.dict
    -artifact_prefix=${QEL_FUZZ_DIR}/findings/
    ${QEL_FUZZ_DIR}/corpus ${CMAKE_CURRENT_LIST_DIR}/seeds ${PROJECT_SOURCE_DIR}/tests/fixtures/fuzz)
set_tests_properties(fuzz.definition PROPERTIES TIMEOUT 240 LABELS fuzz)
