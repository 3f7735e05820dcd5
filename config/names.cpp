// SPDX-License-Identifier: MIT
#include "config/names.h"

#include <algorithm>
#include <cctype>

namespace pelmora::config {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string ExtensionOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return Lower(name.substr(dot + 1));
}

}  // namespace pelmora::config
