// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>

#include "hexfield/hex_text.h"

using namespace pelmora;

namespace {

// Runs the hex text functions over tables of texts and expected results. The lenient parsers turn
// any text into a number or bytes and count wrong characters as 0 digits, while
// FindInvalidHexChar() points at such a character and ParseStrictHex() refuses the text. Each
// table row is a small struct that a parameterised test reads through GetParam(). A PrintTo()
// beside each struct shows the row's text when a test fails.
struct ParseCase {
    std::u16string text;
    std::uint32_t value32;
    std::uint64_t value64;
};

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << Narrow(c.text) << '"'; }

class ParseHexTextTest : public ::testing::TestWithParam<ParseCase> {};

// Both widths read the same text, so they differ only once more than eight digits count.
TEST_P(ParseHexTextTest, GivesTheValueOfTheText)
{
    const auto& c = GetParam();
    EXPECT_EQ(ParseHexText(c.text), c.value32);
    EXPECT_EQ(ParseHexText64(c.text), c.value64);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexTextTest,
    ::testing::Values(
        ParseCase{u"", 0, 0},
        ParseCase{u"0000", 0, 0},
        ParseCase{u"0x000", 0, 0},
        ParseCase{u"x0x0", 0, 0},
        ParseCase{u"0x0A", 0xA, 0xA},
        ParseCase{u"0x1F", 0x1F, 0x1F},
        ParseCase{u"01F", 0x1F, 0x1F},
        ParseCase{u"ab", 0xAB, 0xAB},
        ParseCase{u"AB", 0xAB, 0xAB},
        ParseCase{u"1 2", 0x102, 0x102},        // a space is a 0 digit
        ParseCase{u"1G", 0x10, 0x10},           // so is any other character
        ParseCase{u"0X1F", 0x1F, 0x1F},         // upper-case X is not part of the prefix: a 0 digit
        ParseCase{u"161b", 0x161B, 0x161B},
        ParseCase{u"12345", 0x12345, 0x12345},
        ParseCase{u"ffffffff", 0xFFFFFFFF, 0xFFFFFFFF},
        // Long texts keep the low bits: the rightmost characters decide.
        ParseCase{u"123456789", 0x23456789, 0x123456789},
        ParseCase{u"abcdef0123456789", 0x23456789, 0xABCDEF0123456789},
        ParseCase{u"1abcdef0123456789", 0x23456789, 0xABCDEF0123456789}));

TEST(ParseHexText, LowSixteenBitsAreTheRightmostFourCharactersForAnyLength)
{
    const std::u16string digits = u"0123456789abcdef";
    for (std::size_t length = 4; length <= 24; ++length) {
        std::u16string text;
        // Stepping by 7, which shares no factor with 16, visits all sixteen digits before
        // repeating one. Length 4 takes indices 4, 11, 2 and 9 and gives "4b29".
        for (std::size_t i = 0; i < length; ++i)
            text += digits[(i * 7 + length) % 16];
        // Keeps the first digit significant. This happens at length 16, where the first index is
        // 16 % 16 = 0.
        if (text[0] == u'0')
            text[0] = u'1';
        // Cut after the first digit is settled, so text and tail agree on their last four
        // characters.
        const auto tail = text.substr(length - 4);
        EXPECT_EQ(ParseHexText(text) & 0xFFFF, ParseHexText(tail) & 0xFFFF) << "length " << length;
    }
}

TEST(ParseHexText, NarrowTextGivesTheSameValues)
{
    EXPECT_EQ(ParseHexText(std::string_view("0x1234")), 0x1234u);
    EXPECT_EQ(ParseHexText(std::string_view("12345")) & 0xFFFF, 0x2345u);
    EXPECT_EQ(ParseHexText64(std::string_view("0c76")), 0xC76u);
}

// The index counts from the left although the rightmost wrong character is the one reported;
// nullopt means that every character is accepted.
struct InvalidCase {
    std::u16string text;
    std::optional<std::size_t> index;
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << '"' << Narrow(c.text) << '"'; }

class FindInvalidHexCharTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(FindInvalidHexCharTest, FindsTheRightmostWrongCharacter)
{
    EXPECT_EQ(FindInvalidHexChar(GetParam().text), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindInvalidHexCharTest,
    ::testing::Values(
        InvalidCase{u"", std::nullopt},
        InvalidCase{u"0123456789abcdefABCDEF ", std::nullopt},
        InvalidCase{u"0x1F", 1},
        InvalidCase{u"12g4", 2},
        InvalidCase{u"G1Z2", 2},   // of two wrong characters the rightmost
        InvalidCase{u"ab\t", 2},   // no tab
        InvalidCase{u"-1", 0},     // no sign
        InvalidCase{u"\u00e41", 0},
        InvalidCase{u"X", 0}));

// Bytes left out of a row's braces are zero, so {0x12} also expects seven zero bytes.
struct BytesCase {
    std::u16string text;
    std::array<std::uint8_t, 8> bytes;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << '"' << Narrow(c.text) << '"'; }

class ParseHexBytesTest : public ::testing::TestWithParam<BytesCase> {};

// With an odd number of characters the first one forms a byte by itself: "123" gives 01 23, not 12
// 30.
TEST_P(ParseHexBytesTest, ReadsDigitPairsInAddressOrder)
{
    std::array<std::uint8_t, 8> bytes;
    bytes.fill(0xEE);  // every byte is written, reached or not
    ParseHexBytes(GetParam().text, bytes);
    EXPECT_EQ(bytes, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexBytesTest,
    ::testing::Values(
        BytesCase{u"", {}},
        BytesCase{u"12", {0x12}},
        BytesCase{u"1", {0x01}},
        BytesCase{u"123", {0x01, 0x23}},
        BytesCase{u"0011002200000000", {0x00, 0x11, 0x00, 0x22}},
        BytesCase{u"1200340000000056", {0x12, 0x00, 0x34, 0, 0, 0, 0, 0x56}},
        BytesCase{u"ffFFffFFffFFffFF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        BytesCase{u"1 2 ", {0x10, 0x20}},                                  // a space is a 0 digit
        BytesCase{u"0102030405060708aa", {1, 2, 3, 4, 5, 6, 7, 8}}));  // beyond the last byte: ignored

}  // namespace

TEST(ParseStrictHex, OnlyWholeDigitRunsWithinTheLimit)
{
    struct Case {
        const char* text;
        std::size_t maxDigits;
        std::optional<std::uint64_t> value;
    };
    // Each refusal has one cause: "1234" is too long for 3 digits, while "0x12" fits its limit of
    // 4 and fails on the x.
    const Case cases[] = {
        {"0c76", 4, 0x0C76},       {"C76", 4, 0xC76},          {"ffffffffffff", 12, 0xFFFFFFFFFFFF},
        {"1234", 3, std::nullopt}, {"", 4, std::nullopt},      {"12 4", 4, std::nullopt},
        {"0x12", 4, std::nullopt}, {"12g4", 4, std::nullopt},  {"ffffffffffffffff", 16, 0xFFFFFFFFFFFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::ParseStrictHex(c.text, c.maxDigits), c.value) << c.text;
}
