// SPDX-License-Identifier: MIT
// The one place an image file is chosen, read and written. Every face (the
// window, its Show/Write ROM page, pelmora-cli, pelmora-station, the virtual
// chip) reads and writes images through these, so that a path means the same
// format and fails with the same words everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/user_services.h"
#include "files/file_writer.h"
#include "files/image_files.h"
#include "image/records.h"

namespace pelmora {

// Bin: the bytes as they are. Hex: one byte per line as two hex digits.
// IntelHex: ":LLAAAATT..." records. Toml and Json are configs: the config
// library reads and writes them; here they are only named, so that callers
// can send them there.
enum class ImageFileFormat { Bin, Hex, IntelHex, Toml, Json };

// The format a name says: .bin, .hex, .ihx or .ihex, .toml, .json in any
// case. nullopt for any other name, and for "-" (stdin or stdout), which has
// none.
std::optional<ImageFileFormat> FileFormatOfName(std::string_view path);
bool IsConfigFormat(ImageFileFormat format);
// "bin", "hex", "ihex", "toml", "json".
const char* FileFormatName(ImageFileFormat format);
// The format of content said to be `named`: a .hex whose first line starts
// with ':' is Intel HEX; everything else is what its name says.
ImageFileFormat FileFormatOfContent(ImageFileFormat named, std::string_view content);

// A read: code 0 when the image is in the buffer, else 1 with the buffer
// untouched and the cause in words. For a text format, `line` and `column`
// (from 1, the column in bytes) point at the first thing wrong; 0 when the
// cause is not in the text.
struct ImageRead {
    int code = 0;
    ImageFileFormat format = ImageFileFormat::Bin;  // as read: a .hex holding Intel HEX says IntelHex
    std::string why;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t end = 0;  // Intel HEX: one past the highest address its records wrote
    bool ok() const { return code == 0; }
};

// Reads the image at `path` (a .bin, .hex, .ihx or .ihex, or `format` when
// given) through the bounded reader into the first `size` bytes of `buffer`.
// A .bin or .hex image fills the buffer with 0xFF first and says when its
// length differs from `size` in a box; an Intel HEX image changes only the
// bytes its records name. A config or another name is refused (its format
// is in the result, for the caller to send a config where configs go).
ImageRead ReadImageFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services,
                        std::optional<ImageFileFormat> format = std::nullopt);
// The same on content already read (stdin); `format` is what it is said to
// be, before a .hex is looked into.
ImageRead ParseImageContent(std::string_view content, ImageFileFormat format, RomImageBytes& buffer, unsigned size,
                            UserServices& services);

// "line 3, column 2: 'x' is no hex digit", or the cause alone when it is
// not in the text.
std::string ImageReadText(const ImageRead& read);
// What a .hex fault is, without where: "'x' is no hex digit", "the digit
// 'A' has no partner".
std::string HexTextFaultText(const HexTextFault& fault);
// A character as a message shows it: 'x', or byte 0x80 when not printable.
std::string ShownCharacter(char c);

// The text or bytes of an image file in Bin, Hex or IntelHex (a config
// format gives nothing: it needs the config library).
std::string ImageFileContent(ImageFileFormat format, const std::uint8_t* data, unsigned size);
// Writes the first `size` bytes as `format` through the one atomic writer.
// A config format is refused with NotAFile before anything is touched.
FileWrite WriteImageFile(const std::string& path, ImageFileFormat format, const std::uint8_t* data, unsigned size);

}  // namespace pelmora
