// SPDX-License-Identifier: MIT
#include "cli/common_options.h"

#include <CLI/CLI.hpp>

namespace pelmora::cli {

const char* const kJsonHelp = "print the result as JSON on stdout";

// The optional stays empty unless --type is given, which lets a command tell "not given" from a
// value and fall back to its own default; what words that default.
void AddType(CLI::App& command, std::optional<std::string>& type, const char* what)
{
    command.add_option("--type", type, what)->type_name("TYPE");
}

void AddFormat(CLI::App& command, std::optional<std::string>& format, const char* what)
{
    command.add_option("--format", format, what)->type_name("bin|hex|ihex|toml|json");
}

void AddChip(CLI::App& command, DeviceOptions& chip, const char* idsFrom)
{
    // Held so that --path can exclude it; idsFrom completes the sentence about the default.
    CLI::Option* device =
        command.add_option("--device", chip.device, std::string("the chip's USB IDs in hex (default: ") + idsFrom + ")")
            ->type_name("VID:PID");
    command.add_option("--path", chip.path, "the chip's hidraw node, whatever its IDs")
        ->type_name("/dev/hidrawN")
        ->excludes(device);
}

}  // namespace pelmora::cli
