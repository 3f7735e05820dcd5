// SPDX-License-Identifier: MIT
// "Did you mean ...": the name nearest to a misspelling, for commands,
// options and fields alike.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::config {

// Edits (insert, delete, replace, swap of neighbours) that turn `a` into
// `b`, letters compared without case.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to `word`, when it is near enough to be what was
// meant: a few edits for a long word, one for a short one, or `word` is the
// start of exactly that candidate. Nothing when none is close.
std::optional<std::string> NearestName(std::string_view word, std::span<const std::string> candidates);

// "; did you mean 'NAME'?" for the nearest candidate, else "".
std::string DidYouMean(std::string_view word, std::span<const std::string> candidates);
std::string DidYouMean(std::string_view word, std::initializer_list<std::string> candidates);

}  // namespace pelmora::config
