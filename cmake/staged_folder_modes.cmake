# SPDX-License-Identifier: MIT
# Run by cpack once a package's files are staged, before it packs them:
# every staged folder gets mode 0755, whatever the builder's umask made it.
# The files already have theirs from the install rules.
file(GLOB_RECURSE cyclothrow_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path IN ITEMS "${CPACK_TEMPORARY_DIRECTORY}" LISTS cyclothrow_staged)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(CHMOD "${path}" DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
