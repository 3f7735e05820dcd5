// SPDX-License-Identifier: MIT
#include "production/libpq_loader.h"

namespace pelmora::production {

Expected<Libpq> LoadLibpq(const char* file)
{
    return LoadFunctionTable<Libpq>({file, kLibpq.what, kLibpq.package},
                                   [](void* handle, Libpq& table, std::string& lacking) {
#define PELMORA_LIBPQ_FIND(function) FindFunction(handle, #function, table.function, lacking);
                                       PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_FIND)
#undef PELMORA_LIBPQ_FIND
                                   });
}

Expected<const Libpq*> SystemLibpq()
{
    // Loaded once, by the first thread that asks; a failure is kept too, so
    // that every record gets the same message.
#ifdef _WIN32
    static const Expected<Libpq> loaded = Error{kNoPostgresHere};
#else
    static const Expected<Libpq> loaded = LoadLibpq(kLibpq.file);
#endif
    if (!loaded)
        return Error{loaded.error()};
    return &*loaded;
}

}  // namespace pelmora::production
