// SPDX-License-Identifier: MIT
#include "support/production_stores.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>

#ifndef PELMORA_TEST_SCRATCH
#define PELMORA_TEST_SCRATCH "/tmp"
#endif

namespace pelmora::test {

namespace {

// Atomic, so two threads that build stores at once cannot draw the same number.
std::atomic<int> counter{0};

}  // namespace

int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

namespace {

}  // namespace

std::string StoreName(const ::testing::TestParamInfo<Store>& info)
{
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

// The 0 only fills the index of the TestParamInfo, which StoreName does not read.
void PrintTo(Store store, std::ostream* os) { *os << StoreName({store, 0}); }

FreshStore::FreshStore(Store store, const std::string& password) : store(store)
{
    // The process ID keeps test programs apart and the counter keeps one program's stores apart:
    // the third store of process 4321 gets 4321_2.
    const std::string unique = std::to_string(ProcessId()) + "_" + std::to_string(counter++);
    if (store == Store::Postgres) {
        where = ThrowawayPostgres::Shared().CreateDatabase("record_" + unique, password);
        return;
    }
    std::filesystem::create_directories(PELMORA_TEST_SCRATCH);
    where = std::string(PELMORA_TEST_SCRATCH) + "/record-" + unique + ".db";
    // Process IDs come round again, so an earlier run may have left a file of this name.
    std::filesystem::remove(where);
}

FreshStore::~FreshStore()
{
    if (store == Store::Sqlite) {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code error;
        std::filesystem::remove(where, error);
        std::filesystem::remove(where + "-journal", error);
    }
}

}  // namespace pelmora::test
