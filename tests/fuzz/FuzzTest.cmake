# Included by the host build: when clang is there, builds the fuzz targets
# (a project of their own: libFuzzer and the sanitizers need clang) and runs
# each for a short while as the test fuzz.<name>. For a longer run by hand:
#   build/host/fuzz/qel_registry_fuzz -dict=tests/fuzz/registry.dict \
#     -max_total_time=1800 build/host/fuzz/corpus/registry tests/fuzz/seeds/registry
# An input a target stops on goes into tests/fixtures/fuzz/<name>/, which the
# unit test FuzzRegression replays.
find_program(QEL_CLANGXX NAMES clang++ clang++-14)
find_program(QEL_CLANG NAMES clang clang-14)
if(NOT QEL_CLANGXX OR NOT QEL_CLANG)
  message(STATUS "clang not found: no fuzz test")
  return()
endif()

# Each target with its seconds in the test run: the definition, the richest
# input, gets the most.
set(QEL_FUZZ_TARGETS definition=60 uninstall_definition=40 registry=30 command_line=30 uninstall_command_line=20)

include(ExternalProject)
set(QEL_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(QEL_FUZZ_BYPRODUCTS)
foreach(entry ${QEL_FUZZ_TARGETS})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 name)
  list(APPEND QEL_FUZZ_BYPRODUCTS ${QEL_FUZZ_DIR}/qel_${name}_fuzz)
endforeach()
ExternalProject_Add(qel_fuzz
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${QEL_FUZZ_DIR}
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QEL_CLANGXX} -DCMAKE_C_COMPILER=${QEL_CLANG}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QEL_FUZZ_BYPRODUCTS}
  USES_TERMINAL_BUILD ON)

foreach(entry ${QEL_FUZZ_TARGETS})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 seconds)
  # Inputs a target once stopped on start its run too, when it has any.
  set(findings ${PROJECT_SOURCE_DIR}/tests/fixtures/fuzz/${name})
  if(NOT EXISTS ${findings})
    set(findings)
  endif()
  file(MAKE_DIRECTORY ${QEL_FUZZ_DIR}/corpus/${name} ${QEL_FUZZ_DIR}/findings/${name})
  add_test(NAME fuzz.${name}
    COMMAND ${QEL_FUZZ_DIR}/qel_${name}_fuzz
      -max_total_time=${seconds} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -dict=${CMAKE_CURRENT_LIST_DIR}/${name}.dict
      -artifact_prefix=${QEL_FUZZ_DIR}/findings/${name}/
      ${QEL_FUZZ_DIR}/corpus/${name} ${CMAKE_CURRENT_LIST_DIR}/seeds/${name} ${findings})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 240 LABELS fuzz)
endforeach()
