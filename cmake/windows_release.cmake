# SPDX-License-Identifier: MIT
# The Windows download: a ZIP and an NSIS installer.
#
# Both hold the program beside its texts, which get CR LF line ends so
# that Notepad shows them right: the licence, the README, and the manual
# page rendered as plain text.
install(TARGETS cyclothrow RUNTIME DESTINATION .)

find_program(CYCLOTHROW_MANDOC mandoc)
if(NOT CYCLOTHROW_MANDOC)
  message(FATAL_ERROR "mandoc not found: install mandoc, which renders the manual for the Windows download")
endif()
set(cyclothrow_windows_texts)
foreach(text LICENSE README MANUAL)
  set(output ${PROJECT_BINARY_DIR}/${text}.txt)
  if(text STREQUAL MANUAL)
    set(input ${CYCLOTHROW_MANUAL_PAGE})
    set(render -DMANDOC=${CYCLOTHROW_MANDOC})
  elseif(text STREQUAL README)
    set(input ${PROJECT_SOURCE_DIR}/README.md)
    set(render)
  else()
    set(input ${PROJECT_SOURCE_DIR}/${text})
    set(render)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} ${render}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake VERBATIM)
  list(APPEND cyclothrow_windows_texts ${output})
endforeach()
add_custom_target(cyclothrow_windows_texts ALL DEPENDS ${cyclothrow_windows_texts})
install(FILES ${cyclothrow_windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY cyclothrow)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY cyclothrow)
set(CPACK_NSIS_EXECUTABLE ${PROJECT_SOURCE_DIR}/cmake/makensis-amd64)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME cyclothrow)
set(CPACK_NSIS_DISPLAY_NAME "cyclothrow ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME cyclothrow.exe)
set(CPACK_NSIS_MODIFY_PATH OFF)
# A shortcut's working folder is the output folder when it is made. File
# mode writes into the working folder, and Program Files is not the
# user's to write, so the shortcut starts in Documents: the user's own for
# a per-user install, the Public one that every user may write for an
# install for all users.
set(CPACK_NSIS_CREATE_ICONS_EXTRA [[
  SetOutPath "$DOCUMENTS"
  CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\cyclothrow.lnk" "$INSTDIR\cyclothrow.exe"
  SetOutPath "$INSTDIR"
]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[
  Delete "$SMPROGRAMS\$MUI_TEMP\cyclothrow.lnk"
]])
