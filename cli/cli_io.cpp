#include "cli/cli_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/config_toml.h"
#include "files/image_files.h"
#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora::cli {

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsSpacing(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// What a file holds when neither --format nor its name says: hex digits
// and spacing only is a .hex text, other text with an '=' a config, the
// rest raw bytes.
ImageFormat SniffFormat(std::string_view content)
{
    if (content.empty())
        return ImageFormat::Bin;
    if (std::all_of(content.begin(), content.end(),
                    [](char c) { return IsSpacing(c) || std::isxdigit(static_cast<unsigned char>(c)); }))
        return ImageFormat::Hex;
    const bool text = std::all_of(content.begin(), content.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return IsSpacing(c) || u >= 0x20;
    });
    return text && content.find('=') != std::string_view::npos ? ImageFormat::Config : ImageFormat::Bin;
}

std::size_t HexImageLength(std::string_view content)
{
    return static_cast<std::size_t>(std::count_if(content.begin(), content.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           })) /
           2;
}

std::string ReadAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileOrFail(const std::string& path)
{
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        Fail("cannot read " + path + ": " + std::strerror(errno != 0 ? errno : ENOENT));
    std::string content = ReadAll(file);
    if (file.bad())
        Fail("cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO));
    return content;
}

// The .bin reader's rule for bytes that come from stdin: 0xFF first, then
// as many bytes as fit, with the reader's warnings.
void BinFromBytes(std::string_view content, RomImageBytes& image, unsigned size, UserServices& warnings)
{
    image.fill(0xFF);
    const auto length = static_cast<unsigned long long>(content.size());
    if (length > size)
        warnings.MessageBox(nullptr, Format("File length is greater than %d bytes, read only the first %d bytes!",
                                            static_cast<int>(size), static_cast<int>(size)));
    else if (length < size)
        warnings.MessageBox(nullptr, Format("File length is only %d bytes, the remaining %d bytes used to add 0xff",
                                            static_cast<int>(length), static_cast<int>(size - length)));
    std::copy_n(content.begin(), std::min<std::size_t>(content.size(), size), image.begin());
}

const char* WriteFailure(WriteResult result)
{
    return WriteResultText(result);
}

}  // namespace

void Fail(std::string text, int code) { throw CliFailure{code, std::move(text)}; }
void UsageError(std::string text) { throw CliFailure{kExitUsage, std::move(text)}; }

// --- console -------------------------------------------------------------------

Answer Console::MessageBox(Owner, std::string_view text, Buttons buttons)
{
    Note(text);
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void Console::SetStatusText(std::string_view text)
{
    // Only the progress texts ("......42%") make a progress line.
    if (!env_.stderrIsTerminal || text.empty() || text.back() != '%')
        return;
    env_.err << '\r' << text << "\033[K" << std::flush;
    progressShown_ = true;
}

void Console::EndProgress()
{
    if (progressShown_)
        env_.err << '\n';
    progressShown_ = false;
}

void Console::Warning(std::string_view text)
{
    EndProgress();
    env_.err << "pelmora-cli: warning: " << text << '\n';
}

void Console::Note(std::string_view text)
{
    EndProgress();
    env_.err << "pelmora-cli: " << text << '\n';
}

// --- names -----------------------------------------------------------------------

ImageFormat ParseFormatName(std::string_view name)
{
    const std::string lower = Lower(name);
    if (lower == "bin")
        return ImageFormat::Bin;
    if (lower == "hex")
        return ImageFormat::Hex;
    if (lower == "toml")
        return ImageFormat::Config;
    UsageError("--format: \"" + std::string(name) + "\" is none of bin, hex, toml");
}

std::optional<ImageFormat> FormatOfPath(std::string_view path)
{
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "bin")
        return ImageFormat::Bin;
    if (extension == "hex")
        return ImageFormat::Hex;
    if (extension == "toml")
        return ImageFormat::Config;
    return std::nullopt;
}

