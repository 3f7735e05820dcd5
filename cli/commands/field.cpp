// SPDX-License-Identifier: MIT
// The commands that explain a config's fields: fields, describe.
#include <CLI/CLI.hpp>

#include "cli/command_descriptor.h"
#include "cli/common_options.h"

namespace pelmora::cli {

namespace {

// Binds the options of the two commands that explain config fields and pairs them with RunFields
// and RunDescribe. The Command template allocates each options struct, and the parser fills it
// before the run reads it.
void AddFields(CLI::App& command, FieldsOptions& fields)
{
    // Not required: without it pattern stays empty, so RunFields can tell a missing filter from a
    // given one.
    command.add_option("PATTERN", fields.pattern,
                       "only the fields whose name holds this text, or matches this glob (any case)")
        ->type_name("");
    command.add_flag("--json", fields.json, kJsonHelp);
    command.footer("A field of i2c_bank[k] or eq_bank[j] is the same in every bank. The place counts bytes from\n"
                   "the start of the field's block; bits count from 0, the least significant.");
}

void AddDescribe(CLI::App& command, DescribeOptions& describe)
{
    // Required, unlike the pattern above: DescribeOptions::field is a plain string, which could
    // not show that nothing was given.
    command.add_option("FIELD", describe.field, "the field, e.g. header.UsbPid or eq_bank.Gain[2]")
        ->required()
        ->type_name("");
    command.add_flag("--json", describe.json, kJsonHelp);
}

}  // namespace

std::vector<CommandDescriptor> FieldCommands()
{
    return {
        Command("fields", "List the fields of a config: place, size, range and meaning", AddFields, RunFields),
        Command("describe", "Show one field: its place, size, range and meaning", AddDescribe, RunDescribe),
    };
}

}  // namespace pelmora::cli
