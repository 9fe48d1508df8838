# setup_make_installer(): makes an installer of a package, the way a release
# engineer does: `pkf pack` builds the package from the setup script and one
# directory of files per section, `pkf stamp` writes a copy of setup.exe with
# the package and the product identity in its resources. Both run as the
# native pkf when SETUP_NATIVE_PKF names it (the Makefile builds it first, in
# build/native, and passes it at configure time), otherwise as pkf.exe under
# Wine, which sees this tree as drive P:. The two write the same bytes.
#
#   setup_make_installer(TARGET name OUTPUT setup-x.exe SCRIPT orvnserv.ini
#     SECTIONS dir [CPRT n] [NAME text] [NAME_RU text] [LONG_NAME text]
#     [LONG_NAME_RU text] [REG_VALUE name] [DEPENDS targets...])
include_guard(GLOBAL)

set(SETUP_NATIVE_PKF "" CACHE FILEPATH "The native pkf (build/native/tools/pkf/pkf) that makes installers without Wine")

function(setup_windows_path out path)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
  if(rel MATCHES "^\\.\\.")
    message(FATAL_ERROR "${path} is outside the project tree, which Wine sees as P:")
  endif()
  string(REPLACE "/" "\\" rel "${rel}")
  set(${out} "P:\\${rel}" PARENT_SCOPE)
endfunction()

function(setup_make_installer)
  cmake_parse_arguments(I "" "TARGET;OUTPUT;SCRIPT;SECTIONS;CPRT;NAME;NAME_RU;LONG_NAME;LONG_NAME_RU;REG_VALUE"
                        "DEPENDS" ${ARGN})
  get_filename_component(output ${I_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(package ${output}.pkf)
  setup_windows_path(w_script ${I_SCRIPT})
  setup_windows_path(w_sections ${I_SECTIONS})
  setup_windows_path(w_package ${package})
  setup_windows_path(w_output ${output})
  setup_windows_path(w_setup ${CMAKE_BINARY_DIR}/setup/setup.exe)
  set(cprt ${I_CPRT})
  if(NOT cprt)
    set(cprt 0)
  endif()
  set(identity --cprt ${cprt})
  foreach(opt NAME NAME_RU LONG_NAME LONG_NAME_RU REG_VALUE)
    if(DEFINED I_${opt})
      string(TOLOWER ${opt} flag)
      string(REPLACE "_" "-" flag ${flag})
      list(APPEND identity --${flag} "${I_${opt}}")
    endif()
  endforeach()
  if(SETUP_NATIVE_PKF)
    add_custom_command(OUTPUT ${output} ${package}
      COMMAND ${SETUP_NATIVE_PKF} pack ${I_SCRIPT} ${I_SECTIONS} ${package} --cprt ${cprt}
      COMMAND ${SETUP_NATIVE_PKF} stamp $<TARGET_FILE:setup> ${output} --package ${package} ${identity}
      DEPENDS ${SETUP_NATIVE_PKF} setup ${I_SCRIPT} ${I_DEPENDS}
      COMMENT "Making the installer ${I_OUTPUT}"
      VERBATIM)
  else()
    set(run env LANG=C.UTF-8 LC_ALL=C.UTF-8 ${CMAKE_SOURCE_DIR}/tools/winerun)
    add_custom_command(OUTPUT ${output} ${package}
      COMMAND ${run} $<TARGET_FILE:pkf> pack ${w_script} ${w_sections} ${w_package} --cprt ${cprt}
      COMMAND ${run} $<TARGET_FILE:pkf> stamp ${w_setup} ${w_output} --package ${w_package} ${identity}
      DEPENDS pkf setup ${I_SCRIPT} ${I_DEPENDS}
      COMMENT "Making the installer ${I_OUTPUT} (pkf.exe under Wine)"
      VERBATIM)
  endif()
  add_custom_target(${I_TARGET} ALL DEPENDS ${output})
endfunction()
