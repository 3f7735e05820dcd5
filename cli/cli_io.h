// What every subcommand shares: failures with their exit codes, the console
// (boxes of core code, warnings, progress), reading an image from a .bin,
// .hex or config file or stdin, and writing one safely.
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
    void Note(std::string_view text);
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

enum class ImageFormat { Bin, Hex, Config };
// "bin", "hex", "toml"; UsageError for anything else.
ImageFormat ParseFormatName(std::string_view name);
// By the name's extension (.bin .hex .toml); nothing for others and "-".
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
    // When neither --type nor the file tells the type (a .bin or .hex of
    // another length): the settings file's type, for the device commands.
    std::optional<int> fallbackType;
};

// Reads the image at `path` ("-": stdin). The type comes from --type, else
// a config's `eeprom`, else the length (256, 512, 1024, 2048 bytes), else
// the fallback. Length warnings go to the console.
LoadedImage LoadImage(CliEnvironment& env, Console& console, const std::string& path, const LoadOptions& options);

// Writes the image's `RomSize` bytes to `path` ("-": stdout) as .bin, .hex
// or config; a file is replaced only by a complete one.
void SaveImage(CliEnvironment& env, const std::string& path, ImageFormat format, const RomImageBytes& image,
               int eepromType);
// The format for an output path: --format, else the extension, else .bin.
ImageFormat OutputFormat(const std::optional<std::string>& formatOption, const std::string& path);

// Writes text to `path` ("-": stdout), safely.
void SaveText(CliEnvironment& env, const std::string& path, std::string_view text);

Settings LoadSettings(const CliEnvironment& env);

}  // namespace pelmora::cli
