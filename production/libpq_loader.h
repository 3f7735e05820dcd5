// The PostgreSQL client library, loaded when a record first needs it and not
// by the dynamic loader at every start: otherwise each run of pelmora-cli,
// a decode as much as a burn, would map libpq and the TLS, Kerberos and
// LDAP libraries behind it. The types come from libpq-fe.h; none of libpq's
// code is linked.
#pragma once

#include <libpq-fe.h>

#include "production/expected.h"

namespace pelmora::production {

// Every libpq function the record calls.
#define PELMORA_LIBPQ_FUNCTIONS(X)                                                                            \
    X(PQconnectdb) X(PQstatus) X(PQerrorMessage) X(PQfinish) X(PQreset) X(PQsetNoticeProcessor) X(PQexec)   \
    X(PQexecParams) X(PQclear) X(PQresultStatus) X(PQresultErrorField) X(PQntuples) X(PQgetisnull)          \
    X(PQgetvalue) X(PQcmdTuples)

// The functions of a loaded libpq, each under its own name: pq.PQexec(...).
struct Libpq {
#define PELMORA_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
    PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_POINTER)
#undef PELMORA_LIBPQ_POINTER
};

// The library's run-time name and the Debian package that installs it.
inline constexpr const char* kLibpqName = "libpq.so.5";
inline constexpr const char* kLibpqPackage = "libpq5";

// Loads the shared library `name` and finds every function in it; it stays
// loaded for the life of the process. The error, to follow "Cannot open
// ...: ", names the library, the package to install and what the dynamic
// loader said.
Expected<Libpq> LoadLibpq(const char* name);

// libpq.so.5, loaded at the first call; later calls give the same answer.
Expected<const Libpq*> SystemLibpq();

}  // namespace pelmora::production
