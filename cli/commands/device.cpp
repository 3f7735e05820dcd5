// SPDX-License-Identifier: MIT
// The commands that reach a chip: list, read, write, verify.
#include <CLI/CLI.hpp>

#include "cli/command_descriptor.h"
#include "cli/common_options.h"

namespace pelmora::cli {

namespace {

// Declares the command lines of the commands that reach a chip and pairs each with the function
// that carries it out. The Add functions only bind options to the fields of an options struct; the
// values arrive when the parser runs. DeviceCommands hands them to the Command template, whose
// binder allocates the struct, calls the Add function and returns a run that keeps the struct
// alive. The order is therefore bind, parse, run: a run called before parsing would see only the
// struct's defaults.
void AddList(CLI::App& command, ListOptions& list)
{
    // The pointer is kept for the exclusion below. list.device stays empty when --device is
    // absent, so RunList can tell the default from given IDs.
    CLI::Option* device = command.add_option("--device", list.device,
                                             "the USB IDs to look for in hex (default: the settings file's read and "
                                             "write IDs)")
                              ->type_name("VID:PID");
    // The exclusion works both ways: --all with --device is refused while parsing, so RunList does
    // not get both from the command line.
    command.add_flag("--all", list.all, "every HID interface, whatever its IDs")->excludes(device);
    command.add_flag("--json", list.json, kJsonHelp);
    command.footer("Exit status 1 when no interface is found. An interface you may not open says why and how to "
                   "get access.");
}

void AddRead(CLI::App& command, ReadOptions& read)
{
    // Required, as ReadOptions has no default file name. With `-o chip.hex` alone, output is
    // "chip.hex" while type and format stay empty, which leaves both defaults to be settled after
    // parsing.
    command.add_option("-o,--output", read.output, "the file to write ('-': stdout)")->required()->type_name("FILE");
    AddChip(command, read.chip, "the settings file's read IDs");
    AddType(command, read.type, "the EEPROM: 24C02, 24C04, 24C08 or 24C16 (default: the settings file's)");
    AddFormat(command, read.format, "the output's format (default: by its extension, else bin)");
    command.add_flag("--json", read.json, kJsonHelp);
}

void AddWrite(CLI::App& command, WriteOptions& write)
{
    command.add_option("FILE", write.file, "the image to write ('-': stdin)")->required()->type_name("");
    AddChip(command, write.chip, "the settings file's write IDs");
    AddType(command, write.type,
            "the EEPROM (default: the file's: its config or its length, else the settings file's)");
    AddFormat(command, write.format, "the file's format (default: by its extension or content)");
    CLI::Option* backup =
        command.add_option("--backup", write.backup, "save what the EEPROM held to FILE before writing")
            ->type_name("FILE");
    // With neither option, backup is empty and noBackup is false, which stands for the automatic
    // backup the footer describes. Giving both is a parse error, so three cases are left for
    // RunWrite, not four.
    command.add_flag("--no-backup", write.noBackup, "write without saving what the EEPROM held")->excludes(backup);
    command.add_flag("--convert-format", write.convertFormat,
                     "give an image without the chip's format mark (bytes 0-1: c7 6x) the mark before "
                     "writing; without it such an image is refused");
    command.add_flag("--full", write.full, "write every word, not only those that differ from the backup");
    // Without this option write.verify keeps the "all" that WriteOptions starts with.
    command.add_option("--verify", write.verify,
                       "the read-back after the write: all (default) or changed (only the words written)")
        ->type_name("all|changed");
    command.add_flag("--json", write.json, kJsonHelp);
    command.footer("Before writing, the EEPROM's contents are saved under $XDG_STATE_HOME/pelmora/backups/\n"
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
}

void AddVerify(CLI::App& command, VerifyOptions& verify)
{
    command.add_option("FILE", verify.file, "the expected image ('-': stdin)")->required()->type_name("");
    AddChip(command, verify.chip, "the settings file's read IDs");
    AddType(command, verify.type, "the EEPROM (default: the file's, else the settings file's)");
    AddFormat(command, verify.format, "the file's format (default: by its extension or content)");
    command.add_flag("--json", verify.json, kJsonHelp);
    command.footer("Exit status, as cmp(1): 0 when the EEPROM matches the file, 1 when they differ, 2 when they\n"
                   "could not be compared (a missing or broken file, a bad config, no chip) or for a usage error.");
}

}  // namespace

std::vector<CommandDescriptor> DeviceCommands()
{
    // Only verify passes true for comparing: its status 1 already means that the contents differ,
    // so a comparison that could not be made has to end with 2.
    return {
        Command("list", "List the attached chips and whether you may open them", AddList, RunList),
        Command("read", "Read the EEPROM into a .bin, .hex or config file", AddRead, RunRead),
        Command("write", "Write a file into the EEPROM (after a backup) and read it back", AddWrite, RunWrite),
        Command("verify", "Compare the EEPROM with a file, field by field", AddVerify, RunVerify, true),
    };
}

}  // namespace pelmora::cli
