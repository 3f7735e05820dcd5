// SPDX-License-Identifier: MIT
#include "sim/virtual_chip/chip_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "common/quiet_services.h"
#include "common/bounded_input.h"
#include "common/lower_case.h"

namespace pelmora {

namespace {

// Reads the tool's command line, settles the EEPROM size, loads the starting contents and hands
// files over to the user behind sudo. Parsing leaves eepromBytes at 0 when no --size was given;
// ChooseEepromSize turns that into a real size, which LoadEepromFile then needs for its buffer and
// its length check. The functions share only the constant tables, and report expected failures
// through an empty optional, a flag or a text.
constexpr unsigned kSizes[] = {256, 512, 1024, 2048};
// Entry i names the size in kSizes[i], so both tables must keep the same order and length. The
// names are lower case because ParseEepromSize lowers its input before comparing.
constexpr const char* kSizeNames[] = {"24c02", "24c04", "24c08", "24c16"};
constexpr unsigned kDefaultSize = 2048;

// A .hex or Intel HEX file holds the EEPROM as text; bytes it does not name
// start as 0xff.
LoadedEeprom LoadImageText(const std::string& path, std::string_view text, ImageFileFormat format,
                           LoadedEeprom result)
{
    RomImageBytes buffer;
    buffer.fill(0xff);
    QuietServices quiet;
    const auto size = static_cast<unsigned>(result.bytes.size());
    const ImageRead read = ParseImageContent(text, format, buffer, size, quiet);
    if (!read.ok()) {
        result.note = path + ": " + ImageReadText(read);
        return result;
    }
    std::copy_n(buffer.begin(), size, result.bytes.begin());
    result.ok = true;
    return result;
}

// One to four hex digits, with or without "0x".
std::optional<std::uint16_t> ParseId(std::string text)
{
    text = Lower(text);
    // Lowering first lets "0X" match as well. A bare "0x" becomes empty and is turned down next.
    if (text.rfind("0x", 0) == 0) text.erase(0, 2);
    // Four digits at most keep the value within 16 bits and std::stoul clear of overflow: "0x0c76"
    // becomes "0c76", which is 3190, while "00c76" is refused.
    if (text.empty() || text.size() > 4) return std::nullopt;
    // std::stoul alone would accept leading spaces or a sign and stop quietly at the first bad
    // character.
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

// Digits only, and small enough for a uid_t/gid_t (never -1, "no change").
template <typename Id>
std::optional<Id> ParseUserId(const char* text)
{
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::uint64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // Checked after each digit, so value is still small when it is next multiplied by 10 and
        // cannot overflow 64 bits. With a 32-bit ID, 4294967294 passes and 4294967295 is refused.
        if (value >= static_cast<Id>(-1)) return std::nullopt;
    }
    return static_cast<Id>(value);
}

}  // namespace

std::optional<unsigned> ParseEepromSize(const std::string& text)
{
    std::string lower = Lower(text);
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        if (lower == kSizeNames[i] || lower == std::to_string(kSizes[i])) return kSizes[i];
    }
    return std::nullopt;
}

std::string VirtualChipUsage()
{
    return "Usage: pelmora-virtual-chip [--vid HEX] [--pid HEX] [--size SIZE] [--file FILE.bin]\n"
           "                            [--log-registers]\n"
           "Serves a simulated chip as a USB HID device through /dev/uhid until Ctrl+C.\n"
           "  --vid HEX     vendor ID (default 0c76)\n"
           "  --pid HEX     product ID (default 161b)\n"
           "  --size SIZE   EEPROM size: 256, 512, 1024, 2048 or 24C02, 24C04, 24C08, 24C16\n"
           "                (default: the file's length when it is one of these, else 2048)\n"
           "  --file FILE   EEPROM contents: loaded at start (blank 0xFF when missing) and\n"
           "                saved on exit (Ctrl+C, SIGTERM); raw bytes, or .hex or Intel HEX\n"
           "                text when the name ends .hex, .ihx or .ihex\n"
           "  --log-registers  print each register the host changes to stderr\n"
           "                (\"register 0x009 = 0x5a\")\n";
}

