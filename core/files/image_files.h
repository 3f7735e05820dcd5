// SPDX-License-Identifier: MIT
// .bin files hold the image bytes as they are; .hex files one byte per line
// as two upper-case hex digits and CR LF. `size` is the EEPROM size: the
// number of meaningful bytes of the 2048-byte buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/bounded_input.h"
#include "common/user_services.h"
#include "files/file_writer.h"
#include "image/records.h"

namespace pelmora {

// Readers: 0 on success, 1 when the file cannot be read (the buffer is
// untouched) or, for .hex, its content is not valid (the bytes before the
// fault are in the buffer, the rest 0xFF). A successful read
// first fills the whole buffer with 0xFF; length warnings go to a box over
// the main window. Files come in through the bounded reader (see
// ReadImageFile in files/image_io.h, which also says why a read failed): a
// device such as /dev/zero, a FIFO nothing was written into or a file
// longer than kMaxImageFileBytes fails at once instead of hanging or filling
// the memory.
constexpr std::size_t kMaxImageFileBytes = kMaxInputBytes;
int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);
int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);

// The .bin reader's rule on bytes already read: 0xFF first, then as many
// bytes as fit, with the length warnings. Always 0.
int ParseBinImage(std::string_view content, RomImageBytes& buffer, unsigned size, UserServices& services);

// The .hex reader's text rules, without the file: digit pairs in either case,
// CR, LF, space and tab ignored anywhere. Same results as ReadHexFile.
int ParseHexImage(std::string_view text, RomImageBytes& buffer, unsigned size, UserServices& services);

// Where a .hex text breaks those rules, for a message that points at it:
// the first character that is neither a hex digit nor spacing, or, when the
// digits do not pair, the last digit. Line and column count from 1, the
// column in bytes.
struct HexTextFault {
    std::size_t line = 0;
    std::size_t column = 0;
    char character = 0;
    bool unpaired = false;  // a digit without its partner, not a stray character
};
std::optional<HexTextFault> FindHexTextFault(std::string_view text);
// Intel HEX (records of the form ":LLAAAATT..."): its first line starts
// with ':'. Such a text is no .hex image of this program.
bool LooksLikeIntelHex(std::string_view text);

// Writers, through WriteFileAtomically (files/file_writer.h).
WriteResult WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size);
WriteResult WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size);

// The .hex text of `size` bytes: "%02X\r\n" per byte.
std::string FormatHexImage(const std::uint8_t* data, unsigned size);

}  // namespace pelmora
