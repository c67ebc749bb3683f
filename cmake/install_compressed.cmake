# SPDX-License-Identifier: MIT
# cyclothrow_install_compressed(FILE DESTINATION COMPONENT [EXCLUDE_FROM_ALL]):
# installs FILE, a file of the build tree, into DESTINATION as part of
# COMPONENT, compressed with gzip -9n as distributions want manual pages
# and changelogs (-n keeps the name and time out, so that builds are
# reproducible); uncompressed where there is no gzip.
find_program(CYCLOTHROW_GZIP gzip)

function(cyclothrow_install_compressed file destination component)
  if(NOT CYCLOTHROW_GZIP)
    install(FILES ${file} DESTINATION ${destination} COMPONENT ${component} ${ARGN})
    return()
  endif()
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${CYCLOTHROW_GZIP} -9nkf ${file}
    DEPENDS ${file} VERBATIM)
  add_custom_target(cyclothrow_compress_${name} ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination} COMPONENT ${component} ${ARGN})
endfunction()
