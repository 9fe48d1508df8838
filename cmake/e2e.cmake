# End-to-end tests are Python scripts (standard library only) that run Windows
# programs under Wine through the robot, with tests/e2e/harness.py. A script's
# cases are its functions test_CASE; it ends with
#     if __name__ == "__main__": sys.exit(harness.main(globals()))
#
# setup_add_e2e_script(SCRIPT <file.py> PREFIX <prefix>)
#   adds one ctest test <prefix>_<CASE> per case (`python3 <file.py> CASE`),
#   found by `python3 <file.py> --list` when CMake configures; editing the
#   script configures again, so a new case is a new test.
# Every test runs in the shared Wine environment (fixture wine_env) of the
# Windows build; the harness gives a test a private prefix when it asks.
include_guard(GLOBAL)

find_program(SETUP_PYTHON3 NAMES python3 REQUIRED)

function(setup_add_e2e_script)
  cmake_parse_arguments(T "" "SCRIPT;PREFIX" "" ${ARGN})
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
      ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT};PYTHONDONTWRITEBYTECODE=1")
    return()
  endif()
  string(REGEX REPLACE "\n$" "" cases "${cases}")
  string(REPLACE "\n" ";" cases "${cases}")
  foreach(case IN LISTS cases)
    set(name ${T_PREFIX}_${case})
    add_test(NAME ${name} COMMAND ${SETUP_PYTHON3} ${script} ${case})
    set_tests_properties(${name} PROPERTIES
      FIXTURES_REQUIRED wine_env
      ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT};PYTHONDONTWRITEBYTECODE=1"
      TIMEOUT 600)
  endforeach()
endfunction()
