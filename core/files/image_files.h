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
#include "image/records.h"

namespace pelmora {

// Readers: 0 on success, 1 when the file cannot be opened (buffer untouched)
// or, for .hex, its content is not valid. A successful read first fills the
// whole buffer with 0xFF; length warnings go to a box over the main window.
// Only regular files are read, and none longer than kMaxImageFileBytes: a
// FIFO, a device such as /dev/zero or a huge file fails at once with 1
// instead of hanging or filling the memory.
constexpr std::size_t kMaxImageFileBytes = kMaxInputBytes;
int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);
int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);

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

// Writers. A symbolic link is followed: the file it points to is written and
// the link stays. What happens depends on what the path names:
// - a regular file, or nothing yet: a temporary file beside it is written,
//   flushed to the disk, renamed over it and the folder flushed, so the
//   target holds either its old content or the complete new one. A new file
//   gets the mode the user's umask gives, a replaced one keeps its mode. In a
//   folder the user may not write, an existing file the user may write is
//   written in place (the one case where a failure can damage the file).
// - a FIFO, a terminal or another character device (/dev/null,
//   /dev/stdout): written into directly; nothing is replaced.
// - a directory or anything else: refused, nothing is touched.
enum class WriteResult : int {
    Ok = 0,
    CannotCreate = 1,   // neither a temporary file nor the target can be opened for writing
    Failed = 2,         // writing failed; a replaced file keeps its old content
    CannotReplace = 3,  // the target cannot be replaced; it keeps its old content
    IsADirectory = 4,   // refused
    NotAFile = 5,       // a socket, a block device...: refused
    CannotOpen = 6,     // a FIFO or device that cannot be opened (a FIFO nobody reads)
    SyncFailed = 7,     // the new content could not be flushed to the disk; the old content stays
    NotDurable = 8,     // the new content is in place, but its folder could not be flushed to the disk
    Damaged = 9,        // writing in place failed part way: the file holds neither content
};
// What a result means, in a few words for "cannot write PATH: ...".
const char* WriteResultText(WriteResult result);
// Whether the new content is in the target (Ok, and NotDurable).
inline bool NewContentInPlace(WriteResult result)
{
    return result == WriteResult::Ok || result == WriteResult::NotDurable;
}
WriteResult WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size);
WriteResult WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size);

// The .hex text of `size` bytes: "%02X\r\n" per byte.
std::string FormatHexImage(const std::uint8_t* data, unsigned size);

}  // namespace pelmora
