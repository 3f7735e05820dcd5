// SPDX-License-Identifier: MIT
// libsqlite3, loaded when an SQLite record is first opened (client_library.h):
// with some hundred functions of its own to relocate, it is the dearest of
// the libraries pelmora-cli would otherwise map at every start. The types
// come from sqlite3.h; none of its code is linked.
#pragma once

#include <sqlite3.h>

#include "production/client_library.h"

namespace pelmora::production {

// Every SQLite function the record calls.
#define PELMORA_SQLITE_FUNCTIONS(X)                                                                          \
    X(sqlite3_open_v2) X(sqlite3_close_v2) X(sqlite3_errmsg) X(sqlite3_errstr) X(sqlite3_exec)                \
    X(sqlite3_busy_handler) X(sqlite3_changes) X(sqlite3_last_insert_rowid) X(sqlite3_prepare_v2)            \
    X(sqlite3_finalize) X(sqlite3_step) X(sqlite3_bind_int64) X(sqlite3_bind_double) X(sqlite3_bind_text)    \
    X(sqlite3_bind_null) X(sqlite3_column_int64) X(sqlite3_column_double) X(sqlite3_column_type)            \
    X(sqlite3_column_text) X(sqlite3_column_bytes)

// The functions of a loaded libsqlite3, each under its own name.
struct Sqlite {
#define PELMORA_SQLITE_POINTER(name) decltype(&::name) name = nullptr;
    PELMORA_SQLITE_FUNCTIONS(PELMORA_SQLITE_POINTER)
#undef PELMORA_SQLITE_POINTER
};

#ifdef _WIN32
inline constexpr ClientLibrary kSqlite{"sqlite3.dll", "the SQLite library", nullptr};
#else
inline constexpr ClientLibrary kSqlite{"libsqlite3.so.0", "the SQLite library", "libsqlite3-0"};
#endif

// Loads the library `file` and finds every function in it. The error
// names the file and the package libsqlite3-0 (on Windows: that it ships
// beside the program).
Expected<Sqlite> LoadSqlite(const char* file);

// libsqlite3.so.0 (sqlite3.dll), loaded at the first call; later calls give the same answer.
Expected<const Sqlite*> SystemSqlite();

}  // namespace pelmora::production
