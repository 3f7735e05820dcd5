// SPDX-License-Identifier: MIT
#include "files/image_io.h"

#include "common/bounded_input.h"
#include "files/file_names.h"
#include "files/intel_hex.h"

namespace pelmora {

namespace {

ImageRead Refused(ImageFileFormat format, std::string why, std::size_t line = 0, std::size_t column = 0)
{
    ImageRead read;
    read.code = 1;
    read.format = format;
    read.why = std::move(why);
    read.line = line;
    read.column = column;
    return read;
}

// Parses into a copy, so that a failed read leaves the caller's buffer as it was.
ImageRead ParseIntoCopy(std::string_view content, ImageFileFormat format, RomImageBytes& buffer, unsigned size,
                        UserServices& services)
{
    RomImageBytes draft = buffer;
    ImageRead read;
    read.format = format;
    switch (format) {
    case ImageFileFormat::Bin: ParseBinImage(content, draft, size, services); break;
    case ImageFileFormat::Hex:
        // Only the digits up to the EEPROM's size count: what follows is not
        // judged. A refusal comes before any length box.
        if (ParseHexImage(content, draft, size, services) != 0) {
            const auto fault = FindHexTextFault(content);
            if (!fault)
                return Refused(format, "it is not a .hex image");
            return Refused(format, HexTextFaultText(*fault), fault->line, fault->column);
        }
        break;
    case ImageFileFormat::IntelHex: {
        const IntelHexRead parsed = ParseIntelHex(content, draft, size);
        if (parsed.fault)
            return Refused(format, parsed.fault->what, parsed.fault->line, parsed.fault->column);
        read.end = parsed.end;
        break;
    }
    case ImageFileFormat::Toml:
    case ImageFileFormat::Json: return Refused(format, "it is a config, not an image file");
    }
    buffer = draft;
    return read;
}

}  // namespace

std::optional<ImageFileFormat> FileFormatOfName(std::string_view path)
{
    if (path == "-")
        return std::nullopt;
    const std::string extension = LowerExtensionOf(path);
    if (extension == "bin")
        return ImageFileFormat::Bin;
    if (extension == "hex")
        return ImageFileFormat::Hex;
    if (extension == "ihx" || extension == "ihex")
        return ImageFileFormat::IntelHex;
    if (extension == "toml")
        return ImageFileFormat::Toml;
    if (extension == "json")
        return ImageFileFormat::Json;
    return std::nullopt;
}

bool IsConfigFormat(ImageFileFormat format)
{
    return format == ImageFileFormat::Toml || format == ImageFileFormat::Json;
}

const char* FileFormatName(ImageFileFormat format)
{
    switch (format) {
    case ImageFileFormat::Bin: return "bin";
    case ImageFileFormat::Hex: return "hex";
    case ImageFileFormat::IntelHex: return "ihex";
    case ImageFileFormat::Toml: return "toml";
    case ImageFileFormat::Json: return "json";
    }
    return "bin";
}

ImageFileFormat FileFormatOfContent(ImageFileFormat named, std::string_view content)
{
    return named == ImageFileFormat::Hex && LooksLikeIntelHex(content) ? ImageFileFormat::IntelHex : named;
}

ImageRead ParseImageContent(std::string_view content, ImageFileFormat format, RomImageBytes& buffer, unsigned size,
                            UserServices& services)
{
    return ParseIntoCopy(content, FileFormatOfContent(format, content), buffer, size, services);
}

ImageRead ReadImageFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services,
                        std::optional<ImageFileFormat> format)
{
    const std::optional<ImageFileFormat> named = format ? format : FileFormatOfName(path);
    if (!named)
        return Refused(ImageFileFormat::Bin, "its name says no image format (.bin, .hex, .ihx or .ihex)");
    if (IsConfigFormat(*named))
        return Refused(*named, "it is a config, not an image file");
    const BoundedInput input = ReadBoundedFile(path);
    if (!input.ok)
        return Refused(*named, input.why);
    return ParseImageContent(input.bytes, *named, buffer, size, services);
}

std::string ShownCharacter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F ? "'" + std::string(1, c) + "'" : Format("byte 0x%02x", u);
}

std::string HexTextFaultText(const HexTextFault& fault)
{
    return fault.unpaired ? "the digit " + ShownCharacter(fault.character) + " has no partner"
                          : ShownCharacter(fault.character) + " is no hex digit";
}

std::string ImageReadText(const ImageRead& read)
{
    if (read.ok() || read.line == 0)
        return read.why;
    return "line " + std::to_string(read.line) + ", column " + std::to_string(read.column) + ": " + read.why;
}

std::string ImageFileContent(ImageFileFormat format, const std::uint8_t* data, unsigned size)
{
    switch (format) {
    case ImageFileFormat::Bin: return std::string(reinterpret_cast<const char*>(data), size);
    case ImageFileFormat::Hex: return FormatHexImage(data, size);
    case ImageFileFormat::IntelHex: return FormatIntelHex(data, size);
    case ImageFileFormat::Toml:
    case ImageFileFormat::Json: break;
    }
    return {};
}

FileWrite WriteImageFile(const std::string& path, ImageFileFormat format, const std::uint8_t* data, unsigned size)
{
    if (IsConfigFormat(format))
        return {WriteResult::NotAFile, 0};
    return WriteFileAtomically(path, ImageFileContent(format, data, size));
}

}  // namespace pelmora
