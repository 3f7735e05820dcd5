// .bin files hold the image bytes as they are; .hex files one byte per line
// as two upper-case hex digits and CR LF. `size` is the EEPROM size: the
// number of meaningful bytes of the 2048-byte buffer.
#pragma once

#include <string>
#include <string_view>

#include "common/user_services.h"
#include "image/records.h"

namespace pelmora {

// Readers: 0 on success, 1 when the file cannot be opened (buffer untouched)
// or, for .hex, its content is not valid. A successful read first fills the
// whole buffer with 0xFF; length warnings go to a box over the main window.
int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);
int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services);

// The .hex reader's text rules, without the file: digit pairs in either case,
// CR, LF, space and tab ignored anywhere. Same results as ReadHexFile.
int ParseHexImage(std::string_view text, RomImageBytes& buffer, unsigned size, UserServices& services);

// Writers: 0 on success. The target is replaced only by a complete file (a
// temporary file in the same folder is renamed over it), so a failure never
// leaves a truncated file behind.
enum WriteResult : int {
    kWriteOk = 0,
    kWriteCannotCreate = 1,  // the temporary file cannot be created
    kWriteFailed = 2,        // writing or flushing failed
    kWriteCannotReplace = 3, // the target cannot be replaced
};
int WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size);
int WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size);

// The .hex text of `size` bytes: "%02X\r\n" per byte.
std::string FormatHexImage(const std::uint8_t* data, unsigned size);

}  // namespace pelmora
