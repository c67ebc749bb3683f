# SPDX-License-Identifier: MIT
# cyclothrow_write_checksums(SUMS_FILE FILE...): writes into SUMS_FILE the
# SHA-256 of each FILE, one "<hash>  <name>" line each, as sha256sum -c
# reads them. Lines for other names already in SUMS_FILE stay, so that
# each of the generators of one cpack run can add the packages it made.
function(cyclothrow_write_checksums sums_file)
  set(lines)
  set(names)
  foreach(file IN LISTS ARGN)
    file(SHA256 "${file}" hash)
    get_filename_component(name "${file}" NAME)
    list(APPEND lines "${hash}  ${name}")
    list(APPEND names "${name}")
  endforeach()
  if(EXISTS "${sums_file}")
    file(STRINGS "${sums_file}" old_lines)
    foreach(line IN LISTS old_lines)
      string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
      if(NOT name IN_LIST names)
        list(APPEND lines "${line}")
      endif()
    endforeach()
  endif()
  list(SORT lines)
  list(JOIN lines "\n" text)
  file(WRITE "${sums_file}" "${text}\n")
  message(STATUS "cyclothrow: checksums in ${sums_file}")
endfunction()
