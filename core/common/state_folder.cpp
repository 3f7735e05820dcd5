// SPDX-License-Identifier: MIT
#include "common/state_folder.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>

#include "common/wide_text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace pelmora {

std::string StateFolderFor(const char* xdgStateHome, const char* home)
{
    if (xdgStateHome != nullptr && xdgStateHome[0] == '/')
        return std::string(xdgStateHome) + "/pelmora";
#ifndef _WIN32
    if (home == nullptr || home[0] == '\0') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/' ? user->pw_dir : nullptr;
    }
#endif
    return home != nullptr && home[0] != '\0' ? std::string(home) + "/.local/state/pelmora" : std::string();
}

#ifdef _WIN32
std::string StateFolder()
{
    std::string base;
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK)
        base = Narrow(known);
    CoTaskMemFree(known);
    if (base.empty()) {
        wchar_t variable[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", variable, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            base = Narrow(std::wstring_view(variable, length));
    }
    return base.empty() ? base : base + "\\Pelmora";
}
#else
std::string StateFolder() { return StateFolderFor(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")); }
#endif

}  // namespace pelmora
