// SPDX-License-Identifier: MIT
#include "common/lower_case.h"

#include <algorithm>
#include <cctype>

namespace pelmora {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace pelmora
