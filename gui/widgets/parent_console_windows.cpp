// SPDX-License-Identifier: MIT
#include "widgets/parent_console.h"

#include <windows.h>

#include <cstdio>

namespace pelmora {

namespace {

// A handle the parent gave us (redirected output) is kept.
bool Given(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool UseParentConsole()
{
    const bool out = Given(STD_OUTPUT_HANDLE);
    const bool err = Given(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return out;
    if (!out)
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!err)
        (void)std::freopen("CONOUT$", "w", stderr);
    return true;
}

}  // namespace pelmora
