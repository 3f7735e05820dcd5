// SPDX-License-Identifier: MIT
// One subcommand as data: what the command list shows of it, and how it
// puts its options on the parser, bound straight to the options struct the
// run function takes. Help, completion and the man page all read the
// parser RunCli builds from the table of these.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace CLI {
class App;
}

namespace pelmora::cli {

// The command, bound to what the command line said; called once it is parsed.
using CommandRun = std::function<int(CliEnvironment&)>;

struct CommandDescriptor {
    std::string name;
    std::string summary;
    // diff and verify: a comparison that could not be made is trouble (2).
    bool comparing = false;
    // Adds the command's options to `command` and returns its run, which
    // owns the options they are bound to.
    std::function<CommandRun(CLI::App& command)> bind;
};

// A command whose options struct `addOptions` binds and `run` takes.
template <typename Options>
CommandDescriptor Command(std::string name, std::string summary, void (*addOptions)(CLI::App&, Options&),
                          int (*run)(CliEnvironment&, const Options&), bool comparing = false)
{
    return {std::move(name), std::move(summary), comparing, [addOptions, run](CLI::App& command) -> CommandRun {
                auto options = std::make_shared<Options>();
                addOptions(command, *options);
                return [options, run](CliEnvironment& env) { return run(env, *options); };
            }};
}

// Each group of commands registers its own, in the order help lists them.
std::vector<CommandDescriptor> DeviceCommands();
std::vector<CommandDescriptor> FileCommands();
std::vector<CommandDescriptor> ProductionCommands();
std::vector<CommandDescriptor> FieldCommands();
std::vector<CommandDescriptor> ProgramCommands();  // help, completion

// Every command, as help lists them.
std::vector<CommandDescriptor> CommandTable();

}  // namespace pelmora::cli
