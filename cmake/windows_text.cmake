# SPDX-License-Identifier: MIT
# cmake -DINPUT=... -DOUTPUT=... -P windows_text.cmake
#
# Writes INPUT as a text file for Windows, with CR LF line ends so that
# Notepad shows its lines.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
