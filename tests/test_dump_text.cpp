// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "image/dump_text.h"
#include "image/format_mark.h"
#include "image/records.h"

using namespace pelmora;

namespace {

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Empty lines are kept and the rest after the last line break is added too: a break at the end of
// the text gives one more, empty entry. The line counts checked below therefore also prove that
// the dump does not end with a break.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(DumpText, AHeaderLineAnEmptyLineAndOneRowPerSixteenBytes)
{
    RomImageBytes image;
    // The bytes count up and wrap after 0xff, so offset 256 holds 00 again.
    std::iota(image.begin(), image.end(), 0);
    for (unsigned size : {256u, 512u, 1024u, 2048u}) {
        const auto lines = Lines(DumpText(image, size));
        ASSERT_EQ(lines.size(), 2 + size / 16) << size;
        EXPECT_EQ(lines[0], "Index 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "0000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
        // The last row starts 16 bytes before the end: 2048 - 16 = 2032, printed as 07f0.
        EXPECT_EQ(lines.back().substr(0, 4), Hex4(size - 16));
    }
}

TEST(DumpText, NeverReadsPastTheImage)
{
    const std::vector<std::uint8_t> bytes(20, 0xAB);
    const auto lines = Lines(DumpText(bytes, 2048));
    // 20 bytes make one full row and one of four bytes, plus the two heading lines. The short row
    // is not padded, and the requested 2048 does not add rows.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "0010  ab ab ab ab ");
}

// The text line by line is the same text, for every size and a short image.
TEST(DumpText, LineByLineGivesTheSameText)
{
    RomImageBytes image;
    std::iota(image.begin(), image.end(), 7);
    const std::vector<std::uint8_t> shortImage(20, 0xAB);
    struct Case {
        std::span<const std::uint8_t> bytes;
        unsigned size;
    };
    // Size 24 is not a multiple of 16, and the short image ends long before the requested size. In
    // both cases the line count has to agree with the full text.
    for (const Case& c : {Case{image, 256}, Case{image, 2048}, Case{image, 24}, Case{shortImage, 2048}}) {
        std::string joined;
        // The break goes in front of each line but the first, since the text has none at its end.
        for (unsigned line = 0; line < DumpLineCount(c.bytes, c.size); ++line)
            joined += (line == 0 ? "" : "\n") + DumpLine(c.bytes, c.size, line);
        EXPECT_EQ(joined, DumpText(c.bytes, c.size)) << c.size;
    }
    EXPECT_EQ(DumpLine(image, 256, 99), "");  // past the last row
}

// A byte's cell holds its two digits, and every column of the cell (the
// digits and the space after them) leads back to the byte.
TEST(DumpText, CellsAndBytesMapBothWays)
{
    RomImageBytes image;
    // Starting at 0x31 makes each value differ from the low byte of its own offset, so mixing up
    // the two would show.
    std::iota(image.begin(), image.end(), 0x31);
    const unsigned size = 512;
    const auto lines = Lines(DumpText(image, size));
    for (unsigned offset = 0; offset < size; ++offset) {
        const DumpCell cell = DumpCellOf(offset);
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", image[offset]);
        ASSERT_EQ(lines.at(cell.line).substr(cell.column, 2), digits) << offset;
        for (unsigned column = cell.column; column < cell.column + 3; ++column)
            ASSERT_EQ(DumpByteAt(cell.line, column, size), offset) << offset << " column " << column;
    }
    struct Miss {
        unsigned line, column;
    };
    // The header, the empty line, the offset field, past the row's end, past the EEPROM.
    for (const Miss& m : {Miss{0, 9}, Miss{1, 0}, Miss{2, 0}, Miss{2, 5}, Miss{2, 54}, Miss{2 + size / 16, 6}})
        EXPECT_EQ(DumpByteAt(m.line, m.column, size), std::nullopt) << m.line << ":" << m.column;
}

TEST(FormatMark, TheChipsMarkIsC7AndType6)
{
    struct Case {
        std::uint8_t b0, b1;
        bool has;
        std::uint8_t converted1;
    };
    // The first byte must be exactly 0xC7, while in the second only the high digit counts.
    // Converting keeps the low digit: 0x51 becomes 0x61 and 0x0F becomes 0x6F.
    const Case cases[] = {{0xC7, 0x61, true, 0x61}, {0xC6, 0x61, false, 0x61}, {0xC7, 0x51, false, 0x61},
                          {0x00, 0x0F, false, 0x6F}, {0xC7, 0x6F, true, 0x6F}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> image = {c.b0, c.b1, 0x55};
        EXPECT_EQ(HasDeviceFormatMark(image), c.has);
        ConvertToDeviceFormat(image);
        // The third byte comes back as 0x55, so converting touches the first two alone.
        EXPECT_EQ(image, (std::vector<std::uint8_t>{0xC7, c.converted1, 0x55}));
        EXPECT_TRUE(HasDeviceFormatMark(image));
    }
    // One byte cannot hold the mark, so the check says no and the conversion leaves it as it was.
    std::vector<std::uint8_t> tooShort = {0x12};
    EXPECT_FALSE(HasDeviceFormatMark(tooShort));
    ConvertToDeviceFormat(tooShort);
    EXPECT_EQ(tooShort[0], 0x12);
}

}  // namespace
