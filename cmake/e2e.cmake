# End-to-end tests are Python scripts (standard library only) that run Windows
# programs under Wine through the robot, with tests/e2e/harness.py.
#
# setup_add_e2e_test(NAME <name> SCRIPT <file.py> [ARGS <args>...] [DEPENDS <targets>...])
# adds a ctest test running `python3 <file.py> <args>` in the shared Wine
# environment (fixture wine_env) of the Windows build. The robot and its
# fixture are always built first; DEPENDS names further targets it needs.
include_guard(GLOBAL)

find_program(SETUP_PYTHON3 python3 REQUIRED)

function(setup_add_e2e_test)
  cmake_parse_arguments(T "" "NAME;SCRIPT" "ARGS;DEPENDS" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING OR NOT BUILD_TESTING)
    return()
  endif()
  get_filename_component(script ${T_SCRIPT} ABSOLUTE)
  add_test(NAME ${T_NAME} COMMAND ${SETUP_PYTHON3} ${script} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES
    FIXTURES_REQUIRED wine_env
    ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT};PYTHONDONTWRITEBYTECODE=1"
    TIMEOUT 600)
endfunction()
