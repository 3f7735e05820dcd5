// SPDX-License-Identifier: MIT
// A build without the production library: no burn, no log.
#include "cli/command_descriptor.h"

namespace pelmora::cli {

std::vector<CommandDescriptor> ProductionCommands() { return {}; }

}  // namespace pelmora::cli
