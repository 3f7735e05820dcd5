// SPDX-License-Identifier: MIT
#include "hexfield/hex_text.h"

#include <algorithm>

namespace pelmora {

namespace {

// Characters that are no hex digit count as a 0 digit.
unsigned DigitValue(char32_t c)
{
    // HexDigitValue gives -1 for a space, so an accepted blank becomes 0 here, and so does a
    // character the caller did not filter out.
    const int value = HexDigitValue(c);
    return value < 0 ? 0u : static_cast<unsigned>(value);
}

template <typename Char>
std::optional<std::size_t> FindInvalid(std::basic_string_view<Char> text)
{
    // The index is tested before it is decremented, so the body sees size - 1 down to 0 and an
    // empty text never enters the loop.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (!IsAcceptedHexChar(static_cast<char32_t>(text[i])))
            return i;
    }
    return std::nullopt;
}

// Unsigned arithmetic wraps, so digits beyond the width of Value add nothing.
template <typename Value, typename Char>
Value Parse(std::basic_string_view<Char> text)
{
    std::size_t start = 0;
    // An 'x' is dropped only within this leading run. Later on it takes a digit position with
    // value 0, so "0x1F" gives 0x1F but "1x2" gives 0x102.
    while (start < text.size() && (text[start] == Char('0') || text[start] == Char('x')))
        ++start;
    Value value = 0;
    for (std::size_t i = start; i < text.size(); ++i)
        value = static_cast<Value>(value * 16u + DigitValue(static_cast<char32_t>(text[i])));
    return value;
}

}  // namespace

int HexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

bool IsAcceptedHexChar(char32_t c)
{
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::optional<std::size_t> FindInvalidHexChar(std::u16string_view text) { return FindInvalid(text); }
std::optional<std::size_t> FindInvalidHexChar(std::string_view text) { return FindInvalid(text); }

std::uint32_t ParseHexText(std::u16string_view text) { return Parse<std::uint32_t>(text); }
std::uint32_t ParseHexText(std::string_view text) { return Parse<std::uint32_t>(text); }
std::uint64_t ParseHexText64(std::u16string_view text) { return Parse<std::uint64_t>(text); }
std::uint64_t ParseHexText64(std::string_view text) { return Parse<std::uint64_t>(text); }

void ParseHexBytes(std::u16string_view text, std::span<std::uint8_t> bytes)
{
    // The loop below ORs half-bytes in, so old contents must go first. This also zeroes the bytes
    // a short text does not reach.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    // With an odd count, a virtual '0' stands at digit position 0.
    const std::size_t lead = text.size() % 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "ABC" has lead 1, so its digits take positions 1, 2 and 3 and the bytes become 0A BC.
        // Even positions fill the high half of a byte, odd ones the low half.
        const std::size_t digit = i + lead;
        const std::size_t byte = digit / 2;
        if (byte >= bytes.size())
            break;
        const unsigned value = DigitValue(static_cast<char32_t>(text[i]));
        bytes[byte] = static_cast<std::uint8_t>(bytes[byte] | (digit % 2 ? value : value << 4));
    }
}

std::optional<std::uint64_t> ParseStrictHex(std::string_view text, std::size_t maxDigits)
{
    // Sixteen digits fill 64 bits, so this fixed cap holds even for a larger maxDigits, and the
    // shift below never pushes a digit out.
    if (text.empty() || text.size() > maxDigits || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(static_cast<unsigned char>(c));
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace pelmora
