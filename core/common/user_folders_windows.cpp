// SPDX-License-Identifier: MIT
#include <filesystem>

#include "common/program_start.h"
#include "common/user_folders.h"
#include "common/wide_text.h"

namespace pelmora {

UserFolderVariables UserFolderVariablesHere()
{
    return {EnvironmentText("APPDATA"), std::nullopt};
}

bool IsUsableFolder(const char* folder)
{
    return folder != nullptr && folder[0] != '\0' && std::filesystem::path(Widen(folder)).is_absolute();
}

}  // namespace pelmora
