// SPDX-License-Identifier: MIT
#include "production/client_library.h"

#include <windows.h>

#include <filesystem>

#include "common/wide_text.h"
#include "common/windows_error_text.h"

namespace pelmora::production {

namespace {

// The folder of the running program, where its DLLs are installed.
std::filesystem::path ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

Expected<void*> OpenClientLibrary(const ClientLibrary& library)
{
    // A bare name from our own folder alone: the default search would take a
    // DLL of that name from the current folder or PATH first.
    std::filesystem::path file(Widen(library.file));
    if (!file.is_absolute())
        file = ProgramFolder() / file;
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
