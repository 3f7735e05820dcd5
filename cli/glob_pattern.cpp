// SPDX-License-Identifier: MIT
#include "cli/glob_pattern.h"

#include <optional>

namespace pelmora::cli {

namespace {

// The set starting at pattern[at] == '['; whether it holds `c`, and where
// the pattern goes on after it. Nothing when the set is not closed.
struct SetMatch {
    bool holds = false;
    std::size_t next = 0;
};

std::optional<SetMatch> MatchSet(std::string_view pattern, std::size_t at, char c)
{
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated)
        ++i;
    bool holds = false;
    // A ']' first in the set is one of its members.
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            i += 2;
            high = pattern[i];
            if (high == '\\' && i + 1 < pattern.size())
                high = pattern[++i];
        }
        const auto u = static_cast<unsigned char>(c);
        if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high))
            holds = true;
        ++i;
    }
    if (i >= pattern.size())
        return std::nullopt;
    return SetMatch{holds != negated, i + 1};
}

}  // namespace

// Left to right with one saved star: on a mismatch the last '*' takes one
// more character. Linear in practice, never exponential.
bool GlobMatches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::optional<std::size_t> starP, starT;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '?') {
                ++p, ++t;
                continue;
            }
            if (c == '[') {
                if (const auto set = MatchSet(pattern, p, text[t])) {
                    if (set->holds) {
                        p = set->next, ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p, ++t;
                    continue;
                }
            } else {
                const bool escaped = c == '\\' && p + 1 < pattern.size();
                if (pattern[escaped ? p + 1 : p] == text[t]) {
                    p += escaped ? 2 : 1, ++t;
                    continue;
                }
            }
        }
        if (!starP)
            return false;
        p = *starP;
        t = ++*starT;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace pelmora::cli
