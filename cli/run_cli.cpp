// SPDX-License-Identifier: MIT
#include "cli/run_cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_descriptor.h"
#include "cli/user_folder_help.h"
#include "config/suggest.h"
#include "common/settings_file.h"
#include "common/state_folder.h"
#include "common/user_folders.h"
#include "git_commit.h"

namespace pelmora::cli {

using config::DidYouMean;

namespace {

// The literals are joined at compile time, so both macros must expand to string literals; a bare
// number or word would not compile.
constexpr const char* kVersion = "pelmora-cli " PELMORA_VERSION " (commit " PELMORA_GIT_COMMIT ")";

constexpr const char* kDescription =
    "pelmora-cli reads, writes and checks the start-up EEPROM (24C02 to 24C16) of the USB audio\n"
    "controller chip through its HID interface, and turns EEPROM images into TOML configs and back.\n";

constexpr const char* kFilesText =
    "FILES\n"
    "  An image is a .bin file (the bytes), a .hex file (one byte per line) or a config (see\n"
    "  decode): TOML (.toml) or JSON (.json); the extension tells which, else --format\n"
    "  bin|hex|toml|json, else the content (a config in JSON starts with '{').\n"
    "  Intel HEX (.ihx, .ihex, or a .hex whose first line starts with ':'; --format ihex) is\n"
    "  read and written too; bytes no record covers are 0xFF.\n"
    "  '-' stands for stdin or stdout. An input is read once, at most 16 MiB: a file, a FIFO or a\n"
    "  pipe; a directory, a device or a terminal is refused. An output's extension (.bin, .hex,\n"
    "  .toml, .json: the config as JSON) says its format; another is a usage error, and a name\n"
    "  without one (/dev/null, a FIFO) takes the subcommand's own form.\n";
constexpr const char* kDefaultsText =
    "\n"
    "DEFAULTS\n"
    "  The device IDs and the EEPROM type come from the first settings file of:\n"
    "    1. --settings FILE\n"
    "    2. the file the environment variable PELMORA_SETTINGS names\n";
constexpr const char* kDefaultsAndEnvironmentText =
    "    4. pelmora.ini in the folder of the program, the one the window reads\n"
    "  A file named by 1 or 2 must exist; 3 and 4 are skipped when missing. In its section\n"
    "  [SETTING], read, verify, diff and list use ReadDeviceVID:ReadDevicePID, write uses\n"
    "  WriteDeviceVID:WriteDevicePID (1 to 4 hex digits; 0c76:161b without them), and\n"
    "  I2CTypeIndex (0-3: 24C02, 24C04, 24C08, 24C16; 1 without it) is the type when neither\n"
    "  --type nor the image's own length or config says. A bad value, or a missing named file,\n"
    "  is an error naming the file, the key and the value (exit status 2). -v says which file\n"
    "  was read.\n"
    "\n"
    "ENVIRONMENT\n"
    "  PELMORA_SETTINGS  the settings file to read when --settings is not given (see DEFAULTS)\n";
constexpr const char* kExitStatusText =
    "\n"
    "EXIT STATUS\n"
    "  diff and verify, as cmp(1) and diff(1):\n"
    "    0  the two are the same\n"
    "    1  they differ\n"
    "    2  trouble: a usage error, or they could not be compared (a missing or broken file,\n"
    "       a bad config or settings file, no chip)\n"
    "  every other command:\n"
    "    0  success\n"
    "    1  the operation failed\n"
    "    2  a usage error, or a bad or missing settings file\n"
    "  Errors go to stderr, each line starting with 'pelmora-cli:'; progress shows on stderr only\n"
    "  when it is a terminal, and never with -q. -q, -v and --settings go before or after the\n"
    "  command. --json on every subcommand prints its result as JSON on stdout.\n"
    "\n"
    "  'pelmora-cli help COMMAND' or 'pelmora-cli COMMAND --help' shows a command's options;\n"
    "  'pelmora-cli fields' lists the fields of a config, 'pelmora-cli describe FIELD' one of them.\n"
    "\n"
    "EXAMPLES\n"
    "  Save the chip's EEPROM, change the USB product ID in a config and write it back:\n"
    "    $ pelmora-cli read -o board.bin\n"
    "    $ pelmora-cli decode board.bin -o board.toml\n"
    "    $ pelmora-cli set board.toml header.UsbPid=0x1234\n"
    "    $ pelmora-cli write board.toml\n"
    "  Tell in a script whether the chip holds the config (exit status 0, 1 or 2):\n"
    "    $ pelmora-cli verify -q board.toml\n";

// The footer, with the user's folders as this system names them.
std::string Footer()
{
    const UserFolderHelp& folders = UserFolderHelpHere();
    return std::string(kFilesText) + folders.files + kDefaultsText + folders.settingsFile + kDefaultsAndEnvironmentText +
           folders.variables + kExitStatusText;
}

// Gives the names of every registered command, including the hidden completion, in contrast to the
// commands found on the command line.
std::vector<std::string> CommandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    // The empty filter matters: get_subcommands({}) returns all registered subcommands, while
    // get_subcommands() without an argument returns those the parser has met, which before the
    // parse are none.
    for (const CLI::App* sub : app.get_subcommands({}))
        names.push_back(sub->get_name());
    return names;
}

// Every long and short name of the command's options ("--json", "-o").
std::vector<std::string> OptionNames(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        // The parser stores names without their dashes. They are put back here so that the result
        // can be compared directly with a word from argv and shown to the user as it would be
        // typed.
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

// An empty command gives the hint for the whole program, "run 'pelmora-cli --help'"; "read" gives
// "run 'pelmora-cli read --help'". The text ends with a newline, so callers put it last.
std::string SeeHelp(const std::string& command)
{
    return "pelmora-cli: run 'pelmora-cli" + (command.empty() ? "" : " " + command) + " --help' for more.\n";
}

}  // namespace

std::string BackupFolderIn(const std::string& stateFolder)
{
    return stateFolder.empty() ? stateFolder : stateFolder + "/backups";
}

std::string DefaultBackupFolder(const char* xdgStateHome, const char* home)
{
    return BackupFolderIn(StateFolderFor(xdgStateHome, home));
}

// The separators of this system's paths: Windows takes '\\' as well.
constexpr std::string_view kFolderSeparators = std::filesystem::path::preferred_separator == '/' ? "/" : "/\\";

std::string CliSettingsPath(const std::string& executablePath)
{
    const auto slash = executablePath.find_last_of(kFolderSeparators);
    const std::string folder = slash == std::string::npos ? "." : executablePath.substr(0, slash);
    return SettingsPathFor(folder + "/pelmora");
}

std::string DefaultConfigHome(const char* xdgConfigHome, const char* home)
{
    if (IsUsableFolder(xdgConfigHome))
        return xdgConfigHome;
    return IsUsableFolder(home) ? std::string(home) + "/.config" : std::string();
}

// Returns the path together with the name of what asked for it. A file the user named is returned
// without a look at the disk, so that a missing one can be reported by whoever opens it and not
// silently replaced by the next candidate. The files that are merely looked for carry an empty
// name and are returned when they exist.
SettingsChoice ChooseSettingsFile(const CliEnvironment& env)
{
    if (env.settingsOption)
        return {*env.settingsOption, "--settings"};
    // An empty PELMORA_SETTINGS counts as not set, unlike --settings above, which wins as soon as
    // it was given.
    if (!env.settingsFromEnvironment.empty())
        return {env.settingsFromEnvironment, "PELMORA_SETTINGS"};
    // With an error_code, exists reports a failure, such as a folder that may not be searched, as
    // false and does not throw. Such a candidate is passed over like a missing one.
    std::error_code error;
    if (!env.configHome.empty()) {
        const std::string user = env.configHome + "/pelmora/pelmora.ini";
        if (std::filesystem::exists(user, error))
            return {user, ""};
    }
    if (!env.settingsPath.empty() && std::filesystem::exists(env.settingsPath, error))
        return {env.settingsPath, ""};
    // No file at all is a valid outcome, not an error: both parts are empty and the caller goes on
    // with the built-in defaults.
    return {};
}

namespace {

// How a command ended beyond its code: whether stdout already said it
// failed, and whether the command compares (diff, verify), whose trouble is 2.
struct Outcome {
    // Taken from the CliFailure that ended the command. RunCli reads it so as not to report the
    // same stdout failure a second time.
    bool stdoutFailed = false;
    bool comparing = false;
};

// What was wrong with a command line that names no command, or one that
// does not exist; nothing when the first word is a command or a top-level
// option. Said before the parser, whose own text would be "A subcommand is
// required" for all of these.
std::optional<std::string> FirstWordError(int argc, char** argv, const CLI::App& app)
{
    // Also covers an argc of 0, so argv[1] below is read only when it exists. The returned texts
    // carry no "pelmora-cli: " because the caller prints it, and each ends with the hint from
    // SeeHelp.
    if (argc < 2)
        return "a command is required\n" + SeeHelp("");
    const std::string word = argv[1];
    const std::vector<std::string> commands = CommandNames(app);
    // An empty first word has no first character to test, so it goes on to the command lookup and
    // is reported as the unknown command ''.
    if (!word.empty() && word[0] == '-') {
        const std::vector<std::string> options = OptionNames(app);
        // Passing here says only that the option exists. For "pelmora-cli -q" with nothing after
        // it, the missing command is still found by the parser, through require_subcommand.
        if (std::find(options.begin(), options.end(), word) != options.end())
            return std::nullopt;
        return "unknown option '" + word + "'" + DidYouMean(word, options) + "\n" + SeeHelp("");
    }
    if (std::find(commands.begin(), commands.end(), word) != commands.end())
        return std::nullopt;
    return "unknown command '" + word + "'" + DidYouMean(word, commands) + "\n" + SeeHelp("");
}

// The parser's words where it has its own way of saying things ("--type:
// At Most 1 required but received 2"); ours say what the user did.
std::string ParseErrorWords(const CLI::Error& e)
{
    const std::string what = e.what();
    const auto after = [&](std::string_view marker) -> std::optional<std::pair<std::string, std::string>> {
        const auto at = what.find(marker);
        if (at == std::string::npos)
            return std::nullopt;
        return std::pair(what.substr(0, at), what.substr(at + marker.size()));
    };
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        if (const auto many = after(": At Most 1 required but received "))
            return many->first + (many->second == "2" ? " given twice" : " given " + many->second + " times");
        if (const auto missing = after(": 1 required "))
            return missing->first + " needs a value";
    }
    return what;
}

// The text for a parse error inside a command: an option that does not
// exist is named, with the nearest one the command has.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& e)
{
    const auto chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? &app : chosen.front();
    const std::string name = chosen.empty() ? "" : command->get_name();
    const std::string lead = "pelmora-cli: " + (name.empty() ? "" : name + ": ");
    // A misspelled option is the cause of what follows from it ("--output
    // is required" after "--outptu"), so it is named first, whatever the
    // parser stopped at.
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    std::string text;
    // The command hands what it does not know to the program's own options
    // (-q, -v, --settings may follow it), so the strays may be left there.
    std::vector<std::string> strays = command->remaining();
    if (strays.empty() && command != &app)
        strays = app.remaining();
    for (const std::string& extra : strays) {
        if (extra.size() > 1 && extra[0] == '-')
            text += lead + "unknown option '" + extra + "'" + DidYouMean(extra, OptionNames(*command)) + "\n";
        else if (extras)
            text += lead + "unexpected argument '" + extra + "'\n";
    }
    if (text.empty() || !extras)
        text += lead + ParseErrorWords(e) + "\n";
    return text + SeeHelp(name);
}

// A command on the parser, with the run its options are bound to.
struct BoundCommand {
    CLI::App* parsed = nullptr;
    CommandRun run;
    bool comparing = false;
};

// pelmora-cli help [COMMAND]: the same text as --help, on stdout.
int RunHelp(int argc, char** argv, CLI::App& app, CliEnvironment& env)
{
    // argv holds the program, the word "help" and perhaps a command, so 2 and 3 are the counts
    // accepted.
    if (argc > 3) {
        env.err << "pelmora-cli: help takes one command at most\n" << SeeHelp("");
        return kExitUsage;
    }
    if (argc == 2) {
        env.out << app.help();
        return kExitOk;
    }
    std::string word = argv[2];
    const std::vector<std::string> commands = CommandNames(app);
    // "help --help" and "help -h" show the help of the help command itself, instead of an error
    // about an unknown command.
    if (word == "--help" || word == "-h")
        word = "help";
    // This check must come before get_subcommand below, which throws for a name it does not know.
    if (std::find(commands.begin(), commands.end(), word) == commands.end()) {
        env.err << "pelmora-cli: unknown command '" << word << "'" << DidYouMean(word, commands) << '\n'
                << SeeHelp("");
        return kExitUsage;
    }
    // Passing the program's name makes the usage line start with "pelmora-cli read" and not with
    // "read" alone, as it does for "pelmora-cli read --help".
    env.out << app.get_subcommand(word)->help(app.get_name());
    return kExitOk;
}

int RunCommandLine(int argc, char** argv, CliEnvironment& env, Outcome& outcome)
{
    CLI::App app(kDescription, "pelmora-cli");
    app.set_version_flag("-V,--version", kVersion);
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        std::string text = "pelmora-cli: " + ParseErrorWords(e) + "\n";
        const auto chosen = failed->get_subcommands();
        const std::string name = chosen.empty() ? "" : " " + chosen.front()->get_name();
        return text + "pelmora-cli: run 'pelmora-cli" + name + " --help' for more.\n";
    });

    // Global options, taken before or after the command: set before the
    // subcommands, which inherit fallthrough.
    app.fallthrough();
    std::string settingsFile;
    CLI::Option* settingsOption =
        app.add_option("--settings", settingsFile, "read the device IDs and the EEPROM type from FILE (see DEFAULTS)")
            ->type_name("FILE");
    bool quiet = false, verbose = false;
    app.add_flag("-q,--quiet", quiet, "no progress or informational lines on stderr; errors still show");
    app.add_flag("-v,--verbose", verbose, "say on stderr what is done: the settings file read, the chip opened, each step");

    std::vector<BoundCommand> commands;
    for (const CommandDescriptor& descriptor : CommandTable()) {
        CLI::App* parsed = app.add_subcommand(descriptor.name, descriptor.summary);
        commands.push_back({parsed, descriptor.bind(*parsed), descriptor.comparing});
    }

    // Set last: a subcommand would take it over as its own footer.
    app.footer(Footer());

    if (argc >= 2 && std::string(argv[1]) == "help")
        return RunHelp(argc, argv, app, env);
    if (const auto error = FirstWordError(argc, argv, app)) {
        env.err << "pelmora-cli: " << *error;
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, env.out, env.err) == 0 ? kExitOk : kExitUsage;
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, env.out, env.err) == 0 ? kExitOk : kExitUsage;
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, env.out, env.err) == 0 ? kExitOk : kExitUsage;
    } catch (const CLI::ParseError& e) {
        env.err << ParseErrorText(app, e);
        return kExitUsage;
    }

    if (quiet && verbose) {
        env.err << "pelmora-cli: --quiet and --verbose: choose one\n";
        return kExitUsage;
    }
    if (settingsOption->count() > 0)
        env.settingsOption = settingsFile;
    env.verbosity = quiet     ? CliEnvironment::Verbosity::Quiet
                    : verbose ? CliEnvironment::Verbosity::Verbose
                              : CliEnvironment::Verbosity::Normal;
    const auto chosen = std::find_if(commands.begin(), commands.end(),
                                     [&](const BoundCommand& command) { return app.got_subcommand(command.parsed); });
    if (chosen == commands.end())
        return kExitUsage;
    outcome.comparing = chosen->comparing;
    try {
        return chosen->run(env);
    } catch (const CliFailure& failure) {
        env.err << ErrorLines(failure.text);
        outcome.stdoutFailed = failure.stdoutFailed;
        // A comparison that could not be made is trouble, not a difference.
        return outcome.comparing && failure.code == kExitFailed ? kExitTrouble : failure.code;
    }
}

}  // namespace

