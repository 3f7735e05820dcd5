// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "device/eeprom_words.h"

using namespace pelmora;

namespace {

// Checks the mapping of EEPROM bytes to two-byte words: AllWords lists the word indices of a
// size's whole blocks, and DifferingWords names the words where two buffers differ, whichever
// comes first.
TEST(EepromWords, AllWordsAreThoseOfWholeBlocks)
{
    // 300 rounds down to one 256-byte block, so 128 words; 100 holds no whole block; 4096 yields
    // no more than 2048.
    const std::pair<unsigned, std::size_t> cases[] = {{256, 128}, {2048, 1024}, {300, 128}, {100, 0}, {4096, 1024}};
    for (const auto& [size, count] : cases) {
        const std::vector<unsigned> words = AllWords(size);
        ASSERT_EQ(words.size(), count) << size;
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(words[i], i) << size;
    }
}

struct DiffCase {
    const char* name;
    std::vector<unsigned> changedBytes;  // of `b`, flipped
    std::size_t bSize;
    std::vector<unsigned> words;
};

class DifferingWordsCases : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DifferingWordsCases, NameEveryWordWithEitherByteChanged)
{
    std::vector<std::uint8_t> a(512);
    for (unsigned i = 0; i < a.size(); ++i)
        a[i] = static_cast<std::uint8_t>(i * 11 + 5);
    std::vector<std::uint8_t> b(a.begin(), a.begin() + GetParam().bSize);
    // Offsets must lie below bSize and appear once, since a second flip would undo the first.
    for (unsigned byte : GetParam().changedBytes)
        b[byte] ^= 0x01;
    EXPECT_EQ(DifferingWords(a, b), GetParam().words);
    EXPECT_EQ(DifferingWords(b, a), GetParam().words);
}

// A word index is the byte offset halved, so 26 and 27 share word 13. At 400 bytes only the first
// 256 count, which drops byte 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, DifferingWordsCases,
    ::testing::Values(DiffCase{"Same", {}, 512, {}},
                      DiffCase{"EvenByte", {26}, 512, {13}},
                      DiffCase{"OddByte", {27}, 512, {13}},
                      DiffCase{"BothBytesOneWord", {26, 27}, 512, {13}},
                      DiffCase{"AcrossAWordBoundary", {27, 28}, 512, {13, 14}},
                      DiffCase{"FirstAndLast", {0, 511}, 512, {0, 255}},
                      // Only the whole blocks both have are compared.
                      DiffCase{"ShorterSide", {3, 300}, 400, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
