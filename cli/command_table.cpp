// SPDX-License-Identifier: MIT
#include "cli/command_descriptor.h"

namespace pelmora::cli {

// Calls the five group functions in turn and moves their descriptors into one vector, so group
// order decides the help order.
std::vector<CommandDescriptor> CommandTable()
{
    std::vector<CommandDescriptor> table;
    for (auto group : {DeviceCommands, FileCommands, ProductionCommands, FieldCommands, ProgramCommands})
        for (CommandDescriptor& command : group())
            table.push_back(std::move(command));
    return table;
}

}  // namespace pelmora::cli
