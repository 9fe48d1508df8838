# Lays out the package's sections: SECTIONS/<section>/<file>, one directory per
# section of the setup script, holding exactly the files of the manifest.
#   cmake -DMANIFEST=file -DSECTIONS=dir -P stage.cmake
# Each manifest line is "<section>|<file path>"; a line "<section>|" only
# declares the section.
file(REMOVE_RECURSE ${SECTIONS})
file(STRINGS ${MANIFEST} lines)
foreach(line IN LISTS lines)
  string(FIND "${line}" "|" bar)
  string(SUBSTRING "${line}" 0 ${bar} section)
  math(EXPR from "${bar} + 1")
  string(SUBSTRING "${line}" ${from} -1 path)
  file(MAKE_DIRECTORY ${SECTIONS}/${section})
  if(NOT path STREQUAL "")
    file(COPY ${path} DESTINATION ${SECTIONS}/${section})
  endif()
endforeach()
