// SPDX-License-Identifier: MIT
// The database libraries of the production records are opened at run time,
// when a record is first opened, and not by the dynamic loader at every
// start: a decode would otherwise map them, and the TLS, Kerberos and LDAP
// libraries behind libpq, for nothing. Each library has a table of the
// functions its record calls (libpq_loader.h, sqlite_loader.h).
#pragma once

#include <string>

#include "production/expected.h"

namespace pelmora::production {

// What a missing library is called in messages, and who installs it.
struct ClientLibrary {
    const char* file;     // the run-time name, "libpq.so.5"
    const char* what;     // "the PostgreSQL client library"
    const char* package;  // the Debian package that installs it; none on Windows, where it ships with us
};

// Loads the library; it stays loaded for the life of the process. On
// Windows a bare name is looked for in the program's own folder alone, never
// in the current folder or on PATH.
Expected<void*> OpenClientLibrary(const ClientLibrary& library);

// Why a record cannot use the library, to follow "Cannot open ...: ".
std::string ClientLibraryProblem(const ClientLibrary& library, const std::string& why);

// Finds the function `name` in a library OpenClientLibrary gave; adds the
// name to `lacking` when it is not there.
void* FindSymbol(void* handle, const char* name);
template <typename Function>
void FindFunction(void* handle, const char* name, Function& function, std::string& lacking)
{
    function = reinterpret_cast<Function>(FindSymbol(handle, name));
    if (function == nullptr)
        lacking += (lacking.empty() ? "" : ", ") + std::string(name);
}

// For a library that lacks functions: it is not the one wanted.
void CloseClientLibrary(void* handle);

// Loads `library` and fills a table of its functions: find(handle, table,
// lacking) calls FindFunction for each. A library that lacks one is closed.
template <typename Table, typename Find>
Expected<Table> LoadFunctionTable(const ClientLibrary& library, Find find)
{
    Expected<void*> handle = OpenClientLibrary(library);
    if (!handle)
        return Error{handle.error()};
    Table table;
    std::string lacking;
    find(*handle, table, lacking);
    if (!lacking.empty()) {
        CloseClientLibrary(*handle);
        return Error{ClientLibraryProblem(library, "it lacks " + lacking)};
    }
    return table;
}

}  // namespace pelmora::production
