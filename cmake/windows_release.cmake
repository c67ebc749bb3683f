# SPDX-License-Identifier: MIT
# The Windows download: a ZIP and an NSIS installer, and their checksums.
#
# Both hold the program beside its texts for Windows users, which get
# CR LF line ends so that Notepad shows them right: the README written for
# them and the licence. The installer's script is the project's own
# (packaging/windows/NSIS.template.in); CPack hands it the staged files and
# the list of files to remove, so that the install rules stay the one
# place that says what is installed.
install(TARGETS cyclothrow RUNTIME DESTINATION .)

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.lf.txt @ONLY)
set(cyclothrow_windows_texts)
foreach(text README LICENSE)
  set(output ${PROJECT_BINARY_DIR}/${text}.txt)
  if(text STREQUAL README)
    set(input ${PROJECT_BINARY_DIR}/README.lf.txt)
  else()
    set(input ${PROJECT_SOURCE_DIR}/${text})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake VERBATIM)
  list(APPEND cyclothrow_windows_texts ${output})
endforeach()
add_custom_target(cyclothrow_windows_texts ALL DEPENDS ${cyclothrow_windows_texts})
install(FILES ${cyclothrow_windows_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY cyclothrow)
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_EXECUTABLE ${PROJECT_SOURCE_DIR}/cmake/makensis-amd64)
set(CPACK_CYCLOTHROW_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/cyclothrow.ico)
# The side picture of the welcome and finish pages, drawn like the icon.
set(CPACK_CYCLOTHROW_WIZARD_BITMAP ${PROJECT_SOURCE_DIR}/packaging/windows/wizard.bmp)
# The licence page shows the text with Windows line ends, as the ZIP has it.
set(CPACK_CYCLOTHROW_LICENSE_TEXT ${PROJECT_BINARY_DIR}/LICENSE.txt)
set(CPACK_CYCLOTHROW_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(CPACK_CYCLOTHROW_COPYRIGHT_LINE "${CYCLOTHROW_COPYRIGHT_LINE}")

# The same bytes from any builder: the staged folders get fixed modes, the
# ZIP's entry times (local times in the format) are taken in UTC
# (cpack_project.cmake), and the installer keeps no file times.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_folder_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_release_files.cmake)
set(CPACK_CYCLOTHROW_RELEASE_DIR ${PROJECT_BINARY_DIR})
set(CPACK_CYCLOTHROW_SUMS_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64-SHA256SUMS)
