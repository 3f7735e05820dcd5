// SPDX-License-Identifier: MIT
// The table of pelmora-cli's commands: what it holds is what help, the
// completion scripts and the parser offer, and each bound command runs on
// options of its own.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <set>

#include "cli/command_descriptor.h"
#include "cli_fixture.h"

namespace pelmora::test {
namespace {

using cli::CommandDescriptor;
using cli::CommandTable;

class CliCommands : public CliTest {};

// A line of `help`'s command list: the name, then its summary.
bool ListsCommand(const std::string& help, const CommandDescriptor& command, std::string::size_type& at)
{
    const auto line = help.find("\n  " + command.name + " ", at);
    if (line == std::string::npos)
        return false;
    const auto end = help.find('\n', line + 1);
    if (help.substr(line, end - line).find(command.summary) == std::string::npos)
        return false;
    at = end;
    return true;
}

TEST_F(CliCommands, HelpListsEveryCommandOfTheTableInItsOrder)
{
    const CliResult help = Run({"help"});
    ASSERT_EQ(help.code, 0) << help.err;
    std::set<std::string> names;
    std::string::size_type at = help.out.find("Subcommands:");
    ASSERT_NE(at, std::string::npos) << help.out;
    for (const CommandDescriptor& command : CommandTable()) {
        EXPECT_TRUE(names.insert(command.name).second) << "twice in the table: " << command.name;
        EXPECT_TRUE(ListsCommand(help.out, command, at)) << command.name << " missing or out of order:\n" << help.out;
        // The command's own help opens with the same summary.
        const CliResult own = Run({command.name, "--help"});
        EXPECT_EQ(own.code, 0) << command.name << own.err;
        EXPECT_EQ(own.out.rfind(command.summary + "\n", 0), 0u) << own.out;
    }
    EXPECT_TRUE(names.count("completion") == 1 && names.count("help") == 1);
}

// Each script's list of commands is the table's, in its order.
TEST_F(CliCommands, EveryShellsScriptCompletesEveryCommand)
{
    std::string names;
    for (const CommandDescriptor& command : CommandTable())
        names += (names.empty() ? "" : " ") + command.name;
    const std::vector<std::pair<std::string, std::string>> shells = {
        {"bash", "'words " + names + "'"},
        {"zsh", "(" + names + ")"},
    };
    for (const auto& [shell, list] : shells) {
        const CliResult script = Run({"completion", shell});
        ASSERT_EQ(script.code, 0) << shell << script.err;
        EXPECT_NE(script.out.find(list), std::string::npos) << shell << " lacks " << list;
    }
    const CliResult fish = Run({"completion", "fish"});
    ASSERT_EQ(fish.code, 0) << fish.err;
    for (const CommandDescriptor& command : CommandTable())
        EXPECT_NE(fish.out.find("__pelmora_cli_needs_command -a " + command.name + " -d"), std::string::npos)
            << command.name;
}

// A comparing command that could not compare says trouble (2); any other
// that fails says 1.
TEST_F(CliCommands, OnlyComparingCommandsTurnAFailureIntoTrouble)
{
    const std::string missing = Path("missing.bin");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const std::vector<Case> cases = {
        {{"verify", missing, "--device", "0c76:161b"}, cli::kExitTrouble},
        {{"diff", missing, missing}, cli::kExitTrouble},
        {{"dump", missing}, cli::kExitFailed},
        {{"decode", missing}, cli::kExitFailed},
        {{"encode", missing, "-o", Path("out.bin")}, cli::kExitFailed},
        {{"write", missing, "--no-backup"}, cli::kExitFailed},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
        EXPECT_EQ(r.err.rfind("pelmora-cli: ", 0), 0u) << r.err;
    }
}

struct Probe {
    std::optional<std::string> word;
    bool flag = false;
};

void AddProbe(CLI::App& command, Probe& probe)
{
    command.add_option("--word", probe.word);
    command.add_flag("--flag", probe.flag);
}

int RunProbe(cli::CliEnvironment& env, const Probe& probe)
{
    env.out << (probe.word ? "word=" + *probe.word : "no word") << (probe.flag ? " flag" : "");
    return probe.flag ? 1 : 0;
}

// Two parsers of one descriptor never share options: a command is bound
// anew each time the command line is read.
TEST_F(CliCommands, EachBindingOwnsItsOptions)
{
    const CommandDescriptor probe = cli::Command("probe", "a command for this test", AddProbe, RunProbe);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    };
    const std::vector<Case> cases = {
        {{"--word", "a"}, "word=a", 0},
        {{"--flag"}, "no word flag", 1},
        {{"--word", "", "--flag"}, "word= flag", 1},
        {{}, "no word", 0},
    };
    std::vector<CLI::App> parsers(cases.size());
    std::vector<cli::CommandRun> runs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        runs.push_back(probe.bind(parsers[i]));
        std::vector<std::string> args = cases[i].args;
        std::reverse(args.begin(), args.end());  // CLI11 takes a vector last word first
        parsers[i].parse(args);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::istringstream in;
        std::ostringstream out, err;
        NoPauses pauses;
        SimulatedHidBackend noChips;
        cli::CliEnvironment env{noChips, pauses, in, out, err, false, "", ""};
        EXPECT_EQ(runs[i](env), cases[i].code) << i;
        EXPECT_EQ(out.str(), cases[i].out) << i;
    }
}

}  // namespace
}  // namespace pelmora::test