std::optional<VirtualChipOptions> ParseVirtualChipOptions(const std::vector<std::string>& args,
                                                          std::string* error)
{
    VirtualChipOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "-h" || name == "--help") {
            options.help = true;
            continue;
        }
        if (name == "--log-registers") {
            options.logRegisters = true;
            continue;
        }
        bool known = name == "--vid" || name == "--pid" || name == "--size" || name == "--file";
        if (!known) {
            *error = "unknown option '" + name + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (name == "--file") {
            options.file = value;
        } else if (name == "--size") {
            auto size = ParseEepromSize(value);
            if (!size) {
                *error = "--size must be 256, 512, 1024, 2048 or 24C02..24C16, not '" + value + "'";
                return std::nullopt;
            }
            options.eepromBytes = *size;
        } else {
            auto id = ParseId(value);
            if (!id) {
                *error = name + " must be 1 to 4 hex digits, not '" + value + "'";
                return std::nullopt;
            }
            (name == "--vid" ? options.vid : options.pid) = *id;
        }
    }
    return options;
}

unsigned ChooseEepromSize(const VirtualChipOptions& options)
{
    if (options.eepromBytes) return options.eepromBytes;
    std::error_code ec;
    // Only raw bytes tell the size by their length; a text is longer.
    if (!options.file.empty() && EepromFileFormat(options.file) == ImageFileFormat::Bin) {
        auto length = std::filesystem::file_size(options.file, ec);
        if (!ec && std::find(std::begin(kSizes), std::end(kSizes), length) != std::end(kSizes))
            return static_cast<unsigned>(length);
    }
    return kDefaultSize;
}

ImageFileFormat EepromFileFormat(const std::string& path)
{
    return FileFormatOfName(path).value_or(ImageFileFormat::Bin);
}

LoadedEeprom LoadEepromFile(const std::string& path, unsigned eepromBytes)
{
    LoadedEeprom result;
    result.bytes.assign(eepromBytes, 0xff);
    const ImageFileFormat format = EepromFileFormat(path);
    if (IsConfigFormat(format)) {
        result.note = path + " is a config; the EEPROM is kept in a .bin, .hex or Intel HEX file";
        return result;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
        result.ok = true;
        result.note = path + " does not exist yet: starting with a blank EEPROM";
        return result;
    }
    if (std::filesystem::is_directory(path, ec)) {
        result.note = path + " is a folder, not an EEPROM file";
        return result;
    }
    // Bounded: a device such as /dev/zero is refused instead of read forever.
    const BoundedInput input = ReadBoundedFile(path);
    if (!input.ok) {
        result.note = path + ": " + input.why;
        return result;
    }
    if (format != ImageFileFormat::Bin)
        return LoadImageText(path, input.bytes, format, std::move(result));
    const std::string& data = input.bytes;
    // Saving on exit writes the EEPROM's size: a longer file would lose its tail.
    if (data.size() > eepromBytes) {
        result.note = path + " holds " + std::to_string(data.size()) + " bytes, more than the " +
                      std::to_string(eepromBytes) + "-byte EEPROM; choose a larger --size";
        return result;
    }
    std::copy(data.begin(), data.end(), result.bytes.begin());
    if (data.size() < eepromBytes) {
        result.note = path + " holds " + std::to_string(data.size()) + " bytes; the remaining " +
                      std::to_string(eepromBytes - data.size()) + " bytes start as 0xff";
    }
    result.ok = true;
    return result;
}

std::optional<SudoUser> ParseSudoUser(const char* uid, const char* gid, bool runningAsRoot)
{
    // Without root the IDs are ignored even when the environment has them, since files made then
    // already belong to the caller.
    if (!runningAsRoot) return std::nullopt;
    auto user = ParseUserId<uid_t>(uid);
    auto group = ParseUserId<gid_t>(gid);
    // One valid ID is not enough: owner and group are changed together.
    if (!user || !group) return std::nullopt;
    return SudoUser{*user, *group};
}

}  // namespace pelmora
