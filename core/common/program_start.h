// SPDX-License-Identifier: MIT
// What a console program's main does first, so that it behaves alike on
// every system: its arguments in UTF-8, its standard streams carrying bytes
// unchanged (an image piped through stdout, lines ending in LF), and a
// console that shows UTF-8 text as such.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelmora {

// argv as UTF-8: on Linux as it is; on Windows from the UTF-16 command
// line, since the ANSI code page's form loses characters outside it.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// stdin, stdout and stderr in binary mode (Windows' text mode would end a
// read at 0x1A and write 0x0A as 0D 0A) and a console's output code page
// UTF-8. Nothing to do on Linux.
void PrepareStandardStreams();

// An environment variable's value in UTF-8; nothing when it is unset.
std::optional<std::string> EnvironmentText(const char* name);

// Whether the descriptor is a terminal (a console on Windows).
bool IsTerminal(int fd);

}  // namespace pelmora
