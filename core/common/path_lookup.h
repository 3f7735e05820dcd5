// SPDX-License-Identifier: MIT
// Whether a file is there, told apart from there but not to be looked at: a
// missing record or journal is a state of its own, any other failure an
// error. UTF-8 paths on both systems.
#pragma once

#include <string>

namespace pelmora {

// 0 when `path` exists; else the errno of looking it up (ENOENT when it, or
// a folder on its way, does not exist).
int PathLookupError(const std::string& path);

}  // namespace pelmora
