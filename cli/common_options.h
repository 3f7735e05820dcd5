// SPDX-License-Identifier: MIT
// The options several commands share, worded once.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"

namespace CLI {
class App;
}

namespace pelmora::cli {

extern const char* const kJsonHelp;  // "print the result as JSON on stdout"

void AddType(CLI::App& command, std::optional<std::string>& type, const char* what);
void AddFormat(CLI::App& command, std::optional<std::string>& format, const char* what);
// --device VID:PID or --path NODE, never both; idsFrom says the default IDs.
void AddChip(CLI::App& command, DeviceOptions& chip, const char* idsFrom);

}  // namespace pelmora::cli
