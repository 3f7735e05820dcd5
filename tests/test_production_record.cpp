// SPDX-License-Identifier: MIT
// The production record on both stores: serial series, reservations, results,
// the queries of `log`, and the schema's creation, migration and the refusal
// of a newer one.
#include <gtest/gtest.h>

#include <map>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "production/postgres_record.h"
#include "production/production_record.h"
#include "production/sqlite_record.h"
#include "support/production_stores.h"
#ifndef _WIN32
#include "support/stalling_proxy.h"
#endif

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;

namespace {

// Tests build their times from this fixed instant instead of the clock, so stored times and filter
// bounds can be compared for equality.
const TimePoint kDay = TimePoint(std::chrono::seconds(1714521600));  // 2024-05-01 00:00 UTC

// Fills in a start whose host, USB path and image hash are constant, so a test names only what it
// varies. Without a seriesId the reservation gets no serial. The reservation test compares these
// literals with what Query returns, so change them in both places.
BurnStart StartAt(TimePoint time, std::optional<std::int64_t> seriesId = std::nullopt,
                  const std::string& node = "/dev/hidraw3")
{
    return {time, "station-1", node, "1-1.2", "abc123", seriesId};
}

// The fixture runs each TEST_P once per store. It prepares only the place, not the record: a test
// opens the record itself, so it can choose the schema version, open twice, or look at a place
// where nothing has been created yet.
class RecordTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        PELMORA_NEED_STORE(GetParam());
        store = std::make_unique<FreshStore>(GetParam());
    }

    // Hands the error back to tests that expect a refusal, where Open would count it as a failure.
    // A version below kSchemaVersion lays down the older schema, which the migration test uses to
    // get something to migrate.
    Expected<std::unique_ptr<ProductionRecord>> TryOpen(int version = kSchemaVersion)
    {
        return GetParam() == Store::Sqlite ? OpenSqliteRecord(store->where, version)
                                           : OpenPostgresRecord(store->where, version);
    }
    // EXPECT_TRUE records a failure but does not end the test, so a failed open comes back as
    // nullptr. Callers therefore assert the pointer before they use it.
    std::unique_ptr<ProductionRecord> Open(int version = kSchemaVersion)
    {
        auto record = TryOpen(version);
        EXPECT_TRUE(record) << record.error();
        return record ? std::move(*record) : nullptr;
    }

    // Plain SQL on the store, beside the record; the error text or "".
    std::string Sql(const std::string& sql)
    {
        if (GetParam() == Store::Postgres)
            return ThrowawayPostgres::Shared().Exec(store->where, sql);
        sqlite3* db = nullptr;
        sqlite3_open(store->where.c_str(), &db);
        char* error = nullptr;
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        // sqlite3_exec allocates the message and leaves the pointer null on success. The text has
        // to be copied before sqlite3_free releases it.
        const std::string text = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        return text;
    }
    // Reads the first column of the first row as text, so counts and versions are compared with
    // strings such as "1". On SQLite, a statement that does not prepare, an empty result and a
    // NULL all give "", which fails a comparison with a number.
    std::string Scalar(const std::string& sql)
    {
        if (GetParam() == Store::Postgres)
            return ThrowawayPostgres::Shared().Scalar(store->where, sql);
        sqlite3* db = nullptr;
        sqlite3_open(store->where.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_text(stmt, 0) != nullptr)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // The statement goes before the connection, because sqlite3_close refuses to close while a
        // statement is still open. Finalizing a null statement, as after a failed prepare, does
        // nothing.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return value;
    }
    // The two stores list their indexes in different catalogs, so the query depends on the
    // parameter. It counts by name prefix: an index named otherwise is not seen by the migration
    // test.
    std::string IndexCount()
    {
        return Scalar(GetParam() == Store::Sqlite
                          ? "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'burns_by_%'"
                          : "SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'burns_by_%'");
    }

    std::unique_ptr<FreshStore> store;
};

TEST_P(RecordTest, SeriesAreFoundByStartAndStepOrCreated)
{
    auto record = Open();
    ASSERT_TRUE(record);
    // A series is identified by its start and step together. Nothing has been reserved yet, so
    // next still equals start.
    const auto first = record->FindOrCreateSeries({0x1000, 1});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->start, 0x1000u);
    EXPECT_EQ(first->next, 0x1000u);
    const auto again = record->FindOrCreateSeries({0x1000, 1});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    // The same start with another step is a series of its own, which leaves two in the list: steps
    // 1 and 2 from 0x1000.
    const auto otherStep = record->FindOrCreateSeries({0x1000, 2});
    ASSERT_TRUE(otherStep);
    EXPECT_NE(otherStep->id, first->id);
    const auto all = record->ListSeries();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
}

