// SPDX-License-Identifier: MIT
#include "common/state_folder.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>

#include "common/wide_text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace pelmora {

#ifdef _WIN32

std::string PelmoraStateFolder()
{
    // The known folder, not %LOCALAPPDATA%: the variable may be missing
    // (a service) or point elsewhere than the profile's folder.
    PWSTR local = nullptr;
    std::filesystem::path base;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local) == S_OK)
        base = std::filesystem::path(local);
    CoTaskMemFree(local);
    if (base.empty()) {
        const wchar_t* variable = _wgetenv(L"LOCALAPPDATA");
        base = variable != nullptr ? std::filesystem::path(variable) : std::filesystem::path(L".");
    }
    return Narrow((base / L"Pelmora").wstring());
}

#else

std::string PelmoraStateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return (base / "pelmora").string();
}

#endif

}  // namespace pelmora
