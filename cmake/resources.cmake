# Resource scripts are kept in UTF-8 and handed to the resource compiler in
# code page 1251, the only form in which it keeps Russian text intact both in
# dialogs and in raw resources.
function(setup_cp1251_rc out in)
  add_custom_command(OUTPUT ${out}
    COMMAND iconv -f UTF-8 -t CP1251 ${in} -o ${out}
    DEPENDS ${in} VERBATIM)
endfunction()
