// SPDX-License-Identifier: MIT
// The two stores of the production record, fresh for each test: a new SQLite
// file under the build tree, or a new database on the throwaway PostgreSQL
// server. Tests that run against both take a Store parameter.
#pragma once

#include <string>

#include "support/throwaway_postgres.h"

namespace pelmora::test {

enum class Store { Sqlite, Postgres };

// This test program's process ID, for names of its own.
int ProcessId();

std::string StoreName(const ::testing::TestParamInfo<Store>& info);
// Test names and failures show the store by name, not its bytes.
void PrintTo(Store store, std::ostream* os);

// Where a fresh record lives; the SQLite file goes with the object.
class FreshStore {
public:
    explicit FreshStore(Store store, const std::string& password = "");
    ~FreshStore();
    FreshStore(const FreshStore&) = delete;
    FreshStore& operator=(const FreshStore&) = delete;

    Store store;
    std::string where;  // a file path or a URI
};

// The start of a test of a Store parameter: skips (or fails) a PostgreSQL
// case without a server.
#define PELMORA_NEED_STORE(store)            \
    do {                                     \
        if ((store) == ::pelmora::test::Store::Postgres) \
            PELMORA_NEED_POSTGRES();         \
    } while (false)

}  // namespace pelmora::test
