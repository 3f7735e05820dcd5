// SPDX-License-Identifier: MIT
// The Intel HEX reader on arbitrary text: no crash; a fault leaves the buffer
// as it was; a success writes nothing past the EEPROM size and reports an
// end within it; and what it read, written out and read again, is the same.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "files/intel_hex.h"
#include "image/image_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    if (length < 1)
        return 0;
    const unsigned size = pelmora::ImageModel::RomSizeOf(data[0] & 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), length - 1);
    pelmora::RomImageBytes buffer;
    buffer.fill(0x5A);
    const pelmora::RomImageBytes before = buffer;
    const pelmora::IntelHexRead read = pelmora::ParseIntelHex(text, buffer, size);
    if (read.fault) {
        if (buffer != before || read.fault->what.empty() || read.fault->line == 0)
            std::abort();
        return 0;
    }
    if (read.end > size || !std::equal(buffer.begin() + size, buffer.end(), before.begin() + size))
        std::abort();
    pelmora::RomImageBytes again;
    again.fill(0x00);
    const pelmora::IntelHexRead reread = pelmora::ParseIntelHex(pelmora::FormatIntelHex(buffer.data(), size), again, size);
    if (reread.fault || !std::equal(buffer.begin(), buffer.begin() + size, again.begin()))
        std::abort();
    return 0;
}
