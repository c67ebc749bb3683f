# SPDX-License-Identifier: MIT
# Run at install time, before anything is installed: makes each folder in
# cyclothrow_install_folders that is missing (under the prefix, or
# absolute; below DESTDIR), with every folder on the way to it, mode 0755,
# so that the install is readable by every user whatever the umask of the
# one who installs it. Folders that were there are left as they were.
foreach(folder IN LISTS cyclothrow_install_folders)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  set(folder "$ENV{DESTDIR}${folder}")
  set(missing "")
  while(NOT EXISTS "${folder}")
    list(PREPEND missing "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  foreach(made IN LISTS missing)
    file(MAKE_DIRECTORY "${made}")
    file(CHMOD "${made}" PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endforeach()
