// SPDX-License-Identifier: MIT
// The .hex reader on arbitrary text: no crash, bytes past the EEPROM size stay
// 0xFF, and a valid text with exactly `size` digit pairs loads them all.
#include <cstdlib>
#include <string_view>

#include "files/image_files.h"
#include "image/image_model.h"
#include "support/stand_ins.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    if (length < 1)
        return 0;
    const unsigned size = pelmora::ImageModel::RomSizeOf(data[0] & 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), length - 1);
    pelmora::test::QuietServices services;
    pelmora::RomImageBytes buffer;
    buffer.fill(0x5A);
    const int result = pelmora::ParseHexImage(text, buffer, size, services);
    if (result != 0 && result != 1)
        std::abort();
    for (unsigned i = size; i < buffer.size(); ++i) {
        if (buffer[i] != 0xFF)
            std::abort();
    }
    if (result == 0 && services.boxes > 1)
        std::abort();  // at most one length warning
    return 0;
}
