// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "cli/glob_pattern.h"

using pelmora::cli::GlobMatches;

namespace {

// One row of the table below. The name becomes the last part of the test's name, so it must be
// unique and made of letters, digits or underscores. The strings are std::string so that a row can
// build one, as ManyStarsNoBlowUp does.
struct Case {
    const char* name;
    std::string pattern;
    std::string text;
    bool matches;
};

// gtest finds this overload through the argument's type and prints the name; without it a failure
// would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class GlobPattern : public testing::TestWithParam<Case> {};

TEST_P(GlobPattern, MatchesAsTheShellDoes)
{
    EXPECT_EQ(GlobMatches(GetParam().pattern, GetParam().text), GetParam().matches)
        << "'" << GetParam().pattern << "' on '" << GetParam().text << "'";
}

// StarBacktracks needs the second star to pass over the first b of xaxxbab and take xxba, since
// the pattern must end on the last b. In ManyStarsNoBlowUp the text has no b, so each way to share
// the sixty letters among eight stars fails, and a matcher that tried them all would not finish in
// useful time.
INSTANTIATE_TEST_SUITE_P(Patterns, GlobPattern,
    testing::Values(
        Case{"EmptyOnEmpty", "", "", true},
        Case{"EmptyOnText", "", "a", false},
        Case{"LiteralWhole", "header.usbvid", "header.usbvid", true},
        Case{"LiteralIsNotASubstring", "usbvid", "header.usbvid", false},
        Case{"StarAlone", "*", "", true},
        Case{"StarCrossesDotsAndSlashes", "header*vid", "header.usb/vid", true},
        Case{"StarBacktracks", "*a*b", "xaxxbab", true},
        Case{"StarNeedsTheTail", "*.gain", "eq_bank[j].gainx", false},
        Case{"ManyStarsNoBlowUp", "a*a*a*a*a*a*a*a*b", std::string(60, 'a'), false},
        Case{"QuestionIsOneCharacter", "gain?", "gain1", true},
        Case{"QuestionNeedsACharacter", "gain?", "gain", false},
        Case{"SetHolds", "gain[0-3]", "gain2", true},
        Case{"SetHoldsNot", "gain[0-3]", "gain7", false},
        Case{"SetNegatedWithBang", "gain[!0-3]", "gain7", true},
        Case{"SetNegatedWithCaret", "gain[^0-3]", "gain2", false},
        Case{"BracketFirstInSet", "a[]]b", "a]b", true},
        Case{"BracketsOfAPath", "i2c_bank\\[k\\].*", "i2c_bank[k].initregaddr[3]", true},
        Case{"SetOfBracket", "i2c_bank[[]k]*", "i2c_bank[k].x", true},
        Case{"UnclosedSetIsLiteral", "a[b", "a[b", true},
        Case{"UnclosedSetNeedsItsBracket", "a[b", "ab", false},
        Case{"EscapedStarIsAStar", "a\\*", "a*", true},
        Case{"EscapedStarMatchesNoRun", "a\\*", "abc", false},
        Case{"DashAtTheEndIsAMember", "x[a-]", "x-", true},
        Case{"HighBytesCompareExactly", "\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
        Case{"RangeOverHighBytes", "[\x80-\xFF]", "\xC3", true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
