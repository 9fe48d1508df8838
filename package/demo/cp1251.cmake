# Converts a UTF-8 text with LF line ends into the form the package ships:
# code page 1251 with CRLF line ends.
#   cmake -DIN=source -DOUT=target -P cp1251.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT}.crlf "${text}")
execute_process(COMMAND iconv -f UTF-8 -t CP1251 ${OUT}.crlf -o ${OUT} RESULT_VARIABLE rc)
file(REMOVE ${OUT}.crlf)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${IN}: not convertible to code page 1251")
endif()
