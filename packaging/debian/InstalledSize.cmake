# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): writes into
# each .deb the Installed-Size of what it installs. CPack's own figure follows the
# symbolic link bin/holvane and counts the program a second time, and counts every
# folder as a block of the build machine's disk.
#
# The figure is counted as dpkg-gencontrol counts it: each regular file's size in KiB,
# rounded up, and 1 KiB for every folder and symbolic link. The package is unpacked
# as it stands (dpkg-deb -R) and packed again with only that field changed.
cmake_policy(SET CMP0009 NEW) # never walk through a symbolic link
find_program(_dpkg_deb dpkg-deb REQUIRED)

function(quolvex_installed_kib root out)
  file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${root}/*")
  set(_kib 0)
  foreach(_entry IN LISTS _entries)
    file(RELATIVE_PATH _name "${root}" "${_entry}")
    if(_name STREQUAL "DEBIAN" OR _name MATCHES "^DEBIAN/")
      continue()
    endif()
    if(IS_SYMLINK "${_entry}" OR IS_DIRECTORY "${_entry}")
      math(EXPR _kib "${_kib} + 1")
    else()
      file(SIZE "${_entry}" _bytes)
      math(EXPR _kib "${_kib} + (${_bytes} + 1023) / 1024")
    endif()
  endforeach()
  set(${out} ${_kib} PARENT_SCOPE)
endfunction()

foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _package MATCHES "\\.deb$")
    continue()
  endif()
  set(_root "${CPACK_TOPLEVEL_DIRECTORY}/installed-size")
  file(REMOVE_RECURSE "${_root}")
  execute_process(COMMAND ${_dpkg_deb} -R "${_package}" "${_root}" COMMAND_ERROR_IS_FATAL ANY)
  quolvex_installed_kib("${_root}" _kib)
  file(READ "${_root}/DEBIAN/control" _control)
  string(REGEX REPLACE "(^|\n)Installed-Size: [0-9]+" "\\1Installed-Size: ${_kib}" _control "${_control}")
  file(WRITE "${_root}/DEBIAN/control" "${_control}")
  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zgzip --build "${_root}" "${_package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_root}")
  message(STATUS "Installed-Size of ${_package}: ${_kib} KiB")
endforeach()
