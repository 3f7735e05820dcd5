#include "image/dump_text.h"

#include <algorithm>

namespace pelmora {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void AppendHex(std::string& text, unsigned value, int digits)
{
    for (int d = digits - 1; d >= 0; --d)
        text += kDigits[(value >> (4 * d)) & 0xF];
}

}  // namespace

std::string DumpText(std::span<const std::uint8_t> image, unsigned size)
{
    size = static_cast<unsigned>(std::min<std::size_t>(size, image.size()));
    std::string text;
    text.reserve(8 + 48 + size * 3 + size / 16 * 7);
    text += "Index ";
    for (unsigned column = 0; column < 16; ++column) {
        AppendHex(text, column, 2);
        text += ' ';
    }
    text += '\n';
    for (unsigned i = 0; i < size; ++i) {
        if (i % 16 == 0) {
            text += '\n';
            AppendHex(text, i, 4);
            text += "  ";
        }
        AppendHex(text, image[i], 2);
        text += ' ';
    }
    return text;
}

}  // namespace pelmora