TEST_P(RecordTest, SeriesOutsideSixBytesOrWithoutStepAreRefused)
{
    auto record = Open();
    ASSERT_TRUE(record);
    // Each entry breaks one bound: a step of zero, a start one past kLastSerial, and a step one
    // past it. The empty list afterwards shows that a refusal stores no series.
    const SeriesSpec bad[] = {{0, 0}, {kLastSerial + 1, 1}, {0, kLastSerial + 1}};
    for (const SeriesSpec& series : bad)
        EXPECT_FALSE(record->FindOrCreateSeries(series)) << series.start << " step " << series.step;
    EXPECT_EQ(record->ListSeries()->size(), 0u);
}

TEST_P(RecordTest, ReservationsWalkTheSeriesAndSkipSerialsAnotherSeriesHolds)
{
    auto record = Open();
    ASSERT_TRUE(record);
    // The two series overlap from 0x12 on: the first yields 0x10, 0x12, 0x14, the second would
    // yield 0x12, 0x13, 0x14 and so on.
    const auto evens = record->FindOrCreateSeries({0x10, 2});
    const auto ones = record->FindOrCreateSeries({0x12, 1});
    ASSERT_TRUE(evens && ones);
    std::vector<Serial> handedOut;
    for (int i = 0; i < 3; ++i) {
        const auto reservation = record->Reserve(StartAt(kDay, evens->id));
        ASSERT_TRUE(reservation) << reservation.error();
        handedOut.push_back(reservation->serial.value());
    }
    // The second series starts at 0x12, finds it taken and gives 0x13, then passes over 0x14 to
    // 0x15. 0x16 is still free, although the first series would reach it next: only serials
    // already handed out are skipped, not those a series may use later.
    for (int i = 0; i < 3; ++i) {
        const auto reservation = record->Reserve(StartAt(kDay, ones->id));
        ASSERT_TRUE(reservation) << reservation.error();
        handedOut.push_back(reservation->serial.value());
    }
    // 0x12 and 0x14 belong to the first series already.
    EXPECT_EQ(handedOut, (std::vector<Serial>{0x10, 0x12, 0x14, 0x13, 0x15, 0x16}));
}

TEST_P(RecordTest, AReservationHoldsItsBurnUntilTheResultComesOnce)
{
    auto record = Open();
    ASSERT_TRUE(record);
    const auto series = record->FindOrCreateSeries({0xABC, 1});
    const auto withSerial = record->Reserve(StartAt(kDay + std::chrono::milliseconds(1500), series->id));
    const auto without = record->Reserve(StartAt(kDay, std::nullopt, "/dev/hidraw4"));
    ASSERT_TRUE(withSerial && without);
    EXPECT_EQ(without->serial, std::nullopt);

    auto burns = record->Query({});
    ASSERT_TRUE(burns);
    ASSERT_EQ(burns->size(), 2u);
    const BurnRecord& reserved = (*burns)[0];
    EXPECT_EQ(reserved.result, BurnResult::Reserved);
    EXPECT_EQ(reserved.serial, 0xABCu);
    EXPECT_EQ(reserved.time, kDay + std::chrono::milliseconds(1500));
    EXPECT_EQ(reserved.host, "station-1");
    EXPECT_EQ(reserved.hidrawNode, "/dev/hidraw3");
    EXPECT_EQ(reserved.usbPath, "1-1.2");
    EXPECT_EQ(reserved.imageHash, "abc123");
    EXPECT_EQ(reserved.seriesId, series->id);
    EXPECT_EQ(reserved.resultCode, std::nullopt);
    EXPECT_EQ(reserved.seconds, std::nullopt);

    ASSERT_TRUE(record->Finish(withSerial->burnId, {true, "", 0, true, 4.25, 3}));
    ASSERT_TRUE(record->Finish(without->burnId, {false, "read-back", 13, false, 1.5}));
    // A result is final.
    EXPECT_FALSE(record->Finish(withSerial->burnId, {false, "write", 10, false, 1}));

    burns = record->Query({});
    ASSERT_EQ(burns->size(), 2u);
    EXPECT_EQ((*burns)[0].result, BurnResult::Ok);
    EXPECT_TRUE((*burns)[0].verified);
    EXPECT_EQ((*burns)[0].resultCode, 0);
    EXPECT_DOUBLE_EQ((*burns)[0].seconds.value(), 4.25);
    EXPECT_EQ((*burns)[0].wordsWritten, 3u);  // differential
    EXPECT_EQ((*burns)[1].wordsWritten, std::nullopt);  // every word
    EXPECT_EQ((*burns)[0].failedStep, "");
    EXPECT_EQ((*burns)[1].result, BurnResult::Failed);
    EXPECT_EQ((*burns)[1].failedStep, "read-back");
    EXPECT_EQ((*burns)[1].resultCode, 13);
    EXPECT_FALSE((*burns)[1].verified);
    EXPECT_FALSE((*burns)[1].SerialSpoiled());  // no serial to spoil
}

