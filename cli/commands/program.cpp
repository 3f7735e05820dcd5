// SPDX-License-Identifier: MIT
// The commands about the program itself: help, completion.
#include <CLI/CLI.hpp>

#include "cli/command_descriptor.h"
#include "cli/completion.h"

namespace pelmora::cli {

namespace {

// Listed with the others; RunCli answers `help` before the parser runs, so
// only a line with a global option before it ("-q help") gets here, and
// that is a usage error.
CommandRun BindHelp(CLI::App& command)
{
    auto topic = std::make_shared<std::string>();
    command.add_option("COMMAND", *topic, "the command to show the options of")->type_name("");
    return [topic](CliEnvironment&) { return kExitUsage; };
}

// The build writes the installed completion scripts with it; listed, so
// that a user without them can load one ('source <(pelmora-cli completion bash)').
CommandRun BindCompletion(CLI::App& command)
{
    auto shell = std::make_shared<std::string>();
    command.add_option("SHELL", *shell, "bash, zsh or fish")->required()->check(CLI::IsMember(CompletionShells()));
    const CLI::App* program = command.get_parent();
    return [shell, program](CliEnvironment& env) {
        return WriteCompletionScript(*program, *shell, env.out) ? kExitOk : kExitUsage;
    };
}

}  // namespace

std::vector<CommandDescriptor> ProgramCommands()
{
    return {
        {"help", "Show the program's help, or COMMAND's options", false, BindHelp},
        {"completion", "Print the completion script of a shell", false, BindCompletion},
    };
}

}  // namespace pelmora::cli
