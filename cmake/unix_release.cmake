# SPDX-License-Identifier: MIT
# Installation on POSIX systems, and the Debian package.
#
# A plain install keeps the GNU layout under the prefix. The Debian package
# puts the program in games/ instead (CMAKE_INSTALL_BINDIR, see the release
# preset), as Debian's policy for games asks.
install(TARGETS cyclothrow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What Debian's own packaging strips besides the symbols: the compiler's
# notes, which differ between otherwise identical builds.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:cyclothrow>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

cyclothrow_install_compressed(${CYCLOTHROW_MANUAL_PAGE} ${CMAKE_INSTALL_MANDIR}/man6)

# The licence in Debian's machine-readable form, and the history as a
# Debian changelog, both where Debian looks for them.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
cyclothrow_install_compressed(${PROJECT_BINARY_DIR}/changelog ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CYCLOTHROW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary on the Description line and indents these lines
# beneath it.
set(CPACK_PACKAGE_DESCRIPTION
  "cyclothrow plays rounds of rock, paper and scissors without end between two
computer players who throw at random, and reports every round: the throws,
the winner or a tie, and the wins so far. The report scrolls on the console
or is written into Cyclothrowoutput.out in the current directory, with a
progress mark on the console for every thousand rounds.")
