# SPDX-License-Identifier: MIT
# Run by cpack after each Windows package (the ZIP, then the installer):
# adds its checksum to the list beside them, in the format that
# sha256sum -c reads.
include(${CMAKE_CURRENT_LIST_DIR}/release_checksums.cmake)
cyclothrow_write_checksums("${CPACK_CYCLOTHROW_RELEASE_DIR}/${CPACK_CYCLOTHROW_SUMS_NAME}" ${CPACK_PACKAGE_FILES})
