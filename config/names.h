// SPDX-License-Identifier: MIT
// Names as a user types them, in any case: format names, field patterns,
// a file's extension.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::config {

// `text` with its ASCII letters in lower case.
std::string Lower(std::string_view text);

// The lower-case extension of the last part of `path`, "" when it has none
// (".config" is a name, not an extension; "-" has none).
std::string ExtensionOf(std::string_view path);

}  // namespace pelmora::config
