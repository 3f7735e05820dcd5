// SPDX-License-Identifier: MIT
// Where the running user's settings folder is, as the system says it: a
// default built on it must never fall into a folder others share. (The
// state folder, of backups and the record, is StateFolder().)
#pragma once

#include <optional>
#include <string>

namespace pelmora {

// The environment's names for it, each as it is set (UTF-8), nothing when
// unset: on Linux XDG_CONFIG_HOME and HOME (~/.config without the first);
// on Windows APPDATA alone.
struct UserFolderVariables {
    std::optional<std::string> configHome;
    std::optional<std::string> home;
};
UserFolderVariables UserFolderVariablesHere();

// A folder the defaults may start from: set, and absolute on this system.
bool IsUsableFolder(const char* folder);

}  // namespace pelmora
