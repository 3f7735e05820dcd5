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

TEST_F(CliCommands, EveryShellsScriptCompletesEveryCommand)
{
    for (const char* shell : {"bash", "zsh", "fish"}) {
        const CliResult script = Run({"completion", shell});
        ASSERT_EQ(script.code, 0) << shell << script.err;
        for (const CommandDescriptor& command : CommandTable())
            EXPECT_NE(script.out.find(command.summary), std::string::npos) << shell << ": " << command.name;
    }
}

// A comparing command that could not compare says trouble (2); any other
// that fails says 1. The table's flag is what decides.
TEST_F(CliCommands, OnlyComparingCommandsTurnAFailureIntoTrouble)
{
    const std::string missing = Path("missing.bin");
    struct Case {
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {{"verify", missing, "--device", "0c76:161b"}},
        {{"diff", missing, missing}},
        {{"dump", missing}},
        {{"decode", missing}},
        {{"encode", missing, "-o", Path("out.bin")}},
    };
    const std::vector<CommandDescriptor> table = CommandTable();
    for (const Case& c : cases) {
        const auto command = std::find_if(table.begin(), table.end(),
                                          [&](const CommandDescriptor& d) { return d.name == c.args[0]; });
        ASSERT_NE(command, table.end()) << c.args[0];
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, command->comparing ? cli::kExitTrouble : cli::kExitFailed) << c.args[0] << r.err;
        EXPECT_NE(r.err.find("pelmora-cli: "), std::string::npos) << r.err;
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
        cli::CliEnvironment env{noChips, pauses, in, out, err};
        EXPECT_EQ(runs[i](env), cases[i].code) << i;
        EXPECT_EQ(out.str(), cases[i].out) << i;
    }
}

}  // namespace
}  // namespace pelmora::test
