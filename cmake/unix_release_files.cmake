# SPDX-License-Identifier: MIT
# Run by cpack once the Debian package is made: writes the package's ar
# members again with fixed modes, owners and times (CPack takes them from
# the files it wrote, and so from the builder's umask); makes the source
# tarball from the commit; and lists the checksums of both, in the format
# that sha256sum -c reads, in the build folder.

function(cyclothrow_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cyclothrow: ${ARGN} failed: ${errors}")
  endif()
endfunction()

set(release_files)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members_dir "${CPACK_TOPLEVEL_DIRECTORY}/ar-members")
  file(REMOVE_RECURSE "${members_dir}")
  file(MAKE_DIRECTORY "${members_dir}")
  execute_process(COMMAND ${CPACK_CYCLOTHROW_AR} t "${package}"
    OUTPUT_VARIABLE members OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cyclothrow: cannot list the members of ${package}")
  endif()
  string(REPLACE "\n" ";" members "${members}")
  cyclothrow_run(${CMAKE_COMMAND} -E chdir "${members_dir}" ${CPACK_CYCLOTHROW_AR} x "${package}")
  file(REMOVE "${package}")
  # D: uid and gid 0, time 0 and mode 0644 for every member, in the order
  # dpkg requires, which is the order CPack wrote them in.
  cyclothrow_run(${CMAKE_COMMAND} -E chdir "${members_dir}" ${CPACK_CYCLOTHROW_AR} rcD "${package}" ${members})
  list(APPEND release_files "${package}")
endforeach()

# The tarball holds what git tracks at the commit, under one top folder,
# with the modes git records and root as the owner, whatever else lies in
# the tree; git archive gives all of that.
set(source "${CPACK_CYCLOTHROW_SOURCE_DIR}")
set(tarball "${CPACK_CYCLOTHROW_RELEASE_DIR}/${CPACK_CYCLOTHROW_TARBALL_NAME}.tar.xz")
set(sums_file "${CPACK_CYCLOTHROW_RELEASE_DIR}/${CPACK_CYCLOTHROW_SUMS_NAME}")
file(REMOVE "${tarball}" "${sums_file}")
set(top "")
if(CPACK_CYCLOTHROW_GIT)
  execute_process(COMMAND "${CPACK_CYCLOTHROW_GIT}" -C "${source}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(top "")
  endif()
endif()
file(REAL_PATH "${source}" source_real)
if(top)
  file(REAL_PATH "${top}" top)
endif()
if(NOT CPACK_CYCLOTHROW_GIT)
  message(STATUS "cyclothrow: no source tarball: git not found (install git), and the tarball is made "
    "from the commit that a checkout holds")
elseif(NOT top STREQUAL source_real)
  message(STATUS "cyclothrow: no source tarball: ${source} is not a git checkout, and the tarball is made "
    "from the commit that a checkout holds")
elseif(NOT CPACK_CYCLOTHROW_XZ)
  message(FATAL_ERROR "cyclothrow: xz not found: install xz-utils, which compresses the source tarball")
else()
  execute_process(COMMAND "${CPACK_CYCLOTHROW_GIT}" -C "${source}" status --porcelain
    OUTPUT_VARIABLE changes)
  if(changes)
    message(WARNING "cyclothrow: the source tarball holds the commit, not the uncommitted changes in ${source}:\n"
      "${changes}")
  endif()
  execute_process(
    COMMAND "${CPACK_CYCLOTHROW_GIT}" -C "${source}" -c tar.umask=0022 archive --format=tar
            "--prefix=${CPACK_CYCLOTHROW_TARBALL_NAME}/" HEAD
    COMMAND "${CPACK_CYCLOTHROW_XZ}" -6 -T1 -c
    OUTPUT_FILE "${tarball}" RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    file(REMOVE "${tarball}")
    message(FATAL_ERROR "cyclothrow: git archive | xz failed (${statuses})")
  endif()
  message(STATUS "cyclothrow: source tarball ${tarball}")
  list(APPEND release_files "${tarball}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/release_checksums.cmake)
cyclothrow_write_checksums("${sums_file}" ${release_files})
