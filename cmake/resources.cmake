# Resource scripts are kept in UTF-8 and handed to the resource compiler in
# code page 1251, the only form in which it keeps Russian text intact both in
# dialogs and in raw resources.
#
# The artwork they name (watermarks, icons, the chooser's pictures) is drawn
# by tools/artwork/draw.py into the build tree when the project is
# configured; a script names a picture as "@SETUP_ARTWORK_DIR@/name.bmp".
if(CMAKE_CROSSCOMPILING)
  find_program(SETUP_PYTHON3 python3 REQUIRED)
  set(SETUP_ARTWORK_DIR ${CMAKE_BINARY_DIR}/artwork)
  set(SETUP_ARTWORK_SCRIPT ${CMAKE_SOURCE_DIR}/tools/artwork/draw.py)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${SETUP_ARTWORK_SCRIPT})
  execute_process(COMMAND ${SETUP_PYTHON3} ${SETUP_ARTWORK_SCRIPT} ${SETUP_ARTWORK_DIR}
                  RESULT_VARIABLE artwork_result)
  if(NOT artwork_result EQUAL 0)
    message(FATAL_ERROR "tools/artwork/draw.py failed: ${artwork_result}")
  endif()
  file(GLOB SETUP_ARTWORK_FILES ${SETUP_ARTWORK_DIR}/*.bmp ${SETUP_ARTWORK_DIR}/*.ico)
endif()

function(setup_cp1251_rc out in)
  get_filename_component(name ${out} NAME)
  set(utf8 ${CMAKE_CURRENT_BINARY_DIR}/${name}.utf8)
  configure_file(${in} ${utf8} @ONLY)
  add_custom_command(OUTPUT ${out}
    COMMAND iconv -f UTF-8 -t CP1251 ${utf8} -o ${out}
    DEPENDS ${utf8} VERBATIM)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${SETUP_ARTWORK_FILES}")
endfunction()