// Runs the command line and then settles stdout, in that order, because the exit status can be
// trusted only once the output is known to have arrived. The exit code is returned to the caller,
// and errors are written to env.err.
int RunCli(int argc, char** argv, CliEnvironment& env)
{
    // Declared outside the try block so that what RunCommandLine recorded in it is still there
    // after an exception.
    Outcome outcome;
    int code = kExitFailed;
    // Nothing may end the program with an exception: by then a file may be
    // written or a chip changed, and the exit status must say so.
    try {
        code = RunCommandLine(argc, argv, env, outcome);
    } catch (const std::exception& e) {
        env.err << "pelmora-cli: internal error: " << e.what() << '\n';
        // The same translation as for a CliFailure: an exception out of verify or diff must not
        // look like the answer "they differ".
        code = outcome.comparing ? kExitTrouble : kExitFailed;
    } catch (...) {
        // Catches what does not derive from std::exception, which has no text to show.
        env.err << "pelmora-cli: internal error\n";
        code = outcome.comparing ? kExitTrouble : kExitFailed;
    }
    // Reached by every way out of RunCommandLine, help and usage errors included. When the command
    // has already reported that stdout failed, nothing is printed again and its code stands.
    if (const auto failure = FinishStdout(env.out); failure && !outcome.stdoutFailed) {
        // When stdout fails at the end, a read that returned kExitOk becomes kExitFailed, and a
        // diff becomes kExitTrouble whether it had found a difference or not. A command that had
        // already failed keeps its own code, so a usage error is still seen as one.
        env.err << "pelmora-cli: " << *failure << '\n';
        // A verdict that did not reach stdout is no verdict.
        if (code == kExitOk || outcome.comparing)
            code = outcome.comparing ? kExitTrouble : kExitFailed;
    }
    return code;
}

}  // namespace pelmora::cli
