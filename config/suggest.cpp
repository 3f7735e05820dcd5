// SPDX-License-Identifier: MIT
#include "config/suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace pelmora::config {

namespace {

// Picks the candidate a mistyped word most likely meant and phrases it as a tail for an error
// message. NearestName first ranks the candidates by EditDistance within the limit Tolerance sets,
// and tries prefixes only when none is that near. Both passes ignore case through SameLetter.
bool SameLetter(char a, char b)
{
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The edits a misspelling of `word` may have: more for longer words, so
// that "frob" does not turn into "read", and none but case for "-x", which is
// one letter away from every short option.
std::size_t Tolerance(std::string_view word)
{
    return word.size() <= 2 ? 0 : word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
}

bool StartsWith(std::string_view whole, std::string_view start)
{
    // The size test comes first because std::equal reads as many characters of `whole` as `start`
    // has.
    return start.size() < whole.size() &&
           std::equal(start.begin(), start.end(), whole.begin(), [](char a, char b) { return SameLetter(a, b); });
}

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // Optimal string alignment over three rows.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = SameLetter(a[i - 1], b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Swapped neighbours cost one edit, not two: for "raed" and "read", at i = j = 3,
            // before[1] is 0, so the cell becomes 1.
            if (i > 1 && j > 1 && SameLetter(a[i - 1], b[j - 2]) && SameLetter(a[i - 2], b[j - 1]))
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // After both swaps `before` holds row i-1 and `previous` row i; `current` is the oldest
        // row, free to overwrite.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // The swaps left the last row in `previous`. An empty `a` skips the loop and gives b.size().
    return previous[b.size()];
}

std::optional<std::string> NearestName(std::string_view word, std::span<const std::string> candidates)
{
    // An empty word would count as the start of every non-empty candidate.
    if (word.empty())
        return std::nullopt;
    const std::string* best = nullptr;
    // One past the limit, so the strict comparison below accepts up to the limit: a four-letter
    // word may be one edit away. On a tie the earlier candidate stays.
    std::size_t bestDistance = Tolerance(word) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &candidate;
        }
    }
    if (best != nullptr)
        return *best;
    // An abbreviation that names one candidate only.
    const std::string* only = nullptr;
    for (const std::string& candidate : candidates) {
        if (!StartsWith(candidate, word))
            continue;
        if (only != nullptr)
            return std::nullopt;
        only = &candidate;
    }
    return only != nullptr ? std::optional(*only) : std::nullopt;
}

std::string DidYouMean(std::string_view word, std::span<const std::string> candidates)
{
    const auto nearest = NearestName(word, candidates);
    return nearest ? "; did you mean '" + *nearest + "'?" : std::string();
}

std::string DidYouMean(std::string_view word, std::initializer_list<std::string> candidates)
{
    return DidYouMean(word, std::span<const std::string>(candidates.begin(), candidates.size()));
}

}  // namespace pelmora::config
