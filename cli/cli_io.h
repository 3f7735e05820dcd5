// SPDX-License-Identifier: MIT
// What every subcommand shares: failures with their exit codes, the console
// (boxes of core code, warnings, progress), checked writes on stdout, reading
// an image from a .bin, .hex or config file or stdin, and writing one safely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/run_cli.h"
#include "common/settings_file.h"
#include "common/user_services.h"
#include "image/records.h"

namespace pelmora::cli {

// A subcommand stops with this; RunCli prints the text on stderr and exits
// with the code. It never leaves the cli library.
struct CliFailure {
    int code;
    std::string text;
    bool stdoutFailed = false;  // said already: the end of the command need not say it again
};
[[noreturn]] void Fail(std::string text, int code = kExitFailed);
[[noreturn]] void UsageError(std::string text);

// Core code's boxes become lines on stderr; its status texts show as a
// progress line, and only on a terminal.
class Console : public UserServices, public StatusSink {
public:
    explicit Console(CliEnvironment& env) : env_(env) {}

    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override;
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    void SetStatusText(std::string_view text) override;
    void SetProgress(int) override {}

    void Warning(std::string_view text);
    // An informational line; none with --quiet.
    void Note(std::string_view text);
    // What is being done, for --verbose only.
    void Verbose(std::string_view text);
    static void Verbose(const CliEnvironment& env, std::string_view text);
    // Ends a progress line on screen, so that what follows starts clean.
    void EndProgress();

private:
    CliEnvironment& env_;
    bool progressShown_ = false;
};

// Boxes of the file readers are warnings about the file's length.
class WarningServices : public UserServices {
public:
    explicit WarningServices(Console& console) : console_(console) {}
    Answer MessageBox(Owner, std::string_view text, Buttons) override
    {
        console_.Warning(text);
        return Answer::Ok;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }

private:
    Console& console_;
};

// `text` as lines for stderr, each one prefixed, so that a multi-line
// message still shows which program said it.
std::string ErrorLines(std::string_view text, std::string_view prefix = "pelmora-cli: ");

// --- stdout ---------------------------------------------------------------------

// Writes `text` on `out` and flushes it; false when this or an earlier write
// failed (a full disk, a closed pipe). Never throws; for callers that must
// go on, such as the chip threads of a burn.
bool WriteOut(std::ostream& out, std::string_view text);
// WriteOut on stdout, failing the command when it fails. `done` says what
// the command had already achieved ("OUT was written"), so that the error
// does not read as if nothing happened.
void PrintOut(CliEnvironment& env, std::string_view text, std::string_view done = {});
// Flushes stdout at the end of a command; the error text (without the
// "pelmora-cli: " prefix) when any write failed, nothing when all went out.
std::optional<std::string> FinishStdout(std::ostream& out);

// --- formats --------------------------------------------------------------------

// Json: the config as JSON, for other programs; only ever written.
// IntelHex: records of the form ":LLAAAATT..." (.ihx, .ihex, or a .hex
// whose first line starts with ':').
enum class ImageFormat { Bin, Hex, IntelHex, Config, Json };
// "bin", "hex", "ihex", "toml", "json"; UsageError for anything else.
ImageFormat ParseFormatName(std::string_view name);
// An input's format by the name's extension (.bin .hex .ihx .ihex .toml); nothing for
// other names and "-", whose content then tells.
std::optional<ImageFormat> FormatOfPath(std::string_view path);
// "24C02".."24C16" (any case); UsageError for anything else.
int ParseTypeName(std::string_view name);

struct LoadedImage {
    RomImageBytes bytes{};
    int eepromType = 0;
    ImageFormat format = ImageFormat::Bin;
    std::string name;  // the path, or "stdin"
};

struct LoadOptions {
    std::optional<ImageFormat> format;  // --format; else the extension, else the content tells
    std::optional<int> type;            // --type
    // For a chip: a .bin or .hex must hold a whole EEPROM, never be padded.
    bool wholeEeprom = false;
};

// The bytes of the input `path` ("-": stdin), read once and bounded
// (kMaxImageFileBytes); fails naming the input and why it cannot be read
// ("is a directory", "is a terminal", "is larger than ...").
std::string ReadInput(CliEnvironment& env, const std::string& path);

// Reads the image at `path` ("-": stdin) once and parses it. The type comes
// from --type, else a config's `eeprom`, else the length (256, 512, 1024,
// 2048 bytes), else the fallback. Length warnings go to the console.
LoadedImage LoadImage(CliEnvironment& env, Console& console, const std::string& path, const LoadOptions& options);

// The image a chip is written with or compared to (write, verify, burn):
// a .bin or .hex that is no EEPROM size is refused (exit 2) unless --type
// names a type it has at least the bytes of; the bytes past them are then
// ignored, as a note on stderr says. `format` and `type` are the options'
// texts.
LoadedImage LoadImageForChip(CliEnvironment& env, Console& console, const std::string& path,
                             const std::optional<std::string>& format, const std::optional<std::string>& type);

// The image's `RomSize` bytes as the file of that format holds them.
std::string ImageText(ImageFormat format, const RomImageBytes& image, int eepromType);
// Writes the image's `RomSize` bytes to `path` ("-": stdout) as .bin, .hex,
// config or JSON; a file is replaced only by a complete one.
void SaveImage(CliEnvironment& env, const std::string& path, ImageFormat format, const RomImageBytes& image,
               int eepromType);
// The format of an output: --format, else the path's extension (.bin .hex
// .toml .json), else, for "-" and a name without one (/dev/null, a FIFO),
// `natural`. An unknown extension, or one that contradicts --format, is a
// usage error: the file would hold something its name does not say.
ImageFormat OutputFormat(const std::optional<std::string>& formatOption, const std::string& path,
                         ImageFormat natural = ImageFormat::Bin);

// Writes text to `path` ("-": stdout), safely.
void SaveText(CliEnvironment& env, const std::string& path, std::string_view text);

Settings LoadSettings(const CliEnvironment& env);

}  // namespace pelmora::cli