TEST_P(RecordTest, QueriesFilterBySerialResultAndTime)
{
    auto record = Open();
    ASSERT_TRUE(record);
    const auto series = record->FindOrCreateSeries({0x100, 1});
    // Burn k at k hours past midnight with serial 0x100 + k; results ok, failed, reserved, ok.
    const BurnEnd ends[] = {{true, "", 0, true, 4}, {false, "write", 10, false, 2}};
    for (int k = 0; k < 4; ++k) {
        const auto reservation = record->Reserve(StartAt(kDay + std::chrono::hours(k), series->id));
        ASSERT_TRUE(reservation);
        // Burn 2 gets no Finish and so stays reserved. Burn 1 takes the failed entry of ends,
        // burns 0 and 3 the ok one.
        if (k != 2) {
            ASSERT_TRUE(record->Finish(reservation->burnId, ends[k == 1 ? 1 : 0]));
        }
    }
    // The filter's fields are, in order, serial, result, from and until, and an empty one does not
    // restrict. The expected serials are compared as a vector, so their order counts as well as
    // their number.
    struct Case {
        const char* name;
        BurnFilter filter;
        std::vector<Serial> serials;
    };
    // Set fields must all match. The window from 00:30 to 02:30 keeps the burns at 01:00 and
    // 02:00, hence 0x101 and 0x102. In the last case serial 0x100 exists, but its burn at 00:00
    // lies before the 01:00 bound, so nothing is found.
    const Case cases[] = {
        {"all", {}, {0x100, 0x101, 0x102, 0x103}},
        {"serial", {0x102, {}, {}, {}}, {0x102}},
        {"unknown serial", {0x999, {}, {}, {}}, {}},
        {"ok", {{}, BurnResult::Ok, {}, {}}, {0x100, 0x103}},
        {"failed", {{}, BurnResult::Failed, {}, {}}, {0x101}},
        {"reserved", {{}, BurnResult::Reserved, {}, {}}, {0x102}},
        {"from, included", {{}, {}, kDay + std::chrono::hours(1), {}}, {0x101, 0x102, 0x103}},
        {"until, excluded", {{}, {}, {}, kDay + std::chrono::hours(1)}, {0x100}},
        {"window", {{}, {}, kDay + std::chrono::minutes(30), kDay + std::chrono::minutes(150)}, {0x101, 0x102}},
        {"window and result", {{}, BurnResult::Ok, kDay + std::chrono::minutes(30), {}}, {0x103}},
        {"serial outside window", {0x100, {}, kDay + std::chrono::hours(1), {}}, {}},
    };
    for (const Case& c : cases) {
        const auto burns = record->Query(c.filter);
        ASSERT_TRUE(burns) << c.name << ": " << burns.error();
        std::vector<Serial> serials;
        for (const BurnRecord& burn : *burns)
            serials.push_back(burn.serial.value());
        EXPECT_EQ(serials, c.serials) << c.name;
    }
}

