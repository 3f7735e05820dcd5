// SPDX-License-Identifier: MIT
#include "cli/run_cli.h"

#include <CLI/CLI.hpp>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "cli/cli_io.h"
#include "cli/commands.h"
#include "cli/completion.h"
#include "config/suggest.h"
#include "common/settings_file.h"
#include "git_commit.h"

namespace pelmora::cli {

using config::DidYouMean;

namespace {

constexpr const char* kVersion = "pelmora-cli " PELMORA_VERSION " (commit " PELMORA_GIT_COMMIT ")";

constexpr const char* kDescription =
    "pelmora-cli reads, writes and checks the start-up EEPROM (24C02 to 24C16) of the USB audio\n"
    "controller chip through its HID interface, and turns EEPROM images into TOML configs and back.\n";

constexpr const char* kFooter =
    "FILES\n"
    "  An image is a .bin file (the bytes), a .hex file (one byte per line) or a config (see\n"
    "  decode): TOML (.toml) or JSON (.json); the extension tells which, else --format\n"
    "  bin|hex|toml|json, else the content (a config in JSON starts with '{').\n"
    "  Intel HEX (.ihx, .ihex, or a .hex whose first line starts with ':'; --format ihex) is\n"
    "  read and written too; bytes no record covers are 0xFF.\n"
    "  '-' stands for stdin or stdout. An input is read once, at most 16 MiB: a file, a FIFO or a\n"
    "  pipe; a directory, a device or a terminal is refused. An output's extension (.bin, .hex,\n"
    "  .toml, .json: the config as JSON) says its format; another is a usage error, and a name\n"
    "  without one (/dev/null, a FIFO) takes the subcommand's own form.\n"
    "  The program's own files:\n"
    "    ~/.config/pelmora/pelmora.ini         the user's settings (see DEFAULTS)\n"
    "    ~/.local/state/pelmora/backups/       what write found in the EEPROM before writing\n"
    "    ~/.local/state/pelmora/production.db  the record burn keeps and log shows\n"
    "\n"
    "DEFAULTS\n"
    "  The device IDs and the EEPROM type come from the first settings file of:\n"
    "    1. --settings FILE\n"
    "    2. the file the environment variable PELMORA_SETTINGS names\n"
    "    3. $XDG_CONFIG_HOME/pelmora/pelmora.ini (~/.config/pelmora/pelmora.ini without it)\n"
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
    "  PELMORA_SETTINGS  the settings file to read when --settings is not given (see DEFAULTS)\n"
    "  XDG_CONFIG_HOME   the folder of the user's pelmora/pelmora.ini (default: ~/.config)\n"
    "  XDG_STATE_HOME    the folder of write's backups, pelmora/backups/, and of burn's and log's\n"
    "                    production record, pelmora/production.db (default: ~/.local/state)\n"
    "  HOME              the home folder the two defaults above start from\n"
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

struct Optional {
    CLI::Option* option = nullptr;
    std::string value;
    std::optional<std::string> Get() const
    {
        return option != nullptr && option->count() > 0 ? std::optional(value) : std::nullopt;
    }
};

void AddType(CLI::App* sub, Optional& type, const char* what)
{
    type.option = sub->add_option("--type", type.value, what)->type_name("TYPE");
}

void AddFormat(CLI::App* sub, Optional& format, const char* what)
{
    format.option = sub->add_option("--format", format.value, what)->type_name("bin|hex|ihex|toml|json");
}

void AddChip(CLI::App* sub, Optional& device, Optional& path, const char* idsFrom)
{
    device.option = sub->add_option("--device", device.value,
                                    std::string("the chip's USB IDs in hex (default: ") + idsFrom + ")")
                        ->type_name("VID:PID");
    path.option = sub->add_option("--path", path.value, "the chip's hidraw node, whatever its IDs")
                      ->type_name("/dev/hidrawN")
                      ->excludes(device.option);
}

std::vector<std::string> CommandNames(const CLI::App& app)
{
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({}))
        names.push_back(sub->get_name());
    return names;
}

// Every long and short name of the command's options ("--json", "-o").
std::vector<std::string> OptionNames(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

std::string SeeHelp(const std::string& command)
{
    return "pelmora-cli: run 'pelmora-cli" + (command.empty() ? "" : " " + command) + " --help' for more.\n";
}

}  // namespace

std::string DefaultBackupFolder(const char* xdgStateHome, const char* home)
{
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/pelmora/backups";
    if (home == nullptr || home[0] == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/' ? user->pw_dir : nullptr;
    }
    return home != nullptr ? std::string(home) + "/.local/state/pelmora/backups" : std::string();
}

std::string CliSettingsPath(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executablePath.substr(0, slash);
    return SettingsPathFor(folder + "/pelmora");
}

std::string DefaultConfigHome(const char* xdgConfigHome, const char* home)
{
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return xdgConfigHome;
    return home != nullptr && home[0] == '/' ? std::string(home) + "/.config" : std::string();
}

SettingsChoice ChooseSettingsFile(const CliEnvironment& env)
{
    if (env.settingsOption)
        return {*env.settingsOption, "--settings"};
    if (!env.settingsFromEnvironment.empty())
        return {env.settingsFromEnvironment, "PELMORA_SETTINGS"};
    std::error_code error;
    if (!env.configHome.empty()) {
        const std::string user = env.configHome + "/pelmora/pelmora.ini";
        if (std::filesystem::exists(user, error))
            return {user, ""};
    }
    if (!env.settingsPath.empty() && std::filesystem::exists(env.settingsPath, error))
        return {env.settingsPath, ""};
    return {};
}

namespace {

// How a command ended beyond its code: whether stdout already said it
// failed, and whether the command compares (diff, verify), whose trouble is 2.
struct Outcome {
    bool stdoutFailed = false;
    bool comparing = false;
};

// What was wrong with a command line that names no command, or one that
// does not exist; nothing when the first word is a command or a top-level
// option. Said before the parser, whose own text would be "A subcommand is
// required" for all of these.
std::optional<std::string> FirstWordError(int argc, char** argv, const CLI::App& app)
{
    if (argc < 2)
        return "a command is required\n" + SeeHelp("");
    const std::string word = argv[1];
    const std::vector<std::string> commands = CommandNames(app);
    if (!word.empty() && word[0] == '-') {
        const std::vector<std::string> options = OptionNames(app);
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

// pelmora-cli help [COMMAND]: the same text as --help, on stdout.
int RunHelp(int argc, char** argv, CLI::App& app, CliEnvironment& env)
{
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
    if (word == "--help" || word == "-h")
        word = "help";
    if (std::find(commands.begin(), commands.end(), word) == commands.end()) {
        env.err << "pelmora-cli: unknown command '" << word << "'" << DidYouMean(word, commands) << '\n'
                << SeeHelp("");
        return kExitUsage;
    }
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

    const char* json = "print the result as JSON on stdout";

    ListOptions list;
    Optional listDevice;
    CLI::App* listCmd = app.add_subcommand(
        "list", "List the attached chips and whether you may open them");
    listDevice.option = listCmd->add_option("--device", listDevice.value,
                                            "the USB IDs to look for in hex (default: the settings file's read and "
                                            "write IDs)")
                            ->type_name("VID:PID");
    listCmd->add_flag("--all", list.all, "every HID interface, whatever its IDs")->excludes(listDevice.option);
    listCmd->add_flag("--json", list.json, json);
    listCmd->footer("Exit status 1 when no interface is found. An interface you may not open says why and how to "
                    "get access.");

    ReadOptions read;
    Optional readDevice, readPath, readType, readFormat;
    CLI::App* readCmd = app.add_subcommand("read", "Read the EEPROM into a .bin, .hex or config file");
    readCmd->add_option("-o,--output", read.output, "the file to write ('-': stdout)")->required()->type_name("FILE");
    AddChip(readCmd, readDevice, readPath, "the settings file's read IDs");
    AddType(readCmd, readType, "the EEPROM: 24C02, 24C04, 24C08 or 24C16 (default: the settings file's)");
    AddFormat(readCmd, readFormat, "the output's format (default: by its extension, else bin)");
    readCmd->add_flag("--json", read.json, json);

    WriteOptions write;
    Optional writeDevice, writePath, writeType, writeFormat, writeBackup;
    CLI::App* writeCmd = app.add_subcommand(
        "write", "Write a file into the EEPROM (after a backup) and read it back");
    writeCmd->add_option("FILE", write.file, "the image to write ('-': stdin)")->required()->type_name("");
    AddChip(writeCmd, writeDevice, writePath, "the settings file's write IDs");
    AddType(writeCmd, writeType,
            "the EEPROM (default: the file's: its config or its length, else the settings file's)");
    AddFormat(writeCmd, writeFormat, "the file's format (default: by its extension or content)");
    writeBackup.option =
        writeCmd->add_option("--backup", writeBackup.value, "save what the EEPROM held to FILE before writing")
            ->type_name("FILE");
    writeCmd->add_flag("--no-backup", write.noBackup, "write without saving what the EEPROM held")
        ->excludes(writeBackup.option);
    writeCmd->add_flag("--convert-format", write.convertFormat,
                       "give an image without the chip's format mark (bytes 0-1: c7 6x) the mark before "
                       "writing; without it such an image is refused");
    writeCmd->add_flag("--full", write.full, "write every word, not only those that differ from the backup");
    writeCmd->add_option("--verify", write.verify,
                         "the read-back after the write: all (default) or changed (only the words written)")
        ->type_name("all|changed");
    writeCmd->add_flag("--json", write.json, json);
    writeCmd->footer("Before writing, the EEPROM's contents are saved under $XDG_STATE_HOME/pelmora/backups/\n"
                     "(~/.local/state/pelmora/backups/ without it), named by the time and the serial number\n"
                     "they carry; a name already taken gets -2, -3... A folder another user owns or may write\n"
                     "into is refused, and without a backup nothing is written; a failed write leaves the\n"
                     "backup in place and names it. A .bin or .hex of no EEPROM's size is refused unless\n"
                     "--type names a type it has the bytes of. The chip is opened once for the backup, the\n"
                     "write and the read-back.\n"
                     "Only the words (byte pairs) that differ from the backup are written; --full, or\n"
                     "--no-backup (nothing to compare with), writes every word. The read-back then compares\n"
                     "the whole EEPROM with the file, which also catches a chip changed since the backup;\n"
                     "--verify=changed reads back only the words written: quicker, blind to the rest.");

    VerifyOptions verify;
    Optional verifyDevice, verifyPath, verifyType, verifyFormat;
    CLI::App* verifyCmd =
        app.add_subcommand("verify", "Compare the EEPROM with a file, field by field");
    verifyCmd->add_option("FILE", verify.file, "the expected image ('-': stdin)")->required()->type_name("");
    AddChip(verifyCmd, verifyDevice, verifyPath, "the settings file's read IDs");
    AddType(verifyCmd, verifyType, "the EEPROM (default: the file's, else the settings file's)");
    AddFormat(verifyCmd, verifyFormat, "the file's format (default: by its extension or content)");
    verifyCmd->add_flag("--json", verify.json, json);
    verifyCmd->footer("Exit status, as cmp(1): 0 when the EEPROM matches the file, 1 when they differ, 2 when they\n"
                      "could not be compared (a missing or broken file, a bad config, no chip) or for a usage error.");

    DumpOptions dump;
    Optional dumpType, dumpFormat;
    CLI::App* dumpCmd = app.add_subcommand("dump", "Print an image as the window's hexadecimal dump");
    dumpCmd->add_option("FILE", dump.file, "the image ('-': stdin)")->required()->type_name("");
    AddType(dumpCmd, dumpType, "the EEPROM (default: the file's length or config)");
    AddFormat(dumpCmd, dumpFormat, "the file's format (default: by its extension or content)");
    dumpCmd->add_flag("--json", dump.json, json);

    DecodeOptions decode;
    Optional decodeType, decodeFormat;
    CLI::App* decodeCmd =
        app.add_subcommand("decode", "Turn an image into a TOML config that names every field");
    decodeCmd->add_option("FILE", decode.file, "the image ('-': stdin)")->required()->type_name("");
    decodeCmd->add_option("-o,--output", decode.output, "where the config goes (default: stdout)")
        ->type_name("FILE");
    AddType(decodeCmd, decodeType, "the EEPROM (default: from the file's size: 256, 512, 1024 or 2048 bytes)");
    AddFormat(decodeCmd, decodeFormat, "the file's format (default: by its extension or content)");
    decodeCmd->add_flag("--json", decode.json, "the config as JSON instead of TOML");
    decodeCmd->footer("The config has sections header, three_d, [[i2c_bank]], agc_ir, agc, [[eq_bank]] and raw\n"
                      "(the bytes no field covers); encode turns it back into the same bytes.\n"
                      "docs/config-format.md describes every field.");

    EncodeOptions encode;
    Optional encodeType, encodeFormat;
    CLI::App* encodeCmd = app.add_subcommand("encode", "Turn a TOML or JSON config into an image");
    encodeCmd->add_option("CONFIG", encode.config, "the config ('-': stdin)")->required()->type_name("");
    encodeCmd->add_option("-o,--output", encode.output, "the image to write ('-': stdout)")
        ->required()
        ->type_name("FILE");
    AddType(encodeCmd, encodeType, "the EEPROM (default: the config's eeprom)");
    AddFormat(encodeCmd, encodeFormat, "the output's format (default: by its extension, else bin)");
    encodeCmd->add_flag("--json", encode.json, json);
    encodeCmd->footer("A field the config leaves out keeps its default; a malformed config is refused with the\n"
                      "line and the field at fault, and nothing is written. CONFIG is JSON when its name ends\n"
                      "in .json, or when its name names no format and its text starts with '{'.");

    ConvertOptions convert;
    Optional convertType, convertFrom, convertTo;
    CLI::App* convertCmd =
        app.add_subcommand("convert", "Turn an image of one format into another: .bin, .hex, .ihx, .toml, .json");
    convertCmd->add_option("IN", convert.input, "the image to read ('-': stdin)")->required()->type_name("");
    convertCmd->add_option("OUT", convert.output, "the image to write ('-': stdout)")->required()->type_name("");
    AddType(convertCmd, convertType,
            "the EEPROM, where IN does not say it (default: a config's eeprom, else IN's length)");
    convertFrom.option = convertCmd->add_option("--from", convertFrom.value, "IN's format (default: by its "
                                                "extension or content)")
                             ->type_name("bin|hex|ihex|toml|json");
    convertTo.option = convertCmd->add_option("--to", convertTo.value, "OUT's format (default: by its extension, "
                                              "else bin)")
                           ->type_name("bin|hex|ihex|toml|json");
    convertCmd->add_flag("--json", convert.json, json);
    convertCmd->footer("Every byte of the EEPROM's size goes across: convert back and the image is the same.\n"
                       "OUT may not be IN, by name or by link; OUT is replaced only by a complete file.");

    SetOptions set;
    Optional setOutput, setType, setFormat;
    CLI::App* setCmd =
        app.add_subcommand("set", "Change named fields of an image as the window's pages do");
    setCmd->add_option("FILE", set.file, "the image to change ('-': stdin)")->required()->type_name("");
    setCmd->add_option("FIELD=VALUE", set.assignments, "fields and values, e.g. header.UsbPid=0x1234")
        ->required()
        ->type_name("");
    setOutput.option = setCmd->add_option("-o,--output", setOutput.value,
                                          "where the changed image goes (default: FILE itself; stdout for stdin)")
                           ->type_name("OUT");
    AddType(setCmd, setType, "the EEPROM (default: the file's length or config)");
    AddFormat(setCmd, setFormat, "the output's format (default: by its extension, else the input's)");
    setCmd->add_flag("--json", set.json, json);
    setCmd->footer(
        "FIELD is SECTION.NAME as in a config: header.ProductString, three_d.LeftAlpha,\n"
        "i2c_bank[0].InitRegAddr[3], agc_ir.IrKeyCodes[2], agc.AgcMax, eq_bank[1].Gain[0].\n"
        "VALUE: a number (decimal, or hex as 0x1a), true or false, hex digits for SerialNumber and\n"
        "UserDefineInfo, text for the strings. An unknown field, a value out of the page's range or a\n"
        "field no page edits is a usage error; a bank the image lacks fails. Nothing is written then.");

    DiffOptions diff;
    Optional diffDevice, diffPath, diffType, diffFormat, diffB;
    CLI::App* diffCmd = app.add_subcommand(
        "diff", "List the fields in which two images, or an image and the chip, differ");
    diffCmd->add_option("A", diff.a, "the first image or config ('-': stdin)")->required()->type_name("");
    diffB.option = diffCmd->add_option("B", diffB.value, "the second image or config")->type_name("");
    diffDevice.option = diffCmd->add_option("--device", diffDevice.value,
                                            "compare A with the chip (IDs in hex; default: the settings file's "
                                            "read IDs)")
                            ->expected(0, 1)
                            ->type_name("[VID:PID]");
    diffPath.option = diffCmd->add_option("--path", diffPath.value, "compare A with the chip at this hidraw node")
                          ->type_name("/dev/hidrawN")
                          ->excludes(diffDevice.option);
    AddType(diffCmd, diffType, "the EEPROM of both (default: each file's)");
    AddFormat(diffCmd, diffFormat, "the files' format (default: by extension or content)");
    diffCmd->add_flag("--json", diff.json, json);
    diffCmd->footer("Exit status, as cmp(1): 0 when they are equal, 1 when they differ, 2 when they could not be\n"
                    "compared (a missing or broken file, a bad config, no chip) or for a usage error.");

    BurnOptions burn;
    Optional burnDevice, burnType, burnFormat, burnStart, burnStep;
    CLI::App* burnCmd = app.add_subcommand(
        "burn", "Burn an image into every attached chip at once, each with the next serial number");
    burnCmd->add_option("FILE", burn.file, "the image to burn, .bin or .hex ('-': stdin)")->required()->type_name("");
    burnDevice.option = burnCmd->add_option("--device", burnDevice.value,
                                            "burn every chip with these USB IDs in hex (default: the settings "
                                            "file's write IDs)")
                            ->type_name("VID:PID");
    burnCmd->add_option("--path", burn.paths, "burn only the chip at this hidraw node; may be repeated")
        ->type_name("/dev/hidrawN")
        ->excludes(burnDevice.option);
    AddType(burnCmd, burnType, "the EEPROM (default: the file's length, else the settings file's)");
    AddFormat(burnCmd, burnFormat, "the file's format (default: by its extension or content)");
    burnStart.option = burnCmd->add_option("--serial-start", burnStart.value,
                                           "give each chip the next serial number of the series starting here (up "
                                           "to 12 hex digits, as the Generic page shows it)")
                           ->type_name("HEX");
    burnStep.option = burnCmd->add_option("--serial-step", burnStep.value,
                                          "the distance between two serial numbers (default 1)")
                          ->type_name("N")
                          ->needs(burnStart.option);
    CLI::Option* watchFlag = burnCmd->add_flag(
        "--watch", burn.watch,
        "burn only the chips plugged in from now on, each once (those attached already are left as they are); "
        "Ctrl+C stops after the burns under way");
    burnCmd->add_flag("--again", burn.again,
                      "burn the --path chips even when they carry an OK serial of the record: each gets a new "
                      "serial, recorded as replacing the old one")
        ->excludes(watchFlag);
    burnCmd->add_flag("--differential", burn.differential,
                      "read each chip whole first and write only the words that differ from the image (its "
                      "serial included), then read every byte back");
    CLI::Option* burnDb = burnCmd->add_option("--db", burn.db,
                        "the production record: an SQLite file or a postgresql:// URI without a password (default: "
                        "$XDG_STATE_HOME/pelmora/production.db)")
        ->type_name("FILE|URI");
    burnCmd->add_option("--db-file", burn.dbFile,
                        "read the record's file or URI from FILE (one line; with a password only you may "
                        "read it)")
        ->type_name("FILE")
        ->excludes(burnDb);
    burnCmd->add_flag("--json", burn.json, "one JSON line per event on stdout instead of lines for people");
    burnCmd->footer(
        "Every chip is written on a thread of its own and read back. Its serial number is reserved in\n"
        "the record before the chip is written and never handed out again, even when the burn fails\n"
        "(the serial is spoiled then). Without --serial-start each chip keeps the image's serial.\n"
        "An image without the chip's format mark (c7 6x) is refused before any chip is touched.\n"
        "Each chip is read first: one that carries an OK serial of the record is left as it is\n"
        "(\"already burned: serial ...\"); --again with --path burns it again. A chip is burned under\n"
        "a lock of its node, so a second burner on this machine leaves it alone and names the\n"
        "process that holds it.\n"
        "--differential reads the whole EEPROM first instead of its first block and writes only the\n"
        "words that differ (a reworked board holding this image under another serial gets only its\n"
        "serial's words); the read-back still covers every byte, and the record keeps the count of\n"
        "words written (words_written; empty for a whole write).\n"
        "A line per chip as it progresses on a terminal (stderr); its result on stdout.\n"
        "A result the record cannot take waits in a journal ($XDG_STATE_HOME/pelmora/journal) and is\n"
        "written when the record answers again (at the next step, or the next burn's start).\n"
        "Exit status 0 when every chip was burned, verified and recorded or found burned already;\n"
        "1 otherwise, also while results still wait in the journal.\n"
        "Never put a password in --db: every user of the machine can read a command line. libpq\n"
        "finds it in ~/.pgpass (or PGPASSFILE) or a PGSERVICE entry; or give the URI in --db-file.\n"
        "docs/production-line.md describes the record.");

    LogOptions log;
    Optional logSerial, logResult, logFrom, logUntil;
    CLI::App* logCmd = app.add_subcommand("log", "Show or export the production record of the burns");
    logSerial.option = logCmd->add_option("--serial", logSerial.value, "only the burn of this serial number")
                           ->type_name("HEX");
    logResult.option = logCmd->add_option("--result", logResult.value, "only the burns with this result")
                           ->type_name("ok|failed|reserved");
    logFrom.option =
        logCmd->add_option("--from", logFrom.value, "only the burns begun at this UTC time or later")->type_name("TIME");
    logUntil.option =
        logCmd->add_option("--until", logUntil.value, "only the burns begun before this UTC time")->type_name("TIME");
    CLI::Option* logDb = logCmd->add_option("--db", log.db,
                       "the production record: an SQLite file or a postgresql:// URI without a password (default: "
                       "$XDG_STATE_HOME/pelmora/production.db)")
        ->type_name("FILE|URI");
    logCmd->add_option("--db-file", log.dbFile,
                        "read the record's file or URI from FILE (one line; with a password only you may "
                        "read it)")
        ->type_name("FILE")
        ->excludes(logDb);
    CLI::Option* logCsv = logCmd->add_flag("--csv", log.csv, "every column as CSV (RFC 4180) with a header line");
    logCmd->add_flag("--json", log.json, "every column as one JSON object per line")->excludes(logCsv);
    logCmd->footer("TIME is UTC: 2024-05-01, 2024-05-01T10:30, 2024-05-01 10:30:15, or with .mmm and a Z.\n"
                   "A failed burn's serial is spoiled: it is never handed out again.");

    FieldsOptions fields;
    Optional fieldsPattern;
    CLI::App* fieldsCmd = app.add_subcommand("fields", "List the fields of a config: place, size, range and meaning");
    fieldsPattern.option =
        fieldsCmd->add_option("PATTERN", fieldsPattern.value,
                              "only the fields whose name holds this text, or matches this glob (any case)")
            ->type_name("");
    fieldsCmd->add_flag("--json", fields.json, json);
    fieldsCmd->footer("A field of i2c_bank[k] or eq_bank[j] is the same in every bank. The place counts bytes from\n"
                      "the start of the field's block; bits count from 0, the least significant.");

    DescribeOptions describe;
    CLI::App* describeCmd = app.add_subcommand("describe", "Show one field: its place, size, range and meaning");
    describeCmd->add_option("FIELD", describe.field, "the field, e.g. header.UsbPid or eq_bank.Gain[2]")
        ->required()
        ->type_name("");
    describeCmd->add_flag("--json", describe.json, json);

    // Listed with the others; RunHelp answers it before the parser runs.
    std::string helpTopic;
    CLI::App* helpCmd = app.add_subcommand("help", "Show the program's help, or COMMAND's options");
    helpCmd->add_option("COMMAND", helpTopic, "the command to show the options of")->type_name("");

    // The build writes the installed completion scripts with it; listed, so
    // that a user without them can load one ('source <(pelmora-cli completion bash)').
    std::string completionShell;
    CLI::App* completionCmd = app.add_subcommand("completion", "Print the completion script of a shell");
    completionCmd->add_option("SHELL", completionShell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember(CompletionShells()));

    // Set last: a subcommand would take it over as its own footer.
    app.footer(kFooter);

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
    outcome.comparing = app.got_subcommand(verifyCmd) || app.got_subcommand(diffCmd);
    try {
        if (app.got_subcommand(completionCmd))
            return WriteCompletionScript(app, completionShell, env.out) ? kExitOk : kExitUsage;
        if (app.got_subcommand(fieldsCmd)) {
            fields.pattern = fieldsPattern.Get();
            return RunFields(env, fields);
        }
        if (app.got_subcommand(describeCmd))
            return RunDescribe(env, describe);
        if (app.got_subcommand(listCmd)) {
            list.device = listDevice.Get();
            return RunList(env, list);
        }
        if (app.got_subcommand(readCmd)) {
            read.chip = {readDevice.Get(), readPath.Get()};
            read.type = readType.Get();
            read.format = readFormat.Get();
            return RunRead(env, read);
        }
        if (app.got_subcommand(writeCmd)) {
            write.chip = {writeDevice.Get(), writePath.Get()};
            write.type = writeType.Get();
            write.format = writeFormat.Get();
            write.backup = writeBackup.Get();
            return RunWrite(env, write);
        }
        if (app.got_subcommand(verifyCmd)) {
            verify.chip = {verifyDevice.Get(), verifyPath.Get()};
            verify.type = verifyType.Get();
            verify.format = verifyFormat.Get();
            return RunVerify(env, verify);
        }
        if (app.got_subcommand(dumpCmd)) {
            dump.type = dumpType.Get();
            dump.format = dumpFormat.Get();
            return RunDump(env, dump);
        }
        if (app.got_subcommand(decodeCmd)) {
            decode.type = decodeType.Get();
            decode.format = decodeFormat.Get();
            return RunDecode(env, decode);
        }
        if (app.got_subcommand(encodeCmd)) {
            encode.type = encodeType.Get();
            encode.format = encodeFormat.Get();
            return RunEncode(env, encode);
        }
        if (app.got_subcommand(convertCmd)) {
            convert.type = convertType.Get();
            convert.from = convertFrom.Get();
            convert.to = convertTo.Get();
            return RunConvert(env, convert);
        }
        if (app.got_subcommand(setCmd)) {
            set.output = setOutput.Get();
            set.type = setType.Get();
            set.format = setFormat.Get();
            return RunSet(env, set);
        }
        if (app.got_subcommand(diffCmd)) {
            diff.b = diffB.Get();
            diff.againstDevice = diffDevice.option->count() > 0;
            diff.chip = {diffDevice.value.empty() ? std::nullopt : std::optional(diffDevice.value), diffPath.Get()};
            diff.type = diffType.Get();
            diff.format = diffFormat.Get();
            return RunDiff(env, diff);
        }
        if (app.got_subcommand(burnCmd)) {
            burn.device = burnDevice.Get();
            burn.type = burnType.Get();
            burn.format = burnFormat.Get();
            burn.serialStart = burnStart.Get();
            burn.serialStep = burnStep.Get();
            return RunBurn(env, burn);
        }
        if (app.got_subcommand(logCmd)) {
            log.serial = logSerial.Get();
            log.result = logResult.Get();
            log.from = logFrom.Get();
            log.until = logUntil.Get();
            return RunLog(env, log);
        }
    } catch (const CliFailure& failure) {
        env.err << ErrorLines(failure.text);
        outcome.stdoutFailed = failure.stdoutFailed;
        // A comparison that could not be made is trouble, not a difference.
        return outcome.comparing && failure.code == kExitFailed ? kExitTrouble : failure.code;
    }
    return kExitUsage;
}

}  // namespace

int RunCli(int argc, char** argv, CliEnvironment& env)
{
    Outcome outcome;
    int code = kExitFailed;
    // Nothing may end the program with an exception: by then a file may be
    // written or a chip changed, and the exit status must say so.
    try {
        code = RunCommandLine(argc, argv, env, outcome);
    } catch (const std::exception& e) {
        env.err << "pelmora-cli: internal error: " << e.what() << '\n';
        code = outcome.comparing ? kExitTrouble : kExitFailed;
    } catch (...) {
        env.err << "pelmora-cli: internal error\n";
        code = outcome.comparing ? kExitTrouble : kExitFailed;
    }
    if (const auto failure = FinishStdout(env.out); failure && !outcome.stdoutFailed) {
        env.err << "pelmora-cli: " << *failure << '\n';
        // A verdict that did not reach stdout is no verdict.
        if (code == kExitOk || outcome.comparing)
            code = outcome.comparing ? kExitTrouble : kExitFailed;
    }
    return code;
}

}  // namespace pelmora::cli
