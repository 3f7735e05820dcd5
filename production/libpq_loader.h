// SPDX-License-Identifier: MIT
// libpq, the PostgreSQL client library, loaded when a PostgreSQL record is
// first opened (client_library.h). The types come from libpq-fe.h; none of
// libpq's code is linked.
#pragma once

#include <libpq-fe.h>

#include "production/client_library.h"

namespace pelmora::production {

// Every libpq function the record calls.
#define PELMORA_LIBPQ_FUNCTIONS(X)                                                                            \
    X(PQconnectdb) X(PQconnectdbParams) X(PQstatus) X(PQerrorMessage) X(PQfinish) X(PQreset)                 \
    X(PQsetNoticeProcessor) X(PQexec) X(PQexecParams) X(PQclear) X(PQresultStatus) X(PQresultErrorField)    \
    X(PQntuples) X(PQgetisnull) X(PQgetvalue) X(PQcmdTuples) X(PQdb) X(PQuser) X(PQhost) X(PQport)          \
    X(PQconninfoParse) X(PQconninfoFree) X(PQfreemem) X(PQsendQueryParams) X(PQsocket) X(PQconsumeInput)   \
    X(PQisBusy) X(PQgetResult)

// The functions of a loaded libpq, each under its own name: pq.PQexec(...).
struct Libpq {
#define PELMORA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_POINTER)
#undef PELMORA_LIBPQ_POINTER
};

inline constexpr ClientLibrary kLibpq{"libpq.so.5", "the PostgreSQL client library", "libpq5"};

// Loads the library `file` (libpq under another name, in tests) and finds
// every function in it. The error names the file and the package libpq5.
Expected<Libpq> LoadLibpq(const char* file);

// libpq.so.5, loaded at the first call; later calls give the same answer.
// The Windows build has no libpq: there it says so.
Expected<const Libpq*> SystemLibpq();

// Why a PostgreSQL record cannot be opened in the Windows build.
inline constexpr const char* kNoPostgresHere =
    "PostgreSQL records are not available in the Windows build; use an SQLite record";

}  // namespace pelmora::production
