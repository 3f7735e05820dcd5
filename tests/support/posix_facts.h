// SPDX-License-Identifier: MIT
// What a test arranges through the system's user and file model, behind one
// name on every system. Where Windows has no such thing, the arrangement
// fails (false, empty), and the case that needs it is listed, with its
// reason, among those its Windows program does not run.
#pragma once

#include <optional>
#include <string>

namespace pelmora::test {

// Sets or (nothing) removes an environment variable of this process.
void SetVariable(const char* name, const std::optional<std::string>& value);
// The home folder the user database names for this user (empty: none).
std::string UserDatabaseHome();
// Makes `path` a FIFO.
bool MakeFifo(const std::string& path);
// Gives `path` to the user and group `id`; needs root.
bool GiveToUser(const std::string& path, unsigned id);

}  // namespace pelmora::test
