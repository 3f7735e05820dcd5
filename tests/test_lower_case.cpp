// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "common/lower_case.h"
#include "files/file_names.h"

using namespace pelmora;

namespace {

struct Case {
    const char* name;
    std::string text;
    std::string lower;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LowerCase : public testing::TestWithParam<Case> {};

// Only ASCII letters change: digits, signs and the bytes of UTF-8 text
// stay as they are, whatever the locale says of them.
TEST_P(LowerCase, LowersAsciiLettersOnly) { EXPECT_EQ(Lower(GetParam().text), GetParam().lower); }

// A file's extension is the same lower case of the last dot's tail.
TEST_P(LowerCase, IsTheCaseOfAnExtension)
{
    EXPECT_EQ(LowerExtensionOf("dir.D/image." + GetParam().text), GetParam().lower);
}

INSTANTIATE_TEST_SUITE_P(Texts, LowerCase,
    testing::Values(Case{"Empty", "", ""}, Case{"Mixed", "IntelHEX", "intelhex"}, Case{"Lower", "bin", "bin"},
        Case{"DigitsAndSigns", "0X1F_Zz-@[`{", "0x1f_zz-@[`{"},
        Case{"Utf8Bytes", "\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
