# Running the Windows build's programs under Wine from ctest.
#
# Every test run gets one Wine session: a fresh prefix in a temporary folder
# (Windows 10, crash debugger off) plus a private Xvfb display, made by the
# fixture's set-up test and removed by its clean-up test. Windows executables
# run through tests/wine/winerun.sh (the cross-compiling emulator), so
#   add_test(NAME x COMMAND some_windows_target)
# runs under Wine, but only inside a session: register Windows tests with the
# functions below, which add the fixture, the lock and the time limits.
#
#   qel_add_wine_test(NAME <name> COMMAND <target-or-program> [args...]
#                     [TIMEOUT <seconds>] [WORKING_DIRECTORY <dir>])
#   qel_add_e2e_test(NAME <name> SCRIPT <file.sh> [ARGS <arguments>...] [TIMEOUT <seconds>])
#
# A Wine test's program is killed after TIMEOUT seconds (default 120). An
# end-to-end script gets TIMEOUT seconds in all (default 300), and each program
# it starts through the wrapper 120 s (QEL_WINE_TIMEOUT, which it may change).

if(NOT WIN32)
  return()
endif()

# Only the x86-64 build runs here: this machine cannot execute 32-bit code.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QEL_WINE_CAN_RUN TRUE)
else()
  set(QEL_WINE_CAN_RUN FALSE)
endif()

set(QEL_WINE_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/../tests/wine")
cmake_path(NORMAL_PATH QEL_WINE_SCRIPTS)
set(QEL_WINE_RUN "${QEL_WINE_SCRIPTS}/winerun.sh")
set(QEL_WINE_SESSION "${CMAKE_BINARY_DIR}/wine/session.env")
set(QEL_ARTIFACTS_DIR "${CMAKE_BINARY_DIR}/artifacts")
set(QEL_WINE_FIXTURE qel_wine_session)
# One Wine session has one registry, one C: drive and one desktop: tests that
# change them, or look for windows by caption, must not overlap.
set(QEL_WINE_LOCK qel_wine_prefix)

# All programs of the Windows build side by side, as they are shipped, and
# where the end-to-end scripts find them.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()

if(QEL_WINE_CAN_RUN)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${QEL_WINE_RUN};--session;${QEL_WINE_SESSION}")
endif()

# The fixture's two tests, registered once, by the first Wine test.
function(_qel_wine_session)
  get_property(done GLOBAL PROPERTY _QEL_WINE_SESSION_ADDED)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY _QEL_WINE_SESSION_ADDED TRUE)
  add_test(NAME wine.session.start
           COMMAND bash "${QEL_WINE_SCRIPTS}/wine-session.sh" start "${QEL_WINE_SESSION}")
  add_test(NAME wine.session.stop
           COMMAND bash "${QEL_WINE_SCRIPTS}/wine-session.sh" stop "${QEL_WINE_SESSION}")
  set_tests_properties(wine.session.start PROPERTIES
    FIXTURES_SETUP ${QEL_WINE_FIXTURE} TIMEOUT 360 LABELS wine)
  set_tests_properties(wine.session.stop PROPERTIES
    FIXTURES_CLEANUP ${QEL_WINE_FIXTURE} TIMEOUT 60 LABELS wine)
endfunction()

# ctest's limit sits a little above the wrapper's, so that the wrapper's clear
# exit code 124 is what a hanging program produces.
function(_qel_wine_test_properties name timeout)
  math(EXPR ctest_timeout "${timeout} + 30")
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED ${QEL_WINE_FIXTURE}
    RESOURCE_LOCK ${QEL_WINE_LOCK}
    TIMEOUT ${ctest_timeout}
    LABELS wine)
endfunction()

function(qel_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "qel_add_wine_test: NAME and COMMAND are required")
  endif()
  if(NOT QEL_WINE_CAN_RUN)
    return()
  endif()
  _qel_wine_session()
  # An executable target gets the emulator from add_test; anything else (a
  # program given by path) goes through the wrapper explicitly.
  list(GET arg_COMMAND 0 program)
  set(command ${arg_COMMAND})
  if(TARGET ${program})
    get_target_property(type ${program} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "qel_add_wine_test(${arg_NAME}): ${program} is not an executable")
    endif()
  else()
    list(PREPEND command ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set(wd)
  if(arg_WORKING_DIRECTORY)
    set(wd WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${command} ${wd})
  _qel_wine_test_properties(${arg_NAME} ${arg_TIMEOUT})
  set_property(TEST ${arg_NAME} PROPERTY ENVIRONMENT "QEL_WINE_TIMEOUT=${arg_TIMEOUT}")
endfunction()

# A bash script driving whole programs, given ARGS (generator expressions such
# as $<TARGET_FILE:x> work). Its environment tells it where things are:
#   QEL_WINERUN     the wrapper (QEL_WINE_SESSION and QEL_WINE_TIMEOUT are set for it)
#   QEL_TESTDRIVER  qeltestdriver.exe, which finds windows and presses their buttons
#   QEL_BIN_DIR     the build's Windows programs
#   QEL_ARTIFACTS   an empty folder of its own under ${CMAKE_BINARY_DIR}/artifacts
#   QEL_SOURCE_DIR  the source tree (tests/fixtures, tests/e2e/lib.sh)
function(qel_add_e2e_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;TIMEOUT" "ARGS")
  if(NOT arg_NAME OR NOT arg_SCRIPT)
    message(FATAL_ERROR "qel_add_e2e_test: NAME and SCRIPT are required")
  endif()
  if(NOT QEL_WINE_CAN_RUN)
    return()
  endif()
  _qel_wine_session()
  cmake_path(ABSOLUTE_PATH arg_SCRIPT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set(artifacts "${QEL_ARTIFACTS_DIR}/${arg_NAME}")
  add_test(NAME ${arg_NAME}
           COMMAND bash "${QEL_WINE_SCRIPTS}/e2e-run.sh" "${artifacts}" "${arg_SCRIPT}" ${arg_ARGS})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  _qel_wine_test_properties(${arg_NAME} ${arg_TIMEOUT})
  set_property(TEST ${arg_NAME} PROPERTY ENVIRONMENT
    "QEL_WINE_SESSION=${QEL_WINE_SESSION}"
    "QEL_WINERUN=${QEL_WINE_RUN}"
    "QEL_TESTDRIVER=$<TARGET_FILE:qeltestdriver>"
    "QEL_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    "QEL_ARTIFACTS=${artifacts}"
    "QEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
