// SPDX-License-Identifier: MIT
#include "image/format_mark.h"

namespace pelmora {

// Tests for and stamps the two-byte format mark; only the high nibble of byte 1 counts in the
// test, and spans under two bytes never match.
bool HasDeviceFormatMark(std::span<const std::uint8_t> image)
{
    return image.size() >= 2 && image[0] == kDeviceFormatTag && image[1] >> 4 == kDeviceFormatType;
}

void ConvertToDeviceFormat(std::span<std::uint8_t> image)
{
    if (image.size() < 2)
        return;
    image[0] = kDeviceFormatTag;
    image[1] = static_cast<std::uint8_t>(kDeviceFormatType << 4 | (image[1] & 0x0F));
}

}  // namespace pelmora
