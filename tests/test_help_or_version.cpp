// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "widgets/help_or_version.h"

using namespace pelmora;

namespace {

// argv as a program gets it: the program's name first, then the words.
class Arguments {
public:
    // The words are copied because argv hands out char*, while the literals passed in are const.
    explicit Arguments(const std::vector<const char*>& words)
    {
        text_.emplace_back("pelmora");
        text_.insert(text_.end(), words.begin(), words.end());
        // Pointers are taken only after the last string is in: growing text_ could move its
        // strings and leave earlier pointers dangling.
        for (std::string& word : text_)
            argv_.push_back(word.data());
        // As in main, argv[argc] is null and argc does not count it: for the one word -h, argc is
        // 2 and argv_ holds 3 entries.
        argv_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> text_;
    std::vector<char*> argv_;
};

struct Case {
    const char* name;
    std::vector<const char*> words;
    bool asks;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HelpOrVersion : public testing::TestWithParam<Case> {};

TEST_P(HelpOrVersion, IsRecognisedInAnyPlace)
{
    Arguments arguments(GetParam().words);
    EXPECT_EQ(AsksForHelpOrVersion(arguments.argc(), arguments.argv()), GetParam().asks);
}

// An answer ends the program itself, before anything else could start;
// any other command line goes on to start it.
TEST_P(HelpOrVersion, IsAnsweredAndEndsTheProgramOrTheProgramStarts)
{
    Arguments arguments(GetParam().words);
    // These rows run in the test's own process, as the call has to return; an optional without a
    // value is its sign to go on.
    if (!GetParam().asks) {
        EXPECT_FALSE(AnswerHelpOrVersion(arguments.argc(), arguments.argv(), "pelmora", "test").has_value());
        return;
    }
    // The statement runs in a child process. Exit code 3 is reached only when the call returns, so
    // a 0 comes from the call itself.
    EXPECT_EXIT(
        {
            AnswerHelpOrVersion(arguments.argc(), arguments.argv(), "pelmora", "test");
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

// Lookalikes puts four near misses on one command line, so taking a single one for an option fails
// the row.
INSTANTIATE_TEST_SUITE_P(Words, HelpOrVersion,
    testing::Values(Case{"None", {}, false}, Case{"ShortHelp", {"-h"}, true}, Case{"LongHelp", {"--help"}, true},
        Case{"HelpAll", {"--help-all"}, true}, Case{"ShortVersion", {"-v"}, true},
        Case{"LongVersion", {"--version"}, true}, Case{"AfterOthers", {"image.bin", "-v"}, true},
        Case{"Lookalikes", {"--helper", "-hv", "version", "--versions"}, false},
        Case{"OtherOptions", {"--platform", "offscreen"}, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
