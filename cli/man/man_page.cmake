# SPDX-License-Identifier: MIT
# pelmora_man_page(PROGRAM [VERSION V]): the man page of the program target
# PROGRAM, made at build time from its own help text and PROGRAM.h2m beside
# this file (see make_man_page.sh), gzipped as Debian keeps man pages. Every
# page joins the global property PELMORA_MAN_PAGES, which packaging installs.
# Each folder that makes a page includes this file, so its variables are set
# in that folder's scope.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man is missing (scripts/setup.sh installs it)")
endif()
set(PELMORA_MAN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../make_man_page.sh)
set(PELMORA_MAN_INPUTS ${CMAKE_CURRENT_LIST_DIR})

function(pelmora_man_page program)
  cmake_parse_arguments(PARSE_ARGV 1 man "" "VERSION" "")
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${program}.1)
  set(include ${PELMORA_MAN_INPUTS}/${program}.h2m)
  # The window answers --help without a display; offscreen keeps it so
  # should it ever reach for one.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${PELMORA_MAN_SCRIPT} $<TARGET_FILE:${program}> ${HELP2MAN} ${include} ${PROJECT_SOURCE_DIR} ${page}
            ${man_VERSION}
    DEPENDS ${program} ${PELMORA_MAN_SCRIPT} ${include}
    COMMENT "Man page of ${program} from its help text"
    VERBATIM)
  add_custom_target(${program}-man ALL DEPENDS ${page}.gz)
  set_property(GLOBAL APPEND PROPERTY PELMORA_MAN_PAGES ${page}.gz)
endfunction()