// A reader pages through the burns by id and counts them per hour, without
// holding them all.
TEST_P(RecordTest, PagesByIdAndCountsPerHour)
{
    auto record = Open();
    ASSERT_TRUE(record);
    const auto series = record->FindOrCreateSeries({0x100, 1});
    // Seven burns, k at k * 25 minutes: ok, except every third failed and the last reserved.
    std::vector<std::int64_t> ids;
    for (int k = 0; k < 7; ++k) {
        const auto reservation = record->Reserve(StartAt(kDay + std::chrono::minutes(25 * k), series->id));
        ASSERT_TRUE(reservation);
        ids.push_back(reservation->burnId);
        if (k < 6) {
            ASSERT_TRUE(record->Finish(reservation->burnId, {k % 3 != 2, k % 3 == 2 ? "write" : "", 0, k % 3 != 2, 1}));
        }
    }
    struct Page {
        const char* name;
        std::optional<std::size_t> after;  // index into ids
        std::size_t limit;
        std::optional<BurnResult> result;
        std::vector<std::size_t> expected;  // indices into ids
    };
    const Page pages[] = {
        {"first page", {}, 3, {}, {0, 1, 2}},
        {"next page", 2, 3, {}, {3, 4, 5}},
        {"last page", 5, 3, {}, {6}},
        {"past the end", 6, 3, {}, {}},
        {"no limit", 1, 0, {}, {2, 3, 4, 5, 6}},
        {"page of ok", 0, 2, BurnResult::Ok, {1, 3}},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        BurnFilter filter;
        filter.result = page.result;
        if (page.after)
            filter.afterId = ids[*page.after];
        filter.limit = page.limit;
        const auto burns = record->Query(filter);
        ASSERT_TRUE(burns) << burns.error();
        std::vector<std::int64_t> got, expected;
        for (const BurnRecord& burn : *burns)
            got.push_back(burn.id);
        for (const std::size_t i : page.expected)
            expected.push_back(ids[i]);
        EXPECT_EQ(got, expected);
    }

    // Hours 0, 0, 0, 1, 1, 2, 2 (0, 25, 50, 75, 100, 125, 150 minutes).
    struct Count {
        int hour;
        BurnResult result;
        std::int64_t burns;
    };
    const Count all[] = {{0, BurnResult::Ok, 2}, {0, BurnResult::Failed, 1}, {1, BurnResult::Ok, 2},
                         {2, BurnResult::Failed, 1}, {2, BurnResult::Reserved, 1}};
    BurnFilter paged;
    paged.afterId = ids[4];  // a page is no filter of the counts
    paged.limit = 1;
    for (const BurnFilter& filter : {BurnFilter{}, paged}) {
        const auto counts = record->CountPerHour(filter);
        ASSERT_TRUE(counts) << counts.error();
        std::map<std::pair<std::int64_t, int>, std::int64_t> got, expected;
        for (const HourCount& count : *counts)
            got[{std::chrono::duration_cast<std::chrono::hours>(count.hour - kDay).count(),
                 static_cast<int>(count.result)}] = count.burns;
        for (const Count& count : all)
            expected[{count.hour, static_cast<int>(count.result)}] = count.burns;
        EXPECT_EQ(got, expected);
    }
    BurnFilter okOnly;
    okOnly.result = BurnResult::Ok;
    okOnly.from = kDay + std::chrono::minutes(60);
    const auto counts = record->CountPerHour(okOnly);
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size(), 1u);
    EXPECT_EQ(counts->front().burns, 2);
    EXPECT_EQ(counts->front().hour, kDay + std::chrono::hours(1));
}

TEST_P(RecordTest, AUsedUpSeriesIsRefusedWithoutARow)
{
    auto record = Open();
    ASSERT_TRUE(record);
    // Starting one below the last serial leaves exactly two to hand out, kLastSerial - 1 and
    // kLastSerial. The third reservation would have to go past the end.
    const auto series = record->FindOrCreateSeries({kLastSerial - 1, 1});
    ASSERT_TRUE(record->Reserve(StartAt(kDay, series->id)));
    ASSERT_TRUE(record->Reserve(StartAt(kDay, series->id)));
    const auto third = record->Reserve(StartAt(kDay, series->id));
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().find("used up"), std::string::npos) << third.error();
    // The refused reservation must not leave a burn behind, so the count stays at the two that
    // succeeded.
    EXPECT_EQ(record->Query({})->size(), 2u);
}

TEST_P(RecordTest, AReopenedRecordGoesOnWhereItStopped)
{
    std::int64_t seriesId = 0;
    {
        auto record = Open();
        ASSERT_TRUE(record);
        // The inner block destroys the record before the second open, so what the second one knows
        // can come only from the store.
        seriesId = record->FindOrCreateSeries({0x500, 5})->id;
        ASSERT_EQ(record->Reserve(StartAt(kDay, seriesId))->serial, 0x500u);
    }
    auto record = Open();
    ASSERT_TRUE(record);
    // Asking for the same start and step again finds the stored series and does not rewind it: the
    // next serial is 0x500 + 5 = 0x505, not 0x500.
    EXPECT_EQ(record->FindOrCreateSeries({0x500, 5})->id, seriesId);
    EXPECT_EQ(record->Reserve(StartAt(kDay, seriesId))->serial, 0x505u);
}

