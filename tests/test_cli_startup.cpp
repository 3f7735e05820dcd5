// SPDX-License-Identifier: MIT
// The production records' database libraries are loaded when a record is
// opened, not linked: a missing or wrong library must give a message that
// says what to install, never a crash at the first call through an empty
// pointer.
#include <gtest/gtest.h>

#include <string>

#include "production/libpq_loader.h"
#include "production/postgres_record.h"
#include "production/sqlite_loader.h"

using namespace pelmora::production;

namespace {

// The error of loading a table of functions from `file`, or "" when loaded.
template <typename Table>
std::string LoadError(Expected<Table> (*load)(const char*), const char* file)
{
    Expected<Table> loaded = load(file);
    return loaded ? "" : loaded.error();
}

struct MissingCase {
    const char* name;
    std::string (*error)(const char* file);
    const char* file;
    const char* package;  // the message must name it
    const char* why;      // and give this reason
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

// Under a name no system has, and a library that is there but is not the one.
const MissingCase kMissing[] = {
    {"libpq_absent", [](const char* f) { return LoadError(LoadLibpq, f); }, "libpq-absent-for-test.so.5", "libpq5",
     "cannot open shared object file"},
    {"libpq_wrong", [](const char* f) { return LoadError(LoadLibpq, f); }, "libc.so.6", "libpq5", "lacks PQconnectdb"},
    {"sqlite_absent", [](const char* f) { return LoadError(LoadSqlite, f); }, "libsqlite3-absent-for-test.so.0",
     "libsqlite3-0", "cannot open shared object file"},
    {"sqlite_wrong", [](const char* f) { return LoadError(LoadSqlite, f); }, "libc.so.6", "libsqlite3-0",
     "lacks sqlite3_open_v2"},
};

class MissingLibrary : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibrary, SaysWhichFileAndWhatToInstall)
{
    const MissingCase& c = GetParam();
    const std::string message = c.error(c.file);
    ASSERT_FALSE(message.empty()) << c.file << " loaded";
    for (const std::string part : {c.file, c.package, c.why})
        EXPECT_NE(message.find(part), std::string::npos) << "lacks '" << part << "': " << message;
}

INSTANTIATE_TEST_SUITE_P(Loaders, MissingLibrary, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

// A record handed a libpq that cannot be loaded.
Expected<const Libpq*> AbsentLibpq()
{
    static const Expected<Libpq> loaded = LoadLibpq("libpq-absent-for-test.so.5");
    return loaded ? Expected<const Libpq*>(&*loaded) : Expected<const Libpq*>(Error{loaded.error()});
}

TEST(PostgresRecord, WithoutLibpqSaysWhatToInstallAndHidesThePassword)
{
    auto record = OpenPostgresRecord("postgresql://line:s3cret@db.example/production", kSchemaVersion,
                                     OpenMode::CreateIfMissing, AbsentLibpq);
    ASSERT_FALSE(record);
    const std::string& message = record.error();
    EXPECT_EQ(message.rfind("Cannot open the production record postgresql://***@db.example/production: "
                            "the PostgreSQL client library libpq-absent-for-test.so.5 is missing or unusable; "
                            "install the package libpq5 (",
                            0),
              0u)
        << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

TEST(SystemLibraries, FindEveryFunctionOnceForTheWholeProcess)
{
    auto pq = SystemLibpq();
    ASSERT_TRUE(pq) << pq.error();
#define PELMORA_EXPECT_FOUND(function) EXPECT_NE((*pq)->function, nullptr) << #function;
    PELMORA_LIBPQ_FUNCTIONS(PELMORA_EXPECT_FOUND)
    auto sqlite = SystemSqlite();
    ASSERT_TRUE(sqlite) << sqlite.error();
#undef PELMORA_EXPECT_FOUND
#define PELMORA_EXPECT_FOUND(function) EXPECT_NE((*sqlite)->function, nullptr) << #function;
    PELMORA_SQLITE_FUNCTIONS(PELMORA_EXPECT_FOUND)
#undef PELMORA_EXPECT_FOUND
    EXPECT_EQ(*SystemLibpq(), *pq);
    EXPECT_EQ(*SystemSqlite(), *sqlite);
    // They are libpq's own: a connection to nowhere fails as libpq says.
    auto record = OpenPostgresRecord("postgresql:///none?host=/nonexistent-socket-folder");
    ASSERT_FALSE(record);
    EXPECT_NE(record.error().find("/nonexistent-socket-folder/.s.PGSQL."), std::string::npos) << record.error();
}

}  // namespace
