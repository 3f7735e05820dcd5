// SPDX-License-Identifier: MIT
#include "common/program_start.h"

#include <unistd.h>

#include <cstdlib>

namespace pelmora {

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void PrepareStandardStreams() {}

std::optional<std::string> EnvironmentText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

}  // namespace pelmora
