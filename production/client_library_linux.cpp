// SPDX-License-Identifier: MIT
#include "production/client_library.h"

#include <dlfcn.h>

namespace pelmora::production {

Expected<void*> OpenClientLibrary(const ClientLibrary& library)
{
    // RTLD_LOCAL: its names stay out of the lookups of other libraries.
    void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return Error{ClientLibraryProblem(library, why != nullptr ? why : "unknown error")};
    }
    return handle;
}

void* FindSymbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}

void CloseClientLibrary(void* handle)
{
    dlclose(handle);
}

}  // namespace pelmora::production
