// The PostgreSQL client library is loaded when a record is opened, not
// linked: a missing or wrong library must give a message that says what to
// install, never a crash at the first call through an empty pointer.
#include <gtest/gtest.h>

#include <string>

#include "production/libpq_loader.h"
#include "production/postgres_record.h"

using namespace pelmora::production;

namespace {

// Sources of libpq's functions as a test hands them to the record: the
// library under a name that no system has, and a library that is there but
// is not libpq.
Expected<const Libpq*> Absent()
{
    static const Expected<Libpq> loaded = LoadLibpq("libpq-absent-for-test.so.5");
    return loaded ? Expected<const Libpq*>(&*loaded) : Expected<const Libpq*>(Error{loaded.error()});
}

Expected<const Libpq*> NotLibpq()
{
    static const Expected<Libpq> loaded = LoadLibpq("libc.so.6");
    return loaded ? Expected<const Libpq*>(&*loaded) : Expected<const Libpq*>(Error{loaded.error()});
}

struct MissingCase {
    const char* name;
    LibpqSource source;
    const char* library;  // the file the message must name
    const char* why;      // and the reason it must give
};

class MissingLibpq : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibpq, APostgresRecordSaysWhatToInstall)
{
    const MissingCase& c = GetParam();
    const std::string uri = "postgresql://line:s3cret@db.example/production";
    auto record = OpenPostgresRecord(uri, kSchemaVersion, OpenMode::CreateIfMissing, c.source);
    ASSERT_FALSE(record);
    const std::string& message = record.error();
    EXPECT_EQ(message.rfind("Cannot open the production record postgresql://line:***@db.example/production: ", 0), 0u)
        << message;
    for (const std::string& part : {std::string(c.library), std::string(kLibpqPackage), std::string(c.why)})
        EXPECT_NE(message.find(part), std::string::npos) << "lacks '" << part << "': " << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Sources, MissingLibpq,
                         ::testing::Values(MissingCase{"absent", Absent, "libpq-absent-for-test.so.5",
                                                       "cannot open shared object file"},
                                           MissingCase{"not_libpq", NotLibpq, "libc.so.6", "lacks PQconnectdb"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemLibpq, FindsEveryFunctionOnceForTheWholeProcess)
{
    auto first = SystemLibpq();
    ASSERT_TRUE(first) << first.error();
    const Libpq& pq = **first;
#define PELMORA_EXPECT_FOUND(function) EXPECT_NE(pq.function, nullptr) << #function;
    PELMORA_LIBPQ_FUNCTIONS(PELMORA_EXPECT_FOUND)
#undef PELMORA_EXPECT_FOUND
    auto again = SystemLibpq();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // The functions are libpq's own: a connection to nowhere fails as
    // libpq says, with the record's words around it.
    auto record = OpenPostgresRecord("postgresql:///none?host=/nonexistent-socket-folder");
    ASSERT_FALSE(record);
    EXPECT_NE(record.error().find("/nonexistent-socket-folder/.s.PGSQL."), std::string::npos) << record.error();
}

}  // namespace
