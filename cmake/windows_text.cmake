# SPDX-License-Identifier: MIT
# cmake -DINPUT=... -DOUTPUT=... [-DMANDOC=...] -P windows_text.cmake
#
# Writes INPUT as a text file for Windows, with CR LF line ends so that
# Notepad shows its lines. With MANDOC, INPUT is a manual page and is
# rendered as plain text first.
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -T ascii -O width=78 ${INPUT}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${INPUT}")
  endif()
  # The terminal's bold and underline are a character, a backspace and a
  # character again; plain text keeps the last.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
