// SPDX-License-Identifier: MIT
// The name of a writer's temporary file: beside the file it becomes, so that
// it is on the same disk and can take that file's name in one move.
#pragma once

#include <string>

namespace pelmora {

// `path` followed by "." and six random letters or digits.
std::string TempNameFor(const std::string& path);

}  // namespace pelmora
