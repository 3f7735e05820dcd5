// SPDX-License-Identifier: MIT
#include "image/dump_text.h"

#include <algorithm>

namespace pelmora {

namespace {

// Renders the leading bytes of an image as a hex dump, whole in DumpText or one line at a time in
// DumpLine. Both go through AppendHeader and AppendRow, so their characters agree. DumpCellOf
// turns a byte offset into a line and column and DumpByteAt turns them back; both rest on the two
// column constants, which must equal the widths AppendRow writes. Nothing is kept between calls.
constexpr char kDigits[] = "0123456789abcdef";
constexpr unsigned kOffsetColumns = 6;  // "%04x  ", as wide as "Index "
constexpr unsigned kCellColumns = 3;    // "%02x "

void AppendHex(std::string& text, unsigned value, int digits)
{
    // Highest digit first; bits above `digits` digits are dropped.
    for (int d = digits - 1; d >= 0; --d)
        text += kDigits[(value >> (4 * d)) & 0xF];
}

unsigned Shown(std::span<const std::uint8_t> image, unsigned size)
{
    // The minimum never exceeds `size`, so the cast loses nothing.
    return static_cast<unsigned>(std::min<std::size_t>(size, image.size()));
}

void AppendHeader(std::string& text)
{
    text += "Index ";
    for (unsigned column = 0; column < kDumpBytesPerRow; ++column) {
        AppendHex(text, column, 2);
        text += ' ';
    }
}

// Row `row` of the first `size` bytes (the last one may be short).
void AppendRow(std::string& text, std::span<const std::uint8_t> image, unsigned size, unsigned row)
{
    const unsigned first = row * kDumpBytesPerRow;
    AppendHex(text, first, 4);
    text += "  ";
    for (unsigned i = first; i < std::min(size, first + kDumpBytesPerRow); ++i) {
        AppendHex(text, image[i], 2);
        text += ' ';
    }
}

}  // namespace

std::string DumpText(std::span<const std::uint8_t> image, unsigned size)
{
    size = Shown(image, size);
    std::string text;
    // Header 6 + 48 and two line ends, 3 per byte, 7 per full row for newline and offset.
    text.reserve(8 + 48 + size * 3 + size / 16 * 7);
    AppendHeader(text);
    text += '\n';
    for (unsigned row = 0; row * kDumpBytesPerRow < size; ++row) {
        text += '\n';
        AppendRow(text, image, size, row);
    }
    return text;
}

unsigned DumpLineCount(std::span<const std::uint8_t> image, unsigned size)
{
    // Rounds up: 17 bytes give 2 + 32 / 16 = 4 lines.
    return kDumpFirstRowLine + (Shown(image, size) + kDumpBytesPerRow - 1) / kDumpBytesPerRow;
}

std::string DumpLine(std::span<const std::uint8_t> image, unsigned size, unsigned line)
{
    std::string text;
    if (line == 0)
        AppendHeader(text);
    else if (line >= kDumpFirstRowLine && line < DumpLineCount(image, size))
        AppendRow(text, image, Shown(image, size), line - kDumpFirstRowLine);
    return text;
}

DumpCell DumpCellOf(unsigned offset)
{
    return {kDumpFirstRowLine + offset / kDumpBytesPerRow, kOffsetColumns + kCellColumns * (offset % kDumpBytesPerRow)};
}

std::optional<unsigned> DumpByteAt(unsigned line, unsigned column, unsigned size)
{
    if (line < kDumpFirstRowLine || column < kOffsetColumns)
        return std::nullopt;
    const unsigned cell = (column - kOffsetColumns) / kCellColumns;
    const unsigned offset = (line - kDumpFirstRowLine) * kDumpBytesPerRow + cell;
    // Without the cell test, column 54 would name the next row's first byte.
    if (cell >= kDumpBytesPerRow || offset >= size)
        return std::nullopt;
    return offset;
}

}  // namespace pelmora
