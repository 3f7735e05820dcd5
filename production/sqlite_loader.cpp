// SPDX-License-Identifier: MIT
#include "production/sqlite_loader.h"

namespace pelmora::production {

Expected<Sqlite> LoadSqlite(const char* file)
{
    return LoadFunctionTable<Sqlite>({file, kSqlite.what, kSqlite.package},
                                   [](void* handle, Sqlite& table, std::string& lacking) {
#define PELMORA_SQLITE_FIND(function) FindFunction(handle, #function, table.function, lacking);
                                       PELMORA_SQLITE_FUNCTIONS(PELMORA_SQLITE_FIND)
#undef PELMORA_SQLITE_FIND
                                   });
}

Expected<const Sqlite*> SystemSqlite()
{
    // Loaded once, by the first thread that asks; a failure is kept too, so
    // that every record gets the same message.
    static const Expected<Sqlite> loaded = LoadSqlite(kSqlite.file);
    if (!loaded)
        return Error{loaded.error()};
    return &*loaded;
}

}  // namespace pelmora::production