int ParseTypeName(std::string_view name)
{
    if (const auto type = EepromTypeFromName(name))
        return *type;
    UsageError("--type: \"" + std::string(name) + "\" is none of 24C02, 24C04, 24C08, 24C16");
}

Settings LoadSettings(const CliEnvironment& env) { return ReadSettingsFile(env.settingsPath); }

// --- images in ---------------------------------------------------------------------

LoadedImage LoadImage(CliEnvironment& env, Console& console, const std::string& path, const LoadOptions& options)
{
    const bool fromStdin = path == "-";
    LoadedImage loaded;
    loaded.name = fromStdin ? "stdin" : path;
    const std::string content = fromStdin ? ReadAll(env.in) : ReadFileOrFail(path);
    loaded.format = options.format.value_or(FormatOfPath(path).value_or(SniffFormat(content)));

    if (loaded.format == ImageFormat::Config) {
        const EncodedConfig config = EncodeConfig(content, loaded.name, options.type);
        if (!config.image)
            Fail(config.error);
        loaded.bytes = *config.image;
        loaded.eepromType = config.eepromType;
        return loaded;
    }

    const std::size_t length = loaded.format == ImageFormat::Hex ? HexImageLength(content) : content.size();
    const auto type = options.type ? options.type : EepromTypeForSize(length);
    if (!type && !options.fallbackType)
        Fail("cannot tell the EEPROM type of " + loaded.name + " from its " + std::to_string(length) +
                 " bytes (a 24C02..24C16 image has 256, 512, 1024 or 2048): give --type",
             kExitUsage);
    loaded.eepromType = type.value_or(options.fallbackType.value_or(0));
    const unsigned size = ImageModel::RomSizeOf(loaded.eepromType);

    WarningServices warnings(console);
    int result = 0;
    if (loaded.format == ImageFormat::Hex)
        result = fromStdin ? ParseHexImage(content, loaded.bytes, size, warnings)
                           : ReadHexFile(path, loaded.bytes, size, warnings);
    else if (fromStdin)
        BinFromBytes(content, loaded.bytes, size, warnings);
    else
        result = ReadBinFile(path, loaded.bytes, size, warnings);
    if (result != 0)
        Fail(loaded.format == ImageFormat::Hex
                 ? loaded.name + " is not a .hex image: it may hold only pairs of hex digits, spaces and line breaks"
                 : "cannot read " + loaded.name);
    return loaded;
}

// --- images out ----------------------------------------------------------------------

ImageFormat OutputFormat(const std::optional<std::string>& formatOption, const std::string& path)
{
    if (formatOption)
        return ParseFormatName(*formatOption);
    return FormatOfPath(path).value_or(ImageFormat::Bin);
}

void SaveText(CliEnvironment& env, const std::string& path, std::string_view text)
{
    if (path == "-") {
        env.out.write(text.data(), static_cast<std::streamsize>(text.size()));
        env.out.flush();
        if (!env.out)
            Fail("cannot write to stdout");
        return;
    }
    // The .bin writer puts any bytes into place through a temporary file.
    const WriteResult result = WriteBinFile(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                                            static_cast<unsigned>(text.size()));
    if (result != WriteResult::Ok)
        Fail("cannot write " + path + ": " + WriteFailure(result));
}

void SaveImage(CliEnvironment& env, const std::string& path, ImageFormat format, const RomImageBytes& image,
               int eepromType)
{
    const unsigned size = ImageModel::RomSizeOf(eepromType);
    switch (format) {
    case ImageFormat::Config:
        SaveText(env, path, ConfigText(DescribeImage(image, eepromType)));
        return;
    case ImageFormat::Hex:
        if (path == "-")
            return SaveText(env, path, FormatHexImage(image.data(), size));
        if (const WriteResult result = WriteHexFile(path, image.data(), size); result != WriteResult::Ok)
            Fail("cannot write " + path + ": " + WriteFailure(result));
        return;
    case ImageFormat::Bin:
        SaveText(env, path, std::string_view(reinterpret_cast<const char*>(image.data()), size));
        return;
    }
}

}  // namespace pelmora::cli
