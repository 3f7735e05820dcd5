// SPDX-License-Identifier: MIT
#include <filesystem>

#include "common/program_start.h"
#include "common/user_folders.h"
#include "common/wide_text.h"

namespace pelmora {

UserFolderVariables UserFolderVariablesHere()
{
    return {EnvironmentText("LOCALAPPDATA"), EnvironmentText("APPDATA"), EnvironmentText("USERPROFILE")};
}

// USERPROFILE is the home already; there is no second source to ask.
std::string HomeFromUserDatabase() { return {}; }

bool IsUsableFolder(const char* folder)
{
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(Widen(folder)).is_absolute();
}

}  // namespace pelmora
