// SPDX-License-Identifier: MIT
#include "files/image_files.h"

#include "common/bounded_input.h"
#include "files/image_io.h"
#include "hexfield/hex_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <optional>

namespace pelmora {

namespace {

constexpr const char* kTooLong = "File length is greater than %d bytes, read only the first %d bytes!";
constexpr const char* kTooShort = "File length is only %d bytes, the remaining %d bytes used to add 0xff";

// Both readers read no further than the buffer, whatever size they are given.
unsigned ClampToBuffer(unsigned size) { return std::min<unsigned>(size, kImageBytes); }

int HexValue(char c) { return HexDigitValue(static_cast<unsigned char>(c)); }

bool IsSpacing(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

}  // namespace

int ParseBinImage(std::string_view content, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    size = ClampToBuffer(size);
    const auto length = static_cast<unsigned long long>(content.size());
    buffer.fill(0xFF);
    if (length > size)
        services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
    else if (length < size)
        services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(length), static_cast<int>(size - length)));
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(length, size));
    std::copy_n(content.begin(), count, buffer.begin());
    return 0;
}

int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    return ReadImageFile(path, buffer, size, services, ImageFileFormat::Bin).code;
}

int ParseHexImage(std::string_view text, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    buffer.fill(0xFF);
    size = ClampToBuffer(size);
    unsigned stored = 0;
    int pending = -1;
    std::size_t i = 0;
    for (; i < text.size() && stored < size; ++i) {
        const char c = text[i];
        if (IsSpacing(c))
            continue;
        const int value = HexValue(c);
        if (value < 0)
            return 1;
        if (pending < 0) {
            pending = value;
        } else {
            buffer[stored++] = static_cast<std::uint8_t>(pending * 16 + value);
            pending = -1;
        }
    }
    if (stored == size) {
        // Only whether more digits follow matters; the rest is not checked.
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                        [](char c) { return HexValue(c) >= 0; }))
            services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
        return 0;
    }
    if (pending >= 0)
        return 1;
    services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(stored), static_cast<int>(size - stored)));
    return 0;
}

int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    // As the text is parsed: a fault part way leaves the bytes before it.
    // ReadImageFile is the reader that leaves the buffer whole.
    const BoundedInput input = ReadBoundedFile(path);
    if (!input.ok)
        return 1;
    return ParseHexImage(input.bytes, buffer, size, services);
}

std::string FormatHexImage(const std::uint8_t* data, unsigned size)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(4u * size);
    for (unsigned i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
        text += "\r\n";
    }
    return text;
}

WriteResult WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size)).result;
}

WriteResult WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return WriteFileAtomically(path, FormatHexImage(data, size)).result;
}

}  // namespace pelmora

namespace pelmora {

std::optional<HexTextFault> FindHexTextFault(std::string_view text)
{
    std::size_t line = 1, lineStart = 0, digits = 0;
    HexTextFault lastDigit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (IsSpacing(c))
            continue;
        const HexTextFault here{line, i - lineStart + 1, c, false};
        if (HexValue(c) < 0)
            return here;
        ++digits;
        lastDigit = here;
    }
    if (digits % 2 == 0)
        return std::nullopt;
    lastDigit.unpaired = true;
    return lastDigit;
}

bool LooksLikeIntelHex(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == ':';
}

}  // namespace pelmora
