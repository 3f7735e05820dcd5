// SPDX-License-Identifier: MIT
#include "common/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

#include "common/program_start.h"

namespace pelmora {

UserFolderVariables UserFolderVariablesHere()
{
    return {EnvironmentText("XDG_STATE_HOME"), EnvironmentText("XDG_CONFIG_HOME"), EnvironmentText("HOME")};
}

std::string HomeFromUserDatabase()
{
    const passwd* user = getpwuid(getuid());
    return user != nullptr && IsUsableFolder(user->pw_dir) ? user->pw_dir : std::string();
}

bool IsUsableFolder(const char* folder)
{
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(folder).is_absolute();
}

}  // namespace pelmora
