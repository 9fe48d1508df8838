# End-to-end tests are Python scripts (standard library only) that run Windows
# programs under Wine through the robot, with tests/e2e/harness.py. A script's
# cases are its functions test_CASE; it ends with
#     if __name__ == "__main__": sys.exit(harness.main(globals()))
#
# setup_add_e2e_script(SCRIPT <file.py> PREFIX <prefix> [WINE_PREFIX xp|win10])
#   adds one ctest test <prefix>_<CASE> per case (`python3 <file.py> CASE`),
#   found by `python3 <file.py> --list` when CMake configures; editing the
#   script configures again, so a new case is a new test.
# Every test runs in the shared Wine environment of the Windows build: the
# 32-bit Windows XP prefix (fixture wine_env), or with WINE_PREFIX win10 the
# 64-bit Windows 10 one (fixture wine_env10, SETUP_WINE_PREFIX=win10 for the
# harness); the harness gives a test a private prefix when it asks. A case
# that has no meaning in that prefix ends with status 77 and a line saying
# why, which ctest shows as skipped.
include_guard(GLOBAL)

find_program(SETUP_PYTHON3 NAMES python3 REQUIRED)

function(setup_add_e2e_script)
  cmake_parse_arguments(T "" "SCRIPT;PREFIX;WINE_PREFIX" "" ${ARGN})
  set(fixture wine_env)
  set(kind xp)
  if(T_WINE_PREFIX STREQUAL "win10")
    set(fixture wine_env10)
    set(kind win10)
  elseif(T_WINE_PREFIX AND NOT T_WINE_PREFIX STREQUAL "xp")
    message(FATAL_ERROR "setup_add_e2e_script: WINE_PREFIX is xp or win10, not ${T_WINE_PREFIX}")
  endif()
  if(NOT CMAKE_CROSSCOMPILING OR NOT BUILD_TESTING)
    return()
  endif()
  get_filename_component(script ${T_SCRIPT} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
                          ${SETUP_PYTHON3} ${script} --list
                  OUTPUT_VARIABLE cases RESULT_VARIABLE failed)
  if(failed)
    # A script that cannot even list its cases is one failing test, so that
    # ctest shows why and the other tests still run.
    add_test(NAME ${T_PREFIX}_list COMMAND ${SETUP_PYTHON3} ${script} --list)
    set_tests_properties(${T_PREFIX}_list PROPERTIES
      ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT};SETUP_WINE_PREFIX=${kind};PYTHONDONTWRITEBYTECODE=1")
    return()
  endif()
  string(REGEX REPLACE "\n$" "" cases "${cases}")
  string(REPLACE "\n" ";" cases "${cases}")
  foreach(case IN LISTS cases)
    set(name ${T_PREFIX}_${case})
    add_test(NAME ${name} COMMAND ${SETUP_PYTHON3} ${script} ${case})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED ${fixture}
      ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT};SETUP_WINE_PREFIX=${kind};PYTHONDONTWRITEBYTECODE=1"
      SKIP_RETURN_CODE 77
      TIMEOUT 600)
  endforeach()
endfunction()
