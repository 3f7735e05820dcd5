// SPDX-License-Identifier: MIT
// A shell-style pattern over a field's path ("eq_bank*.gain?", "*[!0-9]"),
// matched by our own code so that a pattern means the same on every
// system: '*' any run of characters ('.' and '/' included), '?' one
// character, "[...]" one of a set with ranges ("a-f") and '!' or '^' to
// negate, '\' takes the next character as itself. Bytes compare exactly;
// an unclosed '[' is an ordinary character. No classes ("[:digit:]"):
// a field's path has no use for them.
#pragma once

#include <string_view>

namespace pelmora::cli {

bool GlobMatches(std::string_view pattern, std::string_view text);

}  // namespace pelmora::cli
