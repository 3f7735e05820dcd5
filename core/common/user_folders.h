// SPDX-License-Identifier: MIT
// Where the running user's own folders are, as the system says it: the
// defaults built on them (backups, settings, the production record) must
// never fall into a folder others share.
#pragma once

#include <optional>
#include <string>

namespace pelmora {

// The environment's names for them, each as it is set (UTF-8), nothing
// when unset: on Linux XDG_STATE_HOME, XDG_CONFIG_HOME and HOME; on Windows
// LOCALAPPDATA, APPDATA and USERPROFILE, which play the same parts.
struct UserFolderVariables {
    std::optional<std::string> stateHome;
    std::optional<std::string> configHome;
    std::optional<std::string> home;
};
UserFolderVariables UserFolderVariablesHere();

// The home the user database names for the running user, for when the
// environment names none; empty when it names no absolute folder.
std::string HomeFromUserDatabase();

// A folder the defaults may start from: set, and absolute on this system.
bool IsUsableFolder(const char* folder);

}  // namespace pelmora
