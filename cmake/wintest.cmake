# Tests of the Windows build run under Wine, in the build tree's private prefix,
# with one Xvfb and one persistent wineserver for the whole ctest run.
set(SETUP_TOOLS_DIR ${CMAKE_SOURCE_DIR}/tools)
set(SETUP_BUILD_ROOT ${CMAKE_BINARY_DIR}/..)

if(CMAKE_CROSSCOMPILING AND BUILD_TESTING AND NOT TARGET_WINE_ENV_DEFINED)
  set(TARGET_WINE_ENV_DEFINED ON)
  add_test(NAME wine_env_start COMMAND ${SETUP_TOOLS_DIR}/testenv start ${SETUP_BUILD_ROOT})
  add_test(NAME wine_env_stop COMMAND ${SETUP_TOOLS_DIR}/testenv stop ${SETUP_BUILD_ROOT})
  set_tests_properties(wine_env_start PROPERTIES FIXTURES_SETUP wine_env)
  set_tests_properties(wine_env_stop PROPERTIES FIXTURES_CLEANUP wine_env)
  # The 64-bit Windows 10 prefix, for the end-to-end tests run there too
  # (cmake/e2e.cmake); it shares the Xvfb and has its own wineserver.
  add_test(NAME wine_env10_start COMMAND ${SETUP_TOOLS_DIR}/testenv start ${SETUP_BUILD_ROOT} win10)
  add_test(NAME wine_env10_stop COMMAND ${SETUP_TOOLS_DIR}/testenv stop ${SETUP_BUILD_ROOT} win10)
  set_tests_properties(wine_env10_start PROPERTIES FIXTURES_SETUP wine_env10)
  set_tests_properties(wine_env10_stop PROPERTIES FIXTURES_CLEANUP wine_env10)
endif()

# setup_add_test(NAME <name> COMMAND <target-or-exe> [args...]): a Windows test
# run under Wine in the shared environment; natively an ordinary test.
function(setup_add_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine_env
      ENVIRONMENT "SETUP_BUILD_ROOT=${SETUP_BUILD_ROOT}")
  endif()
endfunction()
