// SPDX-License-Identifier: MIT
#include "cli/cli_io.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "config/config_json.h"
#include "config/config_toml.h"
#include "config/json_output.h"
#include "files/file_names.h"
#include "common/bounded_input.h"
#include "common/lower_case.h"
#include "files/image_files.h"
#include "files/image_io.h"
#include "files/intel_hex.h"
#include "common/quiet_services.h"
#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora::cli {


namespace {

// Form feed, vertical tab and NUL are not in this set, so SniffFormat takes a file holding one of
// them for raw bytes.
bool IsSpacing(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

// What a file holds when neither --format nor its name says: hex digits
// and spacing only is a .hex text, other text with an '=' a config, the
// rest raw bytes.
ImageFormat SniffFormat(std::string_view content)
{
    // Settled first because all_of holds for an empty range: the digit test further down would
    // accept an empty file as Hex.
    if (content.empty())
        return ImageFormat::Bin;
    // Goes before the digit test, which rejects the ':' of an Intel HEX record; such a file would
    // otherwise end up as Bin.
    if (LooksLikeIntelHex(content))
        return ImageFormat::IntelHex;
    // Goes before the '=' test, since a JSON string may hold an '=' and the file would then count
    // as Config.
    if (config::LooksLikeJson(content))
        return ImageFormat::Json;
    // The cast matters: isxdigit is undefined for a negative char, which bytes from 0x80 up are
    // where char is signed. A file of nothing but spacing also passes as Hex.
    if (std::all_of(content.begin(), content.end(),
                    [](char c) { return IsSpacing(c) || std::isxdigit(static_cast<unsigned char>(c)); }))
        return ImageFormat::Hex;
    // Bytes from 0x80 up count as text, so UTF-8 in a config does not turn it into Bin; a control
    // character outside IsSpacing does.
    const bool text = std::all_of(content.begin(), content.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return IsSpacing(c) || u >= 0x20;
    });
    return text && content.find('=') != std::string_view::npos ? ImageFormat::Config : ImageFormat::Bin;
}

// Two digits make one byte: 512 digits give 256, whatever spacing lies between them. The division
// drops an odd last digit, and other characters are just not counted, so LoadImage runs
// CheckHexText before it relies on this length.
std::size_t HexImageLength(std::string_view content)
{
    return static_cast<std::size_t>(std::count_if(content.begin(), content.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           })) /
           2;
}

// stdin of the in-process tests: bounded as the descriptor is.
BoundedInput ReadStream(std::istream& in)
{
    BoundedInput input;
    char chunk[8192];
    // The last, short chunk makes read() fail with its bytes already in the buffer; without the
    // gcount() test the end of the input would be lost.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        // Tested before the append, so the string never grows past the limit; an input of exactly
        // kMaxImageFileBytes is still taken.
        if (input.bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxImageFileBytes) {
            input.why = "is larger than " + std::to_string(kMaxImageFileBytes) + " bytes";
            return input;
        }
        input.bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end sets eofbit and failbit as a matter of course, so only badbit counts as a
    // read error.
    input.ok = !in.bad();
    if (!input.ok)
        input.why = "cannot be read";
    return input;
}


// Gives the same words ParseFormatName accepts, so a format named in a message can be typed after
// --format. Config is called "toml" here because Json has its own value.
const char* FormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bin: return "bin";
    case ImageFormat::Hex: return "hex";
    case ImageFormat::IntelHex: return "ihex";
    case ImageFormat::Config: return "toml";
    case ImageFormat::Json: return "json";
    }
    return "";
}

}  // namespace

// Neither of these two returns. Callers build on that: ParseFormatName and ParseTypeName, for
// instance, have no return statement after UsageError.
void Fail(std::string text, int code) { throw CliFailure{code, std::move(text)}; }
void UsageError(std::string text) { throw CliFailure{kExitUsage, std::move(text)}; }

// --- console -------------------------------------------------------------------

