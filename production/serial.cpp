// SPDX-License-Identifier: MIT
#include "production/serial.h"

#include "hexfield/hex_text.h"

#include <cstdio>

#include "image/codecs.h"

namespace pelmora::production {

// Converts a serial between its number, its hex text and the six bytes in a ROM image, most
// significant byte first in each form.
std::string FormatSerial(Serial serial)
{
    char text[32];
    // The mask keeps the low 48 bits, so the text cannot grow past 12 digits.
    std::snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(serial & kLastSerial));
    return text;
}

std::optional<Serial> ParseSerial(std::string_view text)
{
    // A bare "0x" is not stripped and goes to the parser whole.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    const auto value = ParseStrictHex(text, 12);
    if (!value)
        return std::nullopt;
    return static_cast<Serial>(*value);
}

std::array<std::uint8_t, 6> SerialBytes(Serial serial)
{
    std::array<std::uint8_t, 6> bytes{};
    // Filled from the last byte backwards: 0x0102 gives 00 00 00 00 01 02.
    for (int i = 5; i >= 0; --i, serial >>= 8)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(serial & 0xFF);
    return bytes;
}

void WriteSerial(RomImageBytes& image, Serial serial)
{
    // Decoded first, so that encoding puts back the record's other fields with their present
    // values.
    GenericSetting generic;
    codec::DecodeGenericSetting(image.data(), generic);
    generic.SerialNumber = SerialBytes(serial);
    codec::EncodeGenericSetting(image.data(), generic);
}

Serial ReadSerial(const RomImageBytes& image)
{
    GenericSetting generic;
    codec::DecodeGenericSetting(image.data(), generic);
    Serial serial = 0;
    for (const std::uint8_t byte : generic.SerialNumber)
        serial = (serial << 8) | byte;
    return serial;
}

}  // namespace pelmora::production
