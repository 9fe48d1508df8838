# Binaries we ship must load on Windows 2000 and later: what the static
# runtime imports beyond Windows 2000 is looked up at run time instead
# (win2000_imports.cpp). The source goes into the target itself, not into a
# library, so that the linker meets its import slots before the runtime's
# references to them.
include_guard(GLOBAL)

function(setup_runs_on_windows2000 target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/win2000_imports.cpp)
endfunction()
