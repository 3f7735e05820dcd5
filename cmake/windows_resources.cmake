# SPDX-License-Identifier: MIT
# What every Windows program carries in its resources: the version
# information (Explorer's Details tab, the installer's checks), the icon and
# the application manifest (UTF-8 as the process's ANSI code page, so that
# arguments and file names in any script reach us intact; per-monitor DPI;
# the version 6 common controls; no elevation).
#
#   pelmora_windows_resources(target "Description" [ICON png-prefix])
#
# The icon is packed at build time from png-prefix-{16..256}.png (default:
# the window's icon in gui/res) with icotool (Debian: icoutils).
enable_language(RC)
find_program(PELMORA_ICOTOOL icotool REQUIRED)
set(_pelmora_resource_templates ${CMAKE_CURRENT_LIST_DIR}/windows)

function(pelmora_windows_resources target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  if(NOT arg_ICON)
    set(arg_ICON ${PROJECT_SOURCE_DIR}/gui/res/pelmora)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(pngs)
  foreach(size 16 24 32 48 64 128)
    list(APPEND pngs ${arg_ICON}-${size}.png)
  endforeach()
  # The 256 px image stays PNG-compressed inside the .ico, as Windows expects.
  add_custom_command(OUTPUT ${dir}/icon.ico
    COMMAND ${PELMORA_ICOTOOL} --create --output=${dir}/icon.ico ${pngs} --raw=${arg_ICON}-256.png
    DEPENDS ${pngs} ${arg_ICON}-256.png
    COMMENT "The icon of ${target}" VERBATIM)

  set(PELMORA_RC_DESCRIPTION "${description}")
  set(PELMORA_RC_NAME "${target}")
  set(PELMORA_RC_ICON "${dir}/icon.ico")
  set(PELMORA_RC_MANIFEST "${dir}/${target}.manifest")
  string(REPLACE "." "," PELMORA_RC_VERSION_WORDS "${PROJECT_VERSION}")
  configure_file(${_pelmora_resource_templates}/program.manifest.in ${PELMORA_RC_MANIFEST} @ONLY)
  configure_file(${_pelmora_resource_templates}/program.rc.in ${dir}/${target}.rc @ONLY)
  set_source_files_properties(${dir}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${dir}/icon.ico;${PELMORA_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_target_properties(${target} PROPERTIES PELMORA_ICON ${dir}/icon.ico)  # for the installer's own
endfunction()
