# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=pelmora-cli -DOUT=DIR -P completion_scripts.cmake: writes
# DIR/bash/pelmora-cli, DIR/zsh/_pelmora-cli and DIR/fish/pelmora-cli.fish,
# each as the program prints it, under the name its shell looks for.
foreach(shell_and_name bash:pelmora-cli zsh:_pelmora-cli fish:pelmora-cli.fish)
  string(REPLACE ":" ";" parts ${shell_and_name})
  list(GET parts 0 shell)
  list(GET parts 1 name)
  file(MAKE_DIRECTORY ${OUT}/${shell})
  execute_process(COMMAND ${PROGRAM} completion ${shell}
                  OUTPUT_FILE ${OUT}/${shell}/${name}.new
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${OUT}/${shell}/${name}.new)
    message(FATAL_ERROR "${PROGRAM} completion ${shell} failed: ${result}")
  endif()
  file(RENAME ${OUT}/${shell}/${name}.new ${OUT}/${shell}/${name})
endforeach()
