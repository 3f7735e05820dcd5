// SPDX-License-Identifier: MIT
#include "files/file_names.h"

#include "common/lower_case.h"

namespace pelmora {

// Cuts the path to its last part before looking for the dot, so "a.d/IMAGE.HEX" gives "hex" but
// "a.d/image" gives nothing.
std::string LowerExtensionOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return Lower(name.substr(dot + 1));
}

}  // namespace pelmora
