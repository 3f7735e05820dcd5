# SPDX-License-Identifier: MIT
# Runs at install time. udev reads /usr/lib/udev/rules.d and
# /etc/udev/rules.d but nothing under /usr/local, so a /usr/local install
# puts the rule into /etc; any other prefix gets it in <prefix>/lib/udev.
if(PELMORA_UDEV_RULES_DIR)
  set(dir "${PELMORA_UDEV_RULES_DIR}")
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
elseif(CMAKE_INSTALL_PREFIX MATCHES "^/usr/local/?$")
  set(dir /etc/udev/rules.d)
else()
  set(dir "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d")
endif()
file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${PELMORA_UDEV_RULE}")

# A live system picks the rule up at once; a staged install (DESTDIR, a
# package build) is left alone, and so is a system without udev.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(udevadm udevadm PATHS /usr/bin /bin /usr/sbin /sbin)
  if(udevadm)
    execute_process(COMMAND ${udevadm} control --reload RESULT_VARIABLE reload OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${udevadm} trigger --subsystem-match=hidraw OUTPUT_QUIET ERROR_QUIET)
    if(reload EQUAL 0)
      message(STATUS "udev rules reloaded: re-plug the chip if it is attached")
    endif()
  endif()
endif()
