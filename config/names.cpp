// SPDX-License-Identifier: MIT
#include "config/names.h"

#include <algorithm>
#include <cctype>

namespace pelmora::config {

// Lowers a copy byte by byte, through unsigned char because std::tolower is undefined for other
// negative values.
std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace pelmora::config
