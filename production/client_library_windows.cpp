// SPDX-License-Identifier: MIT
#include "production/client_library.h"

#include <windows.h>

#include <filesystem>

#include "common/settings_file.h"
#include "common/wide_text.h"
#include "common/windows_error_text.h"

namespace pelmora::production {

Expected<void*> OpenClientLibrary(const ClientLibrary& library)
{
    // A bare name from our own folder alone: the default search would take a
    // DLL of that name from the current folder or PATH first.
    std::filesystem::path file(Widen(library.file));
    if (!file.is_absolute())
        file = std::filesystem::path(Widen(ExecutablePath())).parent_path() / file;  // the program's own folder
    // Altered search path: what the DLL itself needs comes from its folder too.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        return Error{ClientLibraryProblem(library, WindowsErrorText(GetLastError()))};
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseClientLibrary(void* handle)
{
    FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace pelmora::production