TEST_P(RecordTest, ANewerSchemaIsRefusedAndLeftUntouched)
{
    {
        auto record = Open();
        ASSERT_TRUE(record);
        ASSERT_TRUE(record->Reserve(StartAt(kDay, record->FindOrCreateSeries({1, 1})->id)));
    }
    ASSERT_EQ(Sql("UPDATE pelmora_schema SET version = 7"), "");
    std::string bytesBefore;
    if (GetParam() == Store::Sqlite) {
        std::ifstream file(store->where, std::ios::binary);
        bytesBefore.assign(std::istreambuf_iterator<char>(file), {});
    }

    const auto refused = TryOpen();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("schema version 7, newer than this program knows (" +
                                   std::to_string(kSchemaVersion) + ")"),
              std::string::npos)
        << refused.error();
    EXPECT_NE(refused.error().find("left untouched"), std::string::npos);

    EXPECT_EQ(Scalar("SELECT version FROM pelmora_schema"), "7");
    EXPECT_EQ(Scalar("SELECT count(*) FROM burns"), "1");
    if (GetParam() == Store::Sqlite) {
        std::ifstream file(store->where, std::ios::binary);
        const std::string bytesAfter(std::istreambuf_iterator<char>(file), {});
        EXPECT_EQ(bytesAfter, bytesBefore);
    }
}

TEST_P(RecordTest, AnOlderSchemaIsMigratedWithItsData)
{
    {
        auto old = Open(1);
        ASSERT_TRUE(old);
        // The burn as a program of that version wrote it: without the
        // columns of later versions.
        const auto series = old->FindOrCreateSeries({0x77, 1});
        ASSERT_TRUE(series);
        ASSERT_EQ(Sql("UPDATE serial_series SET next_serial = 120"), "");
        ASSERT_EQ(Sql("INSERT INTO burns (burned_at, host, hidraw_node, usb_path, series_id, serial, image_hash, result)"
                      " VALUES ('2024-05-01T00:00:00.000Z', 'h', '/dev/hidraw0', '1-1', " +
                      std::to_string(series->id) + ", 119, 'x', 'reserved')"),
                  "");
    }
    EXPECT_EQ(Scalar("SELECT version FROM pelmora_schema"), "1");
    EXPECT_EQ(IndexCount(), "0");

    auto record = Open();
    ASSERT_TRUE(record);
    EXPECT_EQ(Scalar("SELECT version FROM pelmora_schema"), std::to_string(kSchemaVersion));
    EXPECT_EQ(IndexCount(), "2");
    const auto burns = record->Query({});
    ASSERT_EQ(burns->size(), 1u);
    EXPECT_EQ((*burns)[0].serial, 0x77u);
    // Rows of before have no finish time and came on time.
    EXPECT_FALSE((*burns)[0].finishedAt);
    EXPECT_FALSE((*burns)[0].journalled);
    EXPECT_FALSE((*burns)[0].replacesSerial);
    EXPECT_FALSE((*burns)[0].wordsWritten);
    BurnStart again = StartAt(kDay, record->FindOrCreateSeries({0x77, 1})->id);
    again.replacesSerial = 0x77;
    EXPECT_EQ(record->Reserve(again)->serial, 0x78u);
    const auto after = record->Query({});
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ((*after)[1].replacesSerial, 0x77u);
}

TEST_P(RecordTest, ANewRecordStartsAtTheCurrentVersion)
{
    auto record = Open();
    ASSERT_TRUE(record);
    EXPECT_EQ(Scalar("SELECT version FROM pelmora_schema"), std::to_string(kSchemaVersion));
    // The version table holds a single row. A second row after reopening would mean that the
    // schema setup had run again on an existing record.
    EXPECT_EQ(Scalar("SELECT count(*) FROM pelmora_schema"), "1");
    // Opening again changes nothing.
    record.reset();
    ASSERT_TRUE(Open());
    EXPECT_EQ(Scalar("SELECT count(*) FROM pelmora_schema"), "1");
}

