// SPDX-License-Identifier: MIT
// The production line's commands: burn, log.
#include <CLI/CLI.hpp>

#include "cli/command_descriptor.h"
#include "cli/common_options.h"

namespace pelmora::cli {

namespace {

// --db or --db-file, never both.
void AddRecord(CLI::App& command, std::string& db, std::optional<std::string>& dbFile)
{
    // Kept so that --db-file can name it in excludes(). CLI11 records an exclusion on both
    // options, so giving both is a usage error in whichever order they stand.
    CLI::Option* named = command.add_option("--db", db,
                                            "the production record: an SQLite file or a postgresql:// URI without a "
                                            "password (default: $XDG_STATE_HOME/pelmora/production.db)")
                             ->type_name("FILE|URI");
    command.add_option("--db-file", dbFile,
                       "read the record's file or URI from FILE (one line; with a password only you may "
                       "read it)")
        ->type_name("FILE")
        ->excludes(named);
}

// Declares the options and binds each one to a field of burn. CLI11 stores references and writes
// through them while it parses, so burn must outlive the parse. Only the combinations of options
// are checked here. The defaults named in the help texts are words, not values set here, so a
// changed default needs its text changed too.
void AddBurn(CLI::App& command, BurnOptions& burn)
{
    // The empty type name keeps CLI11 from printing its own type label after FILE in the help.
    command.add_option("FILE", burn.file, "the image to burn, .bin or .hex ('-': stdin)")->required()->type_name("");
    // Held for the excludes() of --path below: a chip is chosen by its IDs or by its node, not by
    // both.
    CLI::Option* device = command.add_option("--device", burn.device,
                                             "burn every chip with these USB IDs in hex (default: the settings "
                                             "file's write IDs)")
                              ->type_name("VID:PID");
    // Binds to a list, so --path /dev/hidraw1 --path /dev/hidraw2 names two chips.
    command.add_option("--path", burn.paths, "burn only the chip at this hidraw node; may be repeated")
        ->type_name("/dev/hidrawN")
        ->excludes(device);
    AddType(command, burn.type, "the EEPROM (default: the file's length, else the settings file's)");
    AddFormat(command, burn.format, "the file's format (default: by its extension or content)");
    // Held for the needs() of --serial-step below.
    CLI::Option* start = command.add_option("--serial-start", burn.serialStart,
                                            "give each chip the next serial number of the series starting here (up "
                                            "to 12 hex digits, as the Generic page shows it)")
                             ->type_name("HEX");
    // A step has no meaning without a series to step through, so the parser refuses --serial-step
    // unless --serial-start is given as well.
    command.add_option("--serial-step", burn.serialStep, "the distance between two serial numbers (default 1)")
        ->type_name("N")
        ->needs(start);
    // Held for the excludes() of --again below.
    CLI::Option* watch = command.add_flag(
        "--watch", burn.watch,
        "burn only the chips plugged in from now on, each once (those attached already are left as they are); "
        "Ctrl+C stops after the burns under way");
    // Excluded with --watch because the two choose chips in opposite ways: --watch waits for chips
    // plugged in later, while --again is for chips already named with --path.
    command.add_flag("--again", burn.again,
                     "burn the --path chips even when they carry an OK serial of the record: each gets a new "
                     "serial, recorded as replacing the old one")
        ->excludes(watch);
    command.add_flag("--differential", burn.differential,
                     "read each chip whole first and write only the words that differ from the image (its "
                     "serial included), then read every byte back");
    // The same helper serves the log command, so both name the record with the same two options
    // and the same exclusion.
    AddRecord(command, burn.db, burn.dbFile);
    command.add_flag("--json", burn.json, "one JSON line per event on stdout instead of lines for people");
    // The line breaks are placed by hand. The text promises exit statuses, the journal's place and
    // the order of reserving and writing, so a change of behaviour in the burn has to be carried
    // over here.
    command.footer(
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
}

// No option is required, so a bare "log" parses. The filter values are bound as they come, without
// a check by the parser.
void AddLog(CLI::App& command, LogOptions& log)
{
    command.add_option("--serial", log.serial, "only the burn of this serial number")->type_name("HEX");
    command.add_option("--result", log.result, "only the burns with this result")->type_name("ok|failed|reserved");
    // The range includes its start and leaves out its end, so neighbouring ranges do not overlap:
    // --from 2024-05-01 --until 2024-05-02 is one whole day, and a burn begun at midnight of the
    // 2nd belongs to the next range.
    command.add_option("--from", log.from, "only the burns begun at this UTC time or later")->type_name("TIME");
    command.add_option("--until", log.until, "only the burns begun before this UTC time")->type_name("TIME");
    AddRecord(command, log.db, log.dbFile);
    // Held so that --json can exclude it, since the output has one format at a time.
    CLI::Option* csv = command.add_flag("--csv", log.csv, "every column as CSV (RFC 4180) with a header line");
    command.add_flag("--json", log.json, "every column as one JSON object per line")->excludes(csv);
    command.footer("TIME is UTC: 2024-05-01, 2024-05-01T10:30, 2024-05-01 10:30:15, or with .mmm and a Z.\n"
                   "A failed burn's serial is spoiled: it is never handed out again.");
}

}  // namespace

// no_production.cpp defines the same function with an empty list. A build links one of the two,
// because both together would define the symbol twice, and callers need no conditional code.
std::vector<CommandDescriptor> ProductionCommands()
{
    // Each entry pairs the function that declares a command's options with the one that runs it. A
    // new production command goes here, and the build without the library then lacks it with no
    // further change.
    return {
        Command("burn", "Burn an image into every attached chip at once, each with the next serial number", AddBurn,
                RunBurn),
        Command("log", "Show or export the production record of the burns", AddLog, RunLog),
    };
}

}  // namespace pelmora::cli
