// SPDX-License-Identifier: MIT
// A file's extension as the format choices compare it.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// The lower-case extension of the last part of `path`, "" when it has none
// (".ihx" or ".config" is a name, not an extension; "-" has none).
std::string LowerExtensionOf(std::string_view path);

}  // namespace pelmora
