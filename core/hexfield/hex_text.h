// SPDX-License-Identifier: MIT
// The rule set for hexadecimal text typed by the user: which characters a
// field accepts, and what number a text stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace pelmora {

// The value of a hex digit (0-9, A-F, a-f), or -1 for any other character.
int HexDigitValue(char32_t c);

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

// The value of a text that is nothing but 1 to maxDigits hex digits (no
// prefix, no spaces); nothing for any other text. For command lines and
// device names, where a wrong character is an error rather than a 0.
std::optional<std::uint64_t> ParseStrictHex(std::string_view text, std::size_t maxDigits);

// Bytes in address order from a text of digit pairs: the first pair is the
// first byte. An odd number of digits gets one 0 in front; bytes the text
// does not reach are 0, digits beyond the last byte are ignored. Characters
// that are no hex digit count as 0, as in ParseHexText.
void ParseHexBytes(std::u16string_view text, std::span<std::uint8_t> bytes);

}  // namespace pelmora
