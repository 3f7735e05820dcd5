// SPDX-License-Identifier: MIT
// The hex text functions on arbitrary UTF-16 text: the 32-bit value is the low
// half of the 64-bit one, and the invalid-character index is the rightmost
// character that is not accepted.
#include <cstdlib>
#include <string>

#include "hexfield/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < length; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    if (static_cast<std::uint32_t>(pelmora::ParseHexText64(text)) != pelmora::ParseHexText(text))
        std::abort();

    const auto bad = pelmora::FindInvalidHexChar(text);
    if (bad) {
        if (*bad >= text.size() || pelmora::IsAcceptedHexChar(text[*bad]))
            std::abort();
    }
    const std::size_t from = bad ? *bad + 1 : 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!pelmora::IsAcceptedHexChar(text[i]))
            std::abort();
    }
    return 0;
}
