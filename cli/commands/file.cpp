// SPDX-License-Identifier: MIT
// The commands on files alone: dump, decode, encode, convert, set, diff.
#include <CLI/CLI.hpp>

#include "cli/command_descriptor.h"
#include "cli/common_options.h"

namespace pelmora::cli {

namespace {

// Declares the command lines of the commands that work on images and configs, and ties each to its
// run function. Most go through the Command template, which allocates the options struct, has an
// Add function bind the parser to its fields, and returns the run that reads them after parsing.
// diff does the same by hand in BindDiff, because it also has to ask the parser whether --device
// was present.
constexpr const char* kFormatByContent = "the file's format (default: by its extension or content)";

void AddDump(CLI::App& command, DumpOptions& dump)
{
    command.add_option("FILE", dump.file, "the image ('-': stdin)")->required()->type_name("");
    AddType(command, dump.type, "the EEPROM (default: the file's length or config)");
    AddFormat(command, dump.format, kFormatByContent);
    command.add_flag("--json", dump.json, kJsonHelp);
}

void AddDecode(CLI::App& command, DecodeOptions& decode)
{
    command.add_option("FILE", decode.file, "the image ('-': stdin)")->required()->type_name("");
    // Not required: when -o is absent, output keeps the "-" that DecodeOptions starts with, the
    // name SaveText takes as stdout.
    command.add_option("-o,--output", decode.output, "where the config goes (default: stdout)")->type_name("FILE");
    AddType(command, decode.type, "the EEPROM (default: from the file's size: 256, 512, 1024 or 2048 bytes)");
    AddFormat(command, decode.format, kFormatByContent);
    // The flag changes the result itself here, from TOML to JSON, hence its own help text in place
    // of kJsonHelp.
    command.add_flag("--json", decode.json, "the config as JSON instead of TOML");
    command.footer("The config has sections header, three_d, [[i2c_bank]], agc_ir, agc, [[eq_bank]] and raw\n"
                   "(the bytes no field covers); encode turns it back into the same bytes.\n"
                   "docs/config-format.md describes every field.");
}

void AddEncode(CLI::App& command, EncodeOptions& encode)
{
    command.add_option("CONFIG", encode.config, "the config ('-': stdin)")->required()->type_name("");
    command.add_option("-o,--output", encode.output, "the image to write ('-': stdout)")
        ->required()
        ->type_name("FILE");
    AddType(command, encode.type, "the EEPROM (default: the config's eeprom)");
    // --format is about the image written; the config's own format comes from its name or its
    // text, as the footer says.
    AddFormat(command, encode.format, "the output's format (default: by its extension, else bin)");
    command.add_flag("--json", encode.json, kJsonHelp);
    command.footer("A field the config leaves out keeps its default; a malformed config is refused with the\n"
                   "line and the field at fault, and nothing is written. CONFIG is JSON when its name ends\n"
                   "in .json, or when its name names no format and its text starts with '{'.");
}

void AddConvert(CLI::App& command, ConvertOptions& convert)
{
    // Positionals fill in the order they are added, so IN has to stay before OUT: `convert a.bin
    // b.toml` sets input to "a.bin" and output to "b.toml".
    command.add_option("IN", convert.input, "the image to read ('-': stdin)")->required()->type_name("");
    command.add_option("OUT", convert.output, "the image to write ('-': stdout)")->required()->type_name("");
    AddType(command, convert.type,
            "the EEPROM, where IN does not say it (default: a config's eeprom, else IN's length)");
    // Both ends have a format, so two options replace the usual --format. `--from hex` alone sets
    // from to "hex" and leaves to empty.
    command.add_option("--from", convert.from, "IN's format (default: by its extension or content)")
        ->type_name("bin|hex|ihex|toml|json");
    command.add_option("--to", convert.to, "OUT's format (default: by its extension, else bin)")
        ->type_name("bin|hex|ihex|toml|json");
    command.add_flag("--json", convert.json, kJsonHelp);
    command.footer("Every byte of the EEPROM's size goes across: convert back and the image is the same.\n"
                   "OUT may not be IN, by name or by link; OUT is replaced only by a complete file.");
}

void AddSet(CLI::App& command, SetOptions& set)
{
    command.add_option("FILE", set.file, "the image to change ('-': stdin)")->required()->type_name("");
    // Bound to a vector, this positional takes all the values that remain, so it has to come after
    // FILE: `set a.bin header.UsbPid=0x1234 agc.AgcMax=5` gives file "a.bin" and two assignments,
    // each still one unsplit text.
    command.add_option("FIELD=VALUE", set.assignments, "fields and values, e.g. header.UsbPid=0x1234")
        ->required()
        ->type_name("");
    // The default depends on FILE, which is unknown while options are declared, so an absent
    // output stays empty until the run.
    command.add_option("-o,--output", set.output, "where the changed image goes (default: FILE itself; stdout for stdin)")
        ->type_name("OUT");
    AddType(command, set.type, "the EEPROM (default: the file's length or config)");
    AddFormat(command, set.format, "the output's format (default: by its extension, else the input's)");
    command.add_flag("--json", set.json, kJsonHelp);
    command.footer(
        "FIELD is SECTION.NAME as in a config: header.ProductString, three_d.LeftAlpha,\n"
        "i2c_bank[0].InitRegAddr[3], agc_ir.IrKeyCodes[2], agc.AgcMax, eq_bank[1].Gain[0].\n"
        "VALUE: a number (decimal, or hex as 0x1a), true or false, hex digits for SerialNumber and\n"
        "UserDefineInfo, text for the strings. An unknown field, a value out of the page's range or a\n"
        "field no page edits is a usage error; a bank the image lacks fails. Nothing is written then.");
}

// --device may come without IDs (compare with the settings file's chip),
// so whether it was given is read from the parser, not from its value.
CommandRun BindDiff(CLI::App& command)
{
    // Shared, because the parser writes into both objects after this function has returned; the
    // lambda below keeps them alive.
    auto diff = std::make_shared<DiffOptions>();
    auto ids = std::make_shared<std::string>();
    command.add_option("A", diff->a, "the first image or config ('-': stdin)")->required()->type_name("");
    // Not required, since the second side of the comparison may be the chip.
    command.add_option("B", diff->b, "the second image or config")->type_name("");
    CLI::Option* device = command.add_option("--device", *ids,
                                             "compare A with the chip (IDs in hex; default: the settings file's "
                                             "read IDs)")
                              ->expected(0, 1)
                              ->type_name("[VID:PID]");
    command.add_option("--path", diff->chip.path, "compare A with the chip at this hidraw node")
        ->type_name("/dev/hidrawN")
        ->excludes(device);
    AddType(command, diff->type, "the EEPROM of both (default: each file's)");
    AddFormat(command, diff->format, "the files' format (default: by extension or content)");
    command.add_flag("--json", diff->json, kJsonHelp);
    command.footer("Exit status, as cmp(1): 0 when they are equal, 1 when they differ, 2 when they could not be\n"
                   "compared (a missing or broken file, a bad config, no chip) or for a usage error.");
    // The parser owns what `device` points to, so this run may be called only while `command`
    // exists, and only after parsing, when the count is known.
    return [diff, ids, device](CliEnvironment& env) {
        diff->againstDevice = device->count() > 0;
        // `--device` alone counts as given but leaves ids empty: againstDevice becomes true and
        // chip.device stays unset, which stands for the settings file's IDs. `--device 1234:abcd`
        // sets both.
        if (!ids->empty())
            diff->chip.device = *ids;
        return RunDiff(env, *diff);
    };
}

}  // namespace

std::vector<CommandDescriptor> FileCommands()
{
    // diff is filled in as a plain descriptor, since BindDiff already has the signature of `bind`.
    // Its true marks it as comparing, so that trouble ends with 2 and not with the 1 that means a
    // difference.
    return {
        Command("dump", "Print an image as the window's hexadecimal dump", AddDump, RunDump),
        Command("decode", "Turn an image into a TOML config that names every field", AddDecode, RunDecode),
        Command("encode", "Turn a TOML or JSON config into an image", AddEncode, RunEncode),
        Command("convert", "Turn an image of one format into another: .bin, .hex, .ihx, .toml, .json", AddConvert,
                RunConvert),
        Command("set", "Change named fields of an image as the window's pages do", AddSet, RunSet),
        {"diff", "List the fields in which two images, or an image and the chip, differ", true, BindDiff},
    };
}

}  // namespace pelmora::cli
