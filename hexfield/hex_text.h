// The rule set for hexadecimal text typed by the user: which characters a
// field accepts, and what number a text stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmora {

// Accepted: 0-9, A-F, a-f and the space (which counts as a 0 digit).
bool IsAcceptedHexChar(char32_t c);

// Index of the rightmost character that is not accepted; nothing when every
// character is accepted (an empty text included).
std::optional<std::size_t> FindInvalidHexChar(std::u16string_view text);
std::optional<std::size_t> FindInvalidHexChar(std::string_view text);

// The value of a text: the leading run of '0' and 'x' is dropped, then every
// character adds its digit value (0 for a character that is no hex digit) at
// its position from the right. Long texts keep the low 32 or 64 bits, so the
// low 16 bits are always the value of the rightmost four characters.
std::uint32_t ParseHexText(std::u16string_view text);
std::uint32_t ParseHexText(std::string_view text);
std::uint64_t ParseHexText64(std::u16string_view text);
std::uint64_t ParseHexText64(std::string_view text);

}  // namespace pelmora
