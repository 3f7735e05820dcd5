// SPDX-License-Identifier: MIT
// A table row's name as a parameterised test's name: letters and digits,
// everything else an underscore.
#pragma once

#include <cctype>
#include <string>

namespace pelmora::test {

inline std::string RowName(const char* name)
{
    std::string out;
    for (const char* c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

}  // namespace pelmora::test
