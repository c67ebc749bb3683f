# SPDX-License-Identifier: MIT
# Installation on POSIX systems, and the release: the Debian package, the
# source tarball and their checksums.
#
# A plain install keeps the GNU layout under the prefix: the program, its
# manual page, and the project's own documents in the doc folder. The
# Debian package puts the program in games/ instead (CMAKE_INSTALL_BINDIR,
# see the release preset), as Debian's policy for games asks, and holds
# Debian's own files in place of the documents: the licence as a
# machine-readable copyright file, the history as a Debian changelog beside
# NEWS.md, and README.md, compressed, from the install component `debian`,
# which a plain install leaves out.
# Folders the install makes are readable by every user whatever the
# installing user's umask (a by-hand `sudo cmake --install` under 077):
# they are made first, for every component.
set(cyclothrow_install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man6 ${CMAKE_INSTALL_DOCDIR})
if(DEFINED CYCLOTHROW_INSTALL_LICENSEDIR AND NOT CYCLOTHROW_INSTALL_LICENSEDIR STREQUAL "")
  list(APPEND cyclothrow_install_folders ${CYCLOTHROW_INSTALL_LICENSEDIR})
endif()
install(CODE "set(cyclothrow_install_folders \"${cyclothrow_install_folders}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/make_install_folders.cmake\")" ALL_COMPONENTS)
install(TARGETS cyclothrow RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# What Debian's own packaging strips besides the symbols: the compiler's
# .comment, which differs between otherwise identical builds. The notes
# (the build ID, the ABI tag, the CET markers) stay, as Debian keeps them.
# The folder may be absolute (-DCMAKE_INSTALL_BINDIR=/usr/games), and the
# prefix is the one the install is given, not the configured one.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(cyclothrow_bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${cyclothrow_bindir}\")
      set(cyclothrow_bindir \"\${CMAKE_INSTALL_PREFIX}/\${cyclothrow_bindir}\")
    endif()
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${cyclothrow_bindir}/$<TARGET_FILE_NAME:cyclothrow>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT program)
cyclothrow_install_compressed(${CYCLOTHROW_MANUAL_PAGE} ${CMAKE_INSTALL_MANDIR}/man6 program)

install(FILES NEWS.md README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
# The licence is a component of its own, for distributions that keep it
# elsewhere (Arch's share/licenses/cyclothrow) or in a file of their own
# (Debian's copyright): CYCLOTHROW_INSTALL_LICENSEDIR says where, and
# empty leaves it out of a plain install.
set(CYCLOTHROW_INSTALL_LICENSEDIR ${CMAKE_INSTALL_DOCDIR} CACHE STRING
  "Where a plain install puts LICENSE (empty: nowhere)")
if(NOT CYCLOTHROW_INSTALL_LICENSEDIR STREQUAL "")
  install(FILES LICENSE DESTINATION ${CYCLOTHROW_INSTALL_LICENSEDIR} COMPONENT licence)
endif()

# DEP-5 wants the licence text indented by one space, with "." for an
# empty line; LICENSE holds it once, below its copyright line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE cyclothrow_licence_text)
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" cyclothrow_licence_text "${cyclothrow_licence_text}")
string(STRIP "${cyclothrow_licence_text}" cyclothrow_licence_text)
string(REPLACE "\n\n" "\n.\n" cyclothrow_licence_text "${cyclothrow_licence_text}")
string(REPLACE "\n" "\n " CYCLOTHROW_LICENCE_DEP5 " ${cyclothrow_licence_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
cyclothrow_install_compressed(${PROJECT_BINARY_DIR}/changelog ${CMAKE_INSTALL_DOCDIR} debian EXCLUDE_FROM_ALL)
foreach(document IN ITEMS NEWS.md README.md)
  configure_file(${PROJECT_SOURCE_DIR}/${document} ${PROJECT_BINARY_DIR}/${document} COPYONLY)
  cyclothrow_install_compressed(${PROJECT_BINARY_DIR}/${document} ${CMAKE_INSTALL_DOCDIR} debian EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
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

# The package's bytes must not depend on the builder's umask: the staged
# folders get fixed modes before CPack packs them, and the package's own
# members are written again afterwards, with the source tarball and the
# checksums beside them.
find_package(Git QUIET)
find_program(CYCLOTHROW_XZ xz)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/staged_folder_modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/unix_release_files.cmake)
set(CPACK_CYCLOTHROW_AR ${CMAKE_AR})
if(Git_FOUND)
  set(CPACK_CYCLOTHROW_GIT "${GIT_EXECUTABLE}")
else()
  set(CPACK_CYCLOTHROW_GIT "")
endif()
set(CPACK_CYCLOTHROW_XZ "${CYCLOTHROW_XZ}")
set(CPACK_CYCLOTHROW_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_CYCLOTHROW_RELEASE_DIR ${PROJECT_BINARY_DIR})
set(CPACK_CYCLOTHROW_TARBALL_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(CPACK_CYCLOTHROW_SUMS_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-SHA256SUMS)
