// SPDX-License-Identifier: MIT
#include "device/eeprom_words.h"

#include <algorithm>
#include <numeric>

#include "image/records.h"

namespace pelmora {

namespace {

// Lists the word numbers a transfer should move, either all of them or just those where two images
// differ.
constexpr unsigned kBlockBytes = 256;

unsigned WholeBlockWords(std::size_t size)
{
    // The division drops a partial block: 600 bytes give 2 blocks, 512 bytes, 256 words. Sizes
    // above 2048 give 1024.
    return static_cast<unsigned>(std::min(size, kImageBytes) / kBlockBytes * kBlockBytes / 2);
}

}  // namespace

std::vector<unsigned> AllWords(unsigned size)
{
    std::vector<unsigned> words(WholeBlockWords(size));
    std::iota(words.begin(), words.end(), 0u);
    return words;
}

std::vector<unsigned> DifferingWords(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    std::vector<unsigned> words;
    const unsigned count = WholeBlockWords(std::min(a.size(), b.size()));
    for (unsigned w = 0; w < count; ++w)
        if (a[2 * w] != b[2 * w] || a[2 * w + 1] != b[2 * w + 1])
            words.push_back(w);
    return words;
}

}  // namespace pelmora