// `log` reads a record and never starts one: a mistyped place is an error
// and stays as it was.
TEST_P(RecordTest, OnlyACreatingOpenStartsARecord)
{
    // FreshStore has only provided a place so far and no record has been opened there, so an open
    // that may not create has nothing to find.
    const auto missing = OpenProductionRecord(store->where, OpenMode::ExistingOnly);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find(GetParam() == Store::Sqlite ? store->where : "record_"), std::string::npos)
        << missing.error();
    // The refusal must leave no trace. For SQLite that means no file; the PostgreSQL database
    // already exists, so there the check is that it has no tables.
    if (GetParam() == Store::Sqlite)
        EXPECT_FALSE(std::filesystem::exists(store->where));
    else
        EXPECT_EQ(Scalar("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()"), "0");

    // The returned record is a temporary and closes at the end of this statement, leaving a record
    // on the store for the next open to find.
    ASSERT_TRUE(Open());
    auto existing = OpenProductionRecord(store->where, OpenMode::ExistingOnly);
    ASSERT_TRUE(existing) << existing.error();
    EXPECT_TRUE((*existing)->Query({}));
}

// Each TEST_P above runs once for each value listed here, and StoreName supplies the suffix that
// tells the runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Stores, RecordTest, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

// --- SQLite alone -------------------------------------------------------------------

TEST(SqliteRecord, AnotherProgramsDatabaseIsRefusedUntouched)
{
    FreshStore store(Store::Sqlite);
    sqlite3* db = nullptr;
    sqlite3_open(store.where.c_str(), &db);
    // A valid SQLite database with a foreign table: the refusal has to come from looking at the
    // contents, since SQLite itself opens the file without complaint.
    sqlite3_exec(db, "CREATE TABLE invoices (id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    const auto refused = OpenSqliteRecord(store.where);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not a production record"), std::string::npos) << refused.error();

    sqlite3_open(store.where.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // sqlite_master has one row for each table and index, so a count of 1 means that only invoices
    // is there and no part of the record's schema was added.
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(SqliteRecord, AFileThatIsNoDatabaseIsRefusedUntouched)
{
    FreshStore store(Store::Sqlite);
    const std::string text = "this is a text file, not a database, and it is long enough to have a header\n";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // record tries to open the file.
    std::ofstream(store.where) << text;
    const auto refused = OpenSqliteRecord(store.where);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(store.where), std::string::npos) << refused.error();
    std::ifstream file(store.where);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), text);
}

TEST(SqliteRecord, AnEmptyFileIsNoRecordToRead)
{
    FreshStore store(Store::Sqlite);
    std::ofstream(store.where).flush();
    const auto refused = OpenProductionRecord(store.where, OpenMode::ExistingOnly);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("holds no production record"), std::string::npos) << refused.error();
    EXPECT_EQ(std::filesystem::file_size(store.where), 0u);
}

#ifndef _WIN32
TEST(SqliteRecord, TheDefaultPlaceIsMadeWhenMissing)
{
    FreshStore store(Store::Sqlite);
    const std::string state = store.where + ".state";
    std::filesystem::remove_all(state);
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    auto record = OpenProductionRecord("");
    saved ? setenv("XDG_STATE_HOME", keep.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ((*record)->Describe(), state + "/pelmora/production.db");
    EXPECT_TRUE(std::filesystem::exists(state + "/pelmora/production.db"));
    record->reset();
    std::filesystem::remove_all(state);
}
#endif

#ifdef _WIN32
// No libpq in the Windows build: a PostgreSQL record is refused in words,
// its password unshown.
TEST(PostgresRecord, IsRefusedInWordsOnWindows)
{
    for (const char* uri : {"postgresql://line:s3cret@db.example/prod", "postgres://db/prod"}) {
        const auto record = OpenProductionRecord(uri);
        ASSERT_FALSE(record) << uri;
        EXPECT_NE(record.error().find("PostgreSQL records are not available in the Windows build"), std::string::npos)
            << record.error();
        EXPECT_EQ(record.error().find("s3cret"), std::string::npos) << record.error();
    }
}
#else
// --- PostgreSQL alone ---------------------------------------------------------------

TEST(PostgresRecord, APasswordIsNeverShown)
{
    PELMORA_NEED_POSTGRES();
    const std::string password = "Zq7%40secret";  // "Zq7@secret", percent-encoded in the URI
    FreshStore store(Store::Postgres, password);
    // The place really has to contain the password, otherwise the searches below would find
    // nothing to hide and pass for no reason.
    ASSERT_NE(store.where.find(password), std::string::npos);

    auto record = OpenProductionRecord(store.where);
    ASSERT_TRUE(record) << record.error();
    const std::string shown = (*record)->Describe();
    // "Zq7" begins both the encoded and the decoded form of the password, so one search catches
    // either. The user name stays visible and only the password becomes ***.
    EXPECT_EQ(shown.find("Zq7"), std::string::npos) << shown;
    EXPECT_NE(shown.find("postgres:***@"), std::string::npos) << shown;

    // Errors from the server and from the connection name the URI too.
    std::string wrongDatabase = store.where;
    // Swapping the eight characters "/record_" for "/missing_" names a database that does not
    // exist on a running server, so the refusal comes from the server. The URI further down points
    // at a missing socket directory and fails before any server is reached.
    wrongDatabase.replace(wrongDatabase.find("/record_"), 8, "/missing_");
    const auto refused = OpenProductionRecord(wrongDatabase);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().find("Zq7"), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("missing_"), std::string::npos) << refused.error();

    const auto noServer = OpenProductionRecord("postgresql://line:Zq7secret@/db?host=/nonexistent-socket-dir");
    ASSERT_FALSE(noServer);
    EXPECT_EQ(noServer.error().find("Zq7"), std::string::npos) << noServer.error();
    EXPECT_NE(noServer.error().find("postgresql://line:***@/db"), std::string::npos) << noServer.error();
}

