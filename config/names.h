// SPDX-License-Identifier: MIT
// Names as a user types them, in any case: format names, field patterns.
// (A file's extension: LowerExtensionOf in the core's files/file_names.h.)
#pragma once

#include <string>
#include <string_view>

namespace pelmora::config {

// `text` with its ASCII letters in lower case.
std::string Lower(std::string_view text);

}  // namespace pelmora::config
