# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR=.. -DGIT=.. -DOUT=.. -P git_commit.cmake: writes OUT, a
# header naming the commit the sources are built from, for --version. Outside
# a git checkout (a release tarball) the commit is "unknown", so such a build
# is the same every time. OUT is rewritten only when the commit changed, so
# that an unchanged tree rebuilds nothing.
set(commit "")
if(GIT)
  # Only a checkout of these sources counts: a tarball unpacked inside some
  # other repository must not take that repository's commit.
  execute_process(COMMAND "${GIT}" rev-parse --show-toplevel
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT failed AND NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
  endif()
  if(failed OR NOT top STREQUAL source)
    set(GIT "")
  endif()
endif()
if(GIT)
  execute_process(COMMAND "${GIT}" describe --always --dirty
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
if(commit STREQUAL "")
  set(commit unknown)
endif()
set(text "#define PELMORA_GIT_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