// A server restarted during a shift ends every session: each step of the
// record makes its connection again, says so, and goes on where it was.
TEST(PostgresRecord, EveryStepGoesOnAfterTheServerRestarts)
{
    PELMORA_NEED_POSTGRES();
    const std::string password = "Zq7secret";
    FreshStore store(Store::Postgres, password);
    auto opened = OpenProductionRecord(store.where);
    ASSERT_TRUE(opened) << opened.error();
    ProductionRecord& record = **opened;
    std::vector<std::string> notices;
    record.SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
    // The series and the first reservation are made before any restart, because the steps below
    // need their ids.
    const auto series = record.FindOrCreateSeries({0xA0, 1});
    ASSERT_TRUE(series);
    const auto first = record.Reserve(StartAt(kDay, series->id));
    ASSERT_TRUE(first);

    struct Step {
        const char* name;
        std::function<std::string()> run;  // "" when the step did its work
    };
    // Declared outside the steps because the reserve step fills it by reference and the checks
    // after the loop read it.
    std::optional<Reservation> second;
    // The steps run in this order on one record: the first burn is finished before the second is
    // reserved, which gives the Ok and Reserved results checked at the end.
    const std::vector<Step> steps = {
        {"finish", [&] { return record.Finish(first->burnId, {true, "", 0, true, 1}) ? "" : "failed"; }},
        {"reserve",
         [&] {
             auto r = record.Reserve(StartAt(kDay, series->id, "/dev/hidraw4"));
             second = r ? std::optional(*r) : std::nullopt;
             return r ? "" : r.error();
         }},
        {"query", [&] { return record.Query({}) ? "" : "failed"; }},
        {"series", [&] { return record.FindOrCreateSeries({0xA0, 1}) ? "" : "failed"; }},
        {"list", [&] { return record.ListSeries() ? "" : "failed"; }},
    };
    // The server restarts before every step, so each one starts on a dead connection and the
    // reconnection made by one step cannot help the next.
    for (const Step& step : steps) {
        ASSERT_TRUE(ThrowawayPostgres::Shared().Restart()) << step.name;
        const std::size_t before = notices.size();
        EXPECT_EQ(step.run(), "") << step.name;
        // Exactly one new notice is expected per step. This must be an ASSERT, since calling
        // back() on an empty vector is undefined.
        ASSERT_EQ(notices.size(), before + 1) << step.name;
        EXPECT_NE(notices.back().find("tried once more"), std::string::npos) << notices.back();
        EXPECT_EQ(notices.back().find(password), std::string::npos) << notices.back();
    }

    // Gap-free and once each: the first burn ok, the second reserved.
    ASSERT_TRUE(second);
    // The serials 0xA0 and 0xA1 are adjacent and there are just two burns, so the repeated
    // reservation neither lost a serial nor stored a burn twice.
    EXPECT_EQ(first->serial, 0xA0u);
    EXPECT_EQ(second->serial, 0xA1u);
    const auto burns = record.Query({});
    ASSERT_TRUE(burns);
    ASSERT_EQ(burns->size(), 2u);
    EXPECT_EQ((*burns)[0].result, BurnResult::Ok);
    EXPECT_EQ((*burns)[1].result, BurnResult::Reserved);
    // The series step asked for 0xA0 with step 1 again after a restart; a count of 1 shows that it
    // found the existing series and did not add another.
    EXPECT_EQ(record.ListSeries()->size(), 1u);
}

