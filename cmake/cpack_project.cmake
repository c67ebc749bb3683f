# SPDX-License-Identifier: MIT
# Read by cpack before it makes any package of this project.

# CMake's source package would pack the working tree as it lies; the
# source tarball is the commit, made with the release instead.
if(DEFINED CPACK_INSTALLED_DIRECTORIES)
  message(FATAL_ERROR "cyclothrow: the source tarball is made from the commit by the release: "
    "cmake --workflow --preset release")
endif()

# A release build is stamped with a time the source gives, never the time
# of the build: the builder's SOURCE_DATE_EPOCH, or else the release date.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_CYCLOTHROW_RELEASE_EPOCH})
endif()

# A ZIP stores its entries' times as local times: taken in UTC, they do not
# depend on the builder's time zone.
set(ENV{TZ} UTC0)
