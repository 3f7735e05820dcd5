// SPDX-License-Identifier: MIT
// Names as a user types them, in any case: format names, field patterns,
// ini keys, option values. (A file's extension: LowerExtensionOf in
// files/file_names.h.)
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// `text` with its ASCII letters in lower case.
std::string Lower(std::string_view text);

}  // namespace pelmora