// A network that stalls (the TCP connection stays up, nothing gets through)
// keeps the server's own timeouts from firing: the first step gives up at
// the record's answer limit and says what it waits for; the steps after it
// find the connection broken and fail at the connect timeout; the step after
// the network came back makes its connection again.
TEST(PostgresRecord, AStalledNetworkEndsEachStepAtTheAnswerLimit)
{
    PELMORA_NEED_POSTGRES();
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    FreshStore store(Store::Postgres);
    const std::string host = store.where.substr(store.where.find("host=") + 5);
    StallingProxy proxy(host.substr(0, host.find('&')) + "/.s.PGSQL.5432");
    ASSERT_GT(proxy.Port(), 0);
    // libpq's shortest connect_timeout: a reconnection while frozen fails fast.
    const std::string proxied = store.where.substr(0, store.where.find('?')) + "?host=127.0.0.1&port=" +
                                std::to_string(proxy.Port()) + "&connect_timeout=2";
    const RecordWaits waits{milliseconds(30000), milliseconds(1200)};
    auto opened = OpenProductionRecord(proxied, OpenMode::CreateIfMissing, waits);
    ASSERT_TRUE(opened) << opened.error();
    ProductionRecord& record = **opened;
    std::vector<std::string> notices;
    record.SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
    const auto series = record.FindOrCreateSeries({0xB0, 1});
    ASSERT_TRUE(series);
    const auto first = record.Reserve(StartAt(kDay, series->id));
    ASSERT_TRUE(first);

    struct Step {
        const char* name;
        bool waitsForAnswer;  // else for a new connection
        std::function<Status()> run;
    };
    const BurnEnd end{true, "", 0, true, 1};
    const std::vector<Step> steps = {
        {"reserve", true, [&]() -> Status {
             auto r = record.Reserve(StartAt(kDay, series->id, "/dev/hidraw4"));
             return r ? Status(Done{}) : Status(Error{r.error()});
         }},
        {"finish", false, [&] { return record.Finish(first->burnId, end); }},
        {"query", false, [&]() -> Status {
             auto r = record.Query({});
             return r ? Status(Done{}) : Status(Error{r.error()});
         }},
    };
    proxy.Freeze(true);
    for (const Step& step : steps) {
        notices.clear();
        const auto began = Clock::now();
        const Status status = step.run();
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - began);
        ASSERT_FALSE(status) << step.name;
        EXPECT_FALSE(status.refused()) << step.name << ": the server did not answer, it refused nothing";
        const milliseconds connectTimeout(2000);
        EXPECT_GE(took, step.waitsForAnswer ? waits.answerLimit : connectTimeout) << step.name;
        // At most the answer limit, one failed reconnection and slack.
        EXPECT_LT(took, waits.answerLimit + connectTimeout + milliseconds(3000)) << step.name;
        EXPECT_EQ(std::count(notices.begin(), notices.end(), "waiting for the record: no answer from the server"),
                  step.waitsForAnswer ? 1 : 0)
            << step.name;
        EXPECT_EQ(status.error().find("no answer from the server within 1200 ms") != std::string::npos,
                  step.waitsForAnswer)
            << status.error();
    }
    proxy.Freeze(false);

    // The frozen result may still reach the server once the network moves:
    // a journalled result is accepted when it is there already.
    BurnEnd again = end;
    again.journalled = true;
    const Status finished = record.Finish(first->burnId, again);
    ASSERT_TRUE(finished) << finished.error();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("tried once more"), std::string::npos) << notices.back();
    const auto second = record.Reserve(StartAt(kDay, series->id));
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->serial, 0xB1u);
    const auto burns = record.Query({});
    ASSERT_TRUE(burns);
    ASSERT_EQ(burns->size(), 2u);
    EXPECT_EQ((*burns)[0].result, BurnResult::Ok);
}
#endif

}  // namespace