Answer Console::MessageBox(Owner, std::string_view text, Buttons buttons)
{
    // Nobody is there to press a button, so the text becomes a note and any box that offers a
    // choice is answered Cancel: a question is never agreed to by default. In quiet mode the note
    // is dropped but the answer stays the same.
    Note(text);
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void Console::SetStatusText(std::string_view text)
{
    // Only the progress texts ("......42%") make a progress line.
    if (!env_.stderrIsTerminal || env_.verbosity == CliEnvironment::Verbosity::Quiet || text.empty() ||
        text.back() != '%')
        return;
    // The carriage return goes back to the start of the line and the escape sequence erases what
    // is left of it, so a shorter text leaves no tail of a longer one. No newline is written,
    // which is why progressShown_ has to remember the open line.
    env_.err << '\r' << text << "\033[K" << std::flush;
    progressShown_ = true;
}

// Closes the open progress line so that the next message starts on a line of its own; does nothing
// when none is open. Whatever writes to env_.err through this console should call it first.
void Console::EndProgress()
{
    if (progressShown_)
        env_.err << '\n';
    progressShown_ = false;
}

// Has no verbosity test, unlike Note: warnings appear in quiet mode too.
void Console::Warning(std::string_view text)
{
    EndProgress();
    env_.err << ErrorLines(text, "pelmora-cli: warning: ");
}

void Console::Note(std::string_view text)
{
    if (env_.verbosity == CliEnvironment::Verbosity::Quiet)
        return;
    EndProgress();
    env_.err << ErrorLines(text);
}

void Console::Verbose(std::string_view text)
{
    if (env_.verbosity != CliEnvironment::Verbosity::Verbose)
        return;
    // Comes after the verbosity test, so a message that is not shown does not break up the
    // progress line.
    EndProgress();
    Verbose(env_, text);
}

// For callers that have no Console, such as LoadSettings. It tests the verbosity itself but knows
// nothing of an open progress line; the member overload ends that first.
void Console::Verbose(const CliEnvironment& env, std::string_view text)
{
    if (env.verbosity == CliEnvironment::Verbosity::Verbose)
        env.err << ErrorLines(text);
}

// Puts the prefix before each line of the text and ends each with a newline: "a\nb\n" with the
// prefix "p: " gives "p: a\np: b\n".
std::string ErrorLines(std::string_view text, std::string_view prefix)
{
    std::string lines;
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);  // the line's own end, not an empty line after it
    std::size_t start = 0;
    // The "<=" lets an empty text through once, which gives one line with the prefix alone. After
    // the last line, start is size + 1 and the loop ends.
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.append(prefix).append(text.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return lines;
}

// --- stdout -------------------------------------------------------------------------

bool WriteOut(std::ostream& out, std::string_view text)
{
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Without the flush a full disk or closed pipe could stay hidden in the buffer, and the test
    // below would report success.
    out.flush();
    return static_cast<bool>(out);
}

void PrintOut(CliEnvironment& env, std::string_view text, std::string_view done)
{
    // A stream need not set errno when it fails; clearing it keeps an older, unrelated error from
    // being given as the reason.
    errno = 0;
    if (WriteOut(env.out, text))
        return;
    std::string why = "cannot write to stdout";
    if (errno != 0)
        why += std::string(": ") + std::strerror(errno);
    if (!done.empty())
        why += "; " + std::string(done);
    // Thrown here and not through Fail, which fills only the code and the text; this failure sets
    // the third member as well.
    throw CliFailure{kExitFailed, std::move(why), true};
}

// Hands the reason back instead of throwing. A stream that failed earlier is reported too, since
// flush() does not clear its state; errno may then be 0 and the text goes without a reason.
std::optional<std::string> FinishStdout(std::ostream& out)
{
    errno = 0;
    out.flush();
    if (out)
        return std::nullopt;
    return std::string("cannot write to stdout") + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
}

// --- names -----------------------------------------------------------------------

ImageFormat ParseFormatName(std::string_view name)
{
    // Lowered first, so "BIN" and "bin" are the same name.
    const std::string lower = Lower(name);
    if (lower == "bin")
        return ImageFormat::Bin;
    if (lower == "hex")
        return ImageFormat::Hex;
    if (lower == "ihex")
        return ImageFormat::IntelHex;
    if (lower == "toml")
        return ImageFormat::Config;
    if (lower == "json")
        return ImageFormat::Json;
    UsageError("--format: \"" + std::string(name) + "\" is none of bin, hex, ihex, toml, json");
}

std::optional<ImageFormat> FormatOfPath(std::string_view path)
{
    // No value means that the name settles nothing: LoadImage then looks at the content, and
    // OutputFormat at the option or its default.
    const auto format = FileFormatOfName(path);
    if (!format)
        return std::nullopt;
    switch (*format) {
    case ImageFileFormat::Bin: return ImageFormat::Bin;
    case ImageFileFormat::Hex: return ImageFormat::Hex;
    case ImageFileFormat::IntelHex: return ImageFormat::IntelHex;
    case ImageFileFormat::Toml: return ImageFormat::Config;
    case ImageFileFormat::Json: return ImageFormat::Json;
    }
    return std::nullopt;
}

int ParseTypeName(std::string_view name)
{
    if (const auto type = EepromTypeFromName(name))
        return *type;
    UsageError("--type: \"" + std::string(name) + "\" is none of 24C02, 24C04, 24C08, 24C16");
}

Settings LoadSettings(const CliEnvironment& env)
{
    const SettingsChoice choice = ChooseSettingsFile(env);
    if (choice.path.empty()) {
        Console::Verbose(env, "no settings file; the defaults hold");
        return {};
    }
    std::error_code error;
    // Only a file that something named explicitly has to exist. The error_code overload keeps a
    // path that cannot be examined from throwing; it counts as missing.
    if (!choice.namedBy.empty() && !std::filesystem::exists(choice.path, error))
        UsageError(choice.namedBy + ": " + choice.path + ": no such settings file");
    StrictSettings read = ReadSettingsFileStrictly(choice.path);
    // A faulty file ends the command; going on with the defaults could, for one, address a chip
    // with other IDs than the user set.
    if (!read.error.empty())
        UsageError("bad settings: " + read.error);
    Console::Verbose(env, "settings read from " + choice.path +
                              (choice.namedBy.empty() ? "" : " (named by " + choice.namedBy + ")"));
    return read.settings;
}

// --- images in ---------------------------------------------------------------------

std::string ReadInput(CliEnvironment& env, const std::string& path)
{
    const bool fromStdin = path == "-";
    // A negative stdinFd means there is no descriptor to read, and env.in takes its place. All
    // three sources report through the same BoundedInput, so the failure below is worded once.
    BoundedInput input = !fromStdin           ? ReadBoundedFile(path)
                         : env.stdinFd >= 0 ? ReadBoundedDescriptor(env.stdinFd)
                                            : ReadStream(env.in);
    if (!input.ok)
        Fail("cannot read " + (fromStdin ? std::string("stdin") : path) + ": " + input.why +
             (input.why == "is a terminal" ? " (pipe the image in, or name its file)" : ""));
    // A member of a local is not moved by a plain return; without std::move the whole image would
    // be copied.
    return std::move(input.bytes);
}

namespace {

std::string NotHexText(const std::string& name)
{
    return name + " is not a .hex image: it may hold only pairs of hex digits, spaces and line breaks";
}

// Checked before the length is judged, so that a broken .hex is called that
// and the user is shown where: FILE:LINE:COLUMN as compilers say it.
void CheckHexText(const std::string& name, std::string_view content)
{
    const auto fault = FindHexTextFault(content);
    if (!fault)
        return;
    // Gives, for example, "board.hex:3:7: " before the fault's own text.
    const std::string where = name + ":" + std::to_string(fault->line) + ":" + std::to_string(fault->column) + ": ";
    Fail(where + HexTextFaultText(*fault) + "; " + NotHexText(name));
}

[[noreturn]] void FailIntelHex(const std::string& name, const IntelHexFault& fault)
{
    Fail(name + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + fault.what +
         " (in an Intel HEX image)");
}

// Intel HEX: the type comes from --type, else from where the records end;
// the bytes no record covers are 0xFF. An address past the type's size is
// a fault, not a note: those bytes would be lost.
void LoadIntelHex(LoadedImage& loaded, std::string_view content, const LoadOptions& options)
{
    // Two passes: this one parses into a scratch image with room for the largest size, just to
    // learn where the records end. The second, limited to the chosen type's size, fills the real
    // image and faults on an address beyond it.
    RomImageBytes probe;
    probe.fill(0xFF);
    const IntelHexRead whole = ParseIntelHex(content, probe, kImageBytes);
    if (whole.fault)
        FailIntelHex(loaded.name, *whole.fault);
    // Records ending at byte 256 give a 24C02. Ending at 300 they fit no size and need --type;
    // with 24C04 the bytes from 300 to 511 then stay 0xFF.
    const auto type = options.type ? options.type : EepromTypeForSize(whole.end);
    if (!type)
        Fail("cannot tell the EEPROM type of " + loaded.name + ": its records end at byte " +
                 std::to_string(whole.end) + ", which is no EEPROM's size (256, 512, 1024 or 2048): give --type",
             kExitUsage);
    loaded.eepromType = *type;
    loaded.bytes.fill(0xFF);
    const IntelHexRead read = ParseIntelHex(content, loaded.bytes, ImageModel::RomSizeOf(*type));
    if (read.fault)
        FailIntelHex(loaded.name, *read.fault);
}

// A .bin or .hex for a chip holds a whole EEPROM: its length tells the
// type, or --type names one it has the bytes of.
int ChipImageType(Console& console, const LoadedImage& loaded, std::size_t length, std::optional<int> type)
{
    // Without a type, 256 bytes are a 24C02 and 300 bytes fail. With --type 24C02, 512 bytes are
    // cut to the first 256 with a note, while 200 bytes fail, since the missing part of the EEPROM
    // would have to be made up.
    if (!type) {
        if (const auto bySize = EepromTypeForSize(length))
            return *bySize;
        Fail(loaded.name + " has " + std::to_string(length) +
                 " bytes, which is no EEPROM's size (a 24C02..24C16 image has 256, 512, 1024 or 2048): "
                 "give --type to write or compare only its first bytes",
             kExitUsage);
    }
    const unsigned size = ImageModel::RomSizeOf(*type);
    if (length < size)
        Fail(loaded.name + " has " + std::to_string(length) + " bytes, fewer than the " +
                 std::to_string(size) + " of a " + EepromTypeName(*type),
             kExitUsage);
    if (length > size)
        console.Note(loaded.name + " has " + std::to_string(length) + " bytes: only the first " +
                     std::to_string(size) + " (a " + EepromTypeName(*type) + ") are used, the rest is ignored");
    return *type;
}

}  // namespace

LoadedImage LoadImage(CliEnvironment& env, Console& console, const std::string& path, const LoadOptions& options)
{
    const bool fromStdin = path == "-";
    LoadedImage loaded;
    loaded.name = fromStdin ? "stdin" : path;
    const std::string content = ReadInput(env, path);
    // The option wins over the name and the name over the content. value_or evaluates its argument
    // regardless, so SniffFormat runs even when its answer is not used.
    loaded.format = options.format.value_or(FormatOfPath(path).value_or(SniffFormat(content)));
    console.Verbose("read " + std::to_string(content.size()) + " bytes from " + loaded.name + " as " +
                    FormatName(loaded.format));
    // A config is read as JSON or TOML by its name, else by its first
    // character; --format toml on a .json name is taken at its word.
    if (loaded.format == ImageFormat::Config && !FormatOfPath(path) && config::LooksLikeJsonConfig(path, content))
        loaded.format = ImageFormat::Json;
    // A config brings its own size and type, so it leaves before the length rules below; --type is
    // passed on to the encoder instead.
    if (loaded.format == ImageFormat::Config || loaded.format == ImageFormat::Json) {
        const config::EncodedConfig config = loaded.format == ImageFormat::Json
                                                 ? config::EncodeJsonConfig(content, loaded.name, options.type)
                                                 : config::EncodeConfig(content, loaded.name, options.type);
        if (!config.image)
            Fail(config.error);
        loaded.bytes = *config.image;
        loaded.eepromType = config.eepromType;
        return loaded;
    }

    // A .hex whose first line starts with ':' is Intel HEX.
    if (loaded.format == ImageFormat::Hex && LooksLikeIntelHex(content))
        loaded.format = ImageFormat::IntelHex;
    // Also leaves before the length rules: the size of the text says nothing about the addresses
    // its records cover.
    if (loaded.format == ImageFormat::IntelHex) {
        LoadIntelHex(loaded, content, options);
        return loaded;
    }
    if (loaded.format == ImageFormat::Hex)
        CheckHexText(loaded.name, content);
    const std::size_t length = loaded.format == ImageFormat::Hex ? HexImageLength(content) : content.size();
    if (options.wholeEeprom) {
        loaded.eepromType = ChipImageType(console, loaded, length, options.type);
    } else {
        // Here a length that differs from the named type's size is no error yet; the parser below
        // gets to speak about it through the warnings.
        const auto type = options.type ? options.type : EepromTypeForSize(length);
        if (!type)
            Fail("cannot tell the EEPROM type of " + loaded.name + " from its " + std::to_string(length) +
                     " bytes (a 24C02..24C16 image has 256, 512, 1024 or 2048): give --type",
                 kExitUsage);
        loaded.eepromType = *type;
    }
    const unsigned size = ImageModel::RomSizeOf(loaded.eepromType);

    // A chip's image has said what its length means already.
    WarningServices warnings(console);
    QuietServices quiet;
    // Both objects are made beforehand so that the chosen reference outlives the parse. The cast
    // gives the two branches a common type, which the conditional needs.
    UserServices& boxes = options.wholeEeprom ? static_cast<UserServices&>(quiet) : warnings;
    if (loaded.format == ImageFormat::Bin) {
        ParseBinImage(content, loaded.bytes, size, boxes);
    } else if (ParseHexImage(content, loaded.bytes, size, boxes) != 0) {
        Fail(NotHexText(loaded.name));
    }
    return loaded;
}

LoadedImage LoadImageForChip(CliEnvironment& env, Console& console, const std::string& path,
                             const std::optional<std::string>& format, const std::optional<std::string>& type)
{
    LoadOptions load;
    // The option names are parsed before the file is opened, so a misspelt one is reported without
    // reading anything, stdin included.
    load.format = format ? std::optional(ParseFormatName(*format)) : std::nullopt;
    load.type = type ? std::optional(ParseTypeName(*type)) : std::nullopt;
    load.wholeEeprom = true;
    return LoadImage(env, console, path, load);
}

// --- images out ----------------------------------------------------------------------

ImageFormat OutputFormat(const std::optional<std::string>& formatOption, const std::string& path,
                         ImageFormat natural)
{
    // "-" has no extension, so output to stdout takes `natural` unless --format says otherwise.
    const std::string extension = path == "-" ? std::string() : LowerExtensionOf(path);
    const std::optional<ImageFormat> byName =
        extension == "json" ? std::optional(ImageFormat::Json) : FormatOfPath(path);
    if (formatOption) {
        const ImageFormat chosen = ParseFormatName(*formatOption);
        // --format hex with out.bin is refused, since LoadImage would later go by the name and
        // read the digits as raw bytes. A name that settles no format may carry any --format.
        if (byName && *byName != chosen)
            UsageError("--format " + std::string(FormatName(chosen)) + " and " + path +
                       " disagree: the file would hold " + FormatName(chosen) + " under a ." + extension + " name");
        return chosen;
    }
    // An unknown extension is refused, not given the default; only a name without any extension
    // falls through to `natural`.
    if (!extension.empty() && !byName)
        UsageError(path + ": the extension ." + extension +
                   " names no format; use .bin, .hex, .ihx, .toml or .json, or say which with --format");
    return byName.value_or(natural);
}

void SaveText(CliEnvironment& env, const std::string& path, std::string_view text)
{
    // Goes through PrintOut so that a stdout that fails ends the command with an error.
    if (path == "-")
        return PrintOut(env, text);
    if (const FileWrite written = WriteFileAtomically(path, text); !written.ok())
        Fail("cannot write " + path + ": " + FileWriteText(written));
}

// The image formats by the core's names, for ImageFileContent.
ImageFileFormat CoreFormat(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Hex: return ImageFileFormat::Hex;
    case ImageFormat::IntelHex: return ImageFileFormat::IntelHex;
    case ImageFormat::Config: return ImageFileFormat::Toml;
    case ImageFormat::Json: return ImageFileFormat::Json;
    case ImageFormat::Bin: break;
    }
    return ImageFileFormat::Bin;
}

std::string ImageText(ImageFormat format, const RomImageBytes& image, int eepromType)
{
    // RomImageBytes has room for the largest EEPROM whatever the type; this size keeps the bytes
    // past a smaller chip's end out of the file, so a 24C02 gives 256 bytes.
    const unsigned size = ImageModel::RomSizeOf(eepromType);
    switch (format) {
    // Config and Json are written from the decoded description of the image; the other formats
    // carry its bytes as they are and share the call at the end.
    case ImageFormat::Config:
        return config::ConfigText(DescribeImage(image, eepromType));
    case ImageFormat::Json:
        return config::DumpJson(config::DescriptionJson(DescribeImage(image, eepromType)), 2) + "\n";
    case ImageFormat::Hex:
    case ImageFormat::IntelHex:
    case ImageFormat::Bin:
        break;
    }
    return ImageFileContent(CoreFormat(format), image.data(), size);
}

void SaveImage(CliEnvironment& env, const std::string& path, ImageFormat format, const RomImageBytes& image,
               int eepromType)
{
    // The text is complete before SaveText touches the target, so a failure while building it
    // leaves an existing file as it was.
    SaveText(env, path, ImageText(format, image, eepromType));
}

}  // namespace pelmora::cli
