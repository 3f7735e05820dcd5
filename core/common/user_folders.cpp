// SPDX-License-Identifier: MIT
#include "common/user_folders.h"

#include <filesystem>

#include "common/program_start.h"

namespace pelmora {

UserFolderVariables UserFolderVariablesHere()
{
    return {EnvironmentText("XDG_CONFIG_HOME"), EnvironmentText("HOME")};
}

bool IsUsableFolder(const char* folder)
{
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(folder).is_absolute();
}

}  // namespace pelmora
