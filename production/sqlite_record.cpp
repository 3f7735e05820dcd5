// SPDX-License-Identifier: MIT
#include "production/sqlite_record.h"

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "common/path_lookup.h"
#include "production/schema.h"
#include "production/sqlite_loader.h"

namespace pelmora::production {

namespace {

// libsqlite3's functions; OpenSqliteRecord has loaded them before any use.
const Sqlite& Sq()
{
    // The first star unwraps the Expected, the second follows the pointer to the table. Neither is
    // checked, so SystemSqlite() must have succeeded before anything here calls Sq().
    static const Sqlite& sqlite = **SystemSqlite();
    return sqlite;
}

// Steps from version i to i + 1, each a list of statements.
const std::vector<std::vector<const char*>>& MigrationSteps()
{
    // A step's index is the version it starts from: steps[0] turns an empty file into version 1,
    // steps[4] turns version 4 into 5. Records in use have already run the earlier lists, so a
    // change to the tables goes in a new list at the end; an edit to an old list would reach new
    // files only. FindOrCreateSeries relies on UNIQUE (start_serial, step) for its ON CONFLICT
    // clause.
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE pelmora_schema (version INTEGER NOT NULL)",
            "INSERT INTO pelmora_schema (version) VALUES (0)",
            "CREATE TABLE serial_series ("
            " id INTEGER PRIMARY KEY,"
            " start_serial INTEGER NOT NULL,"
            " step INTEGER NOT NULL CHECK (step > 0),"
            " next_serial INTEGER NOT NULL,"
            " created_at TEXT NOT NULL,"
            " UNIQUE (start_serial, step))",
            "CREATE TABLE burns ("
            " id INTEGER PRIMARY KEY,"
            " burned_at TEXT NOT NULL,"
            " host TEXT NOT NULL,"
            " hidraw_node TEXT NOT NULL,"
            " usb_path TEXT NOT NULL,"
            " series_id INTEGER REFERENCES serial_series (id),"
            " serial INTEGER UNIQUE,"
            " image_hash TEXT NOT NULL,"
            " result TEXT NOT NULL CHECK (result IN ('reserved', 'ok', 'failed')),"
            " failed_step TEXT NOT NULL DEFAULT '',"
            " result_code INTEGER,"
            " verified INTEGER NOT NULL DEFAULT 0,"
            " seconds REAL)",
        },
        {
            // `log` filters by time and by result.
            "CREATE INDEX burns_by_time ON burns (burned_at)",
            "CREATE INDEX burns_by_result ON burns (result, burned_at)",
        },
        {
            // When the result came, and whether it came late from a journal:
            // a burn cut off mid-write stays reserved, a late one does not.
            "ALTER TABLE burns ADD COLUMN finished_at TEXT",
            "ALTER TABLE burns ADD COLUMN journalled INTEGER NOT NULL DEFAULT 0",
        },
        {
            // A chip burned again on the operator's word names the OK
            // serial it carried; NULL for every other burn.
            "ALTER TABLE burns ADD COLUMN replaces_serial INTEGER",
        },
        {
            // A differential burn's count of words written; NULL for a
            // whole write and for every burn before.
            "ALTER TABLE burns ADD COLUMN words_written INTEGER",
        },
    };
    return steps;
}

// One prepared statement; parameters are bound by number, never spliced in.
class Statement {
public:
    // A failed prepare leaves stmt_ null and its code in code_. Step() then refuses to run and
    // ok() is false, so callers can chain their Binds and check once at the end.
    Statement(sqlite3* db, const char* sql) : db_(db) { code_ = Sq().sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { Sq().sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // A plain int argument would be ambiguous between this overload and the double one, which is
    // why callers write std::int64_t{...}.
    Statement& Bind(int index, std::int64_t value) { return Check(Sq().sqlite3_bind_int64(stmt_, index, value)); }
    Statement& Bind(int index, double value) { return Check(Sq().sqlite3_bind_double(stmt_, index, value)); }
    Statement& Bind(int index, const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers bind temporaries such as
        // the result of FormatUtc(), which are gone before Step() runs.
        return Check(Sq().sqlite3_bind_text(stmt_, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
    }
    // For optional integers only: the value is cast to std::int64_t, so a fraction would be cut
    // off. An empty optional becomes SQL NULL.
    template <typename T>
    Statement& Bind(int index, const std::optional<T>& value)
    {
        return value ? Bind(index, static_cast<std::int64_t>(*value)) : Check(Sq().sqlite3_bind_null(stmt_, index));
    }

    // True while there is a row; false at the end or on an error (see ok()).
    bool Step()
    {
        // An error from prepare, a Bind or an earlier Step sticks here, so a statement with a
        // parameter missing is never run.
        if (code_ != SQLITE_OK && code_ != SQLITE_ROW)
            return false;
        code_ = Sq().sqlite3_step(stmt_);
        // The end of the rows is stored as SQLITE_OK so that ok() still holds after a finished
        // loop; that is how callers tell the end from a failure.
        if (code_ == SQLITE_DONE) {
            code_ = SQLITE_OK;
            return false;
        }
        return code_ == SQLITE_ROW;
    }
    // For statements that return no rows: one that yields a row counts as not run to its end and
    // gives false.
    bool Run() { return !Step() && ok(); }

    bool ok() const { return code_ == SQLITE_OK || code_ == SQLITE_ROW; }
    // SQLite keeps one message per connection, that of its latest call, so read it before anything
    // else uses the same connection.
    std::string error() const { return Sq().sqlite3_errmsg(db_); }

    // The column readers are valid only after Step() returned true. A NULL reads as 0 here, so ask
    // IsNull() first where the two differ.
    std::int64_t Int(int column) const { return Sq().sqlite3_column_int64(stmt_, column); }
    double Real(int column) const { return Sq().sqlite3_column_double(stmt_, column); }
    bool IsNull(int column) const { return Sq().sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string Text(int column) const
    {
        // The text is fetched before its length because fetching it may convert the value, and the
        // byte count must be that of the converted text. It is copied because SQLite's pointer
        // does not outlive the next step.
        const auto* text = reinterpret_cast<const char*>(Sq().sqlite3_column_text(stmt_, column));
        return text != nullptr ? std::string(text, static_cast<std::size_t>(Sq().sqlite3_column_bytes(stmt_, column)))
                               : std::string();
    }

private:
    Statement& Check(int code)
    {
        // The first error wins: if parameter 2 fails to bind and parameter 3 succeeds, the code of
        // parameter 2 stays.
        if (code != SQLITE_OK && ok())
            code_ = code;
        return *this;
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int code_;
};

// Owns the connection. Prepare() gives SQLite a pointer to this object for the busy handler, so
// the object must stay at one address while the connection is open; it cannot be copied, and
// OpenSqliteRecord makes it on the heap.
class SqliteRecord : public ProductionRecord {
public:
    SqliteRecord(sqlite3* db, std::string path, RecordWaits waits) : db_(db), path_(std::move(path)), waits_(waits) {}
    ~SqliteRecord() override { Sq().sqlite3_close_v2(db_); }
    SqliteRecord(const SqliteRecord&) = delete;
    SqliteRecord& operator=(const SqliteRecord&) = delete;

    std::string Describe() const override { return path_; }
    std::string Identity() const override
    {
        // Relative parts and symbolic links are resolved so that "a.db" and "./a.db" in one folder
        // give the same identity. The weak form also accepts a path whose last parts do not exist.
        // If resolving fails, the path stands as it was given.
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path_, error), error);
        return error ? path_ : canonical.string();
    }

    Status Prepare(int schemaVersion, OpenMode mode);

    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) override;
    Expected<std::vector<SeriesInfo>> ListSeries() override;
    Expected<Reservation> Reserve(const BurnStart& start) override;
    Status Finish(std::int64_t burnId, const BurnEnd& end) override;
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override;
    Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) override;

private:
    Error Fail(const std::string& what, const std::string& why) const
    {
        return Error{what + " in the production record " + path_ + ": " + why};
    }
    bool Exec(const char* sql) { return Sq().sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The schema version, 0 for an empty file; nothing when the file is not a record.
    Expected<int> ReadVersion();
    // Call it only inside an open transaction: it does not undo the steps it has run when a later
    // one fails.
    Status Migrate(int from, int to);
    Expected<std::optional<Serial>> TakeSerial(std::int64_t seriesId);
    // SQLite's busy handler: says at once that another program holds the
    // lock, then waits for it up to the limit.
    static int WaitForLock(void* self, int tries);

    sqlite3* db_;
    std::string path_;
    RecordWaits waits_;
    // Start of the current wait, reset whenever a new one begins. The limit therefore applies to
    // each wait for the lock, not to a whole operation.
    std::chrono::steady_clock::time_point waitBegan_;
};

int SqliteRecord::WaitForLock(void* self, int tries)
{
    auto& record = *static_cast<SqliteRecord*>(self);
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the calls made for one lock, so 0 marks a new wait. The notice is given only
    // then, not at each retry.
    if (tries == 0) {
        record.waitBegan_ = now;
        record.Notice("the record is locked by another program; waiting");
    }
    // Returning 0 makes the blocked SQLite call fail as busy, and its caller reports that. With a
    // limit of zero this happens at the first call, right after the notice.
    if (now - record.waitBegan_ >= record.waits_.lockLimit)
        return 0;
    // The first ten tries are 5 ms apart, about 50 ms in all, so a short lock costs little time;
    // after that it looks every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 5 : 50));
    return 1;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {}
    ~Transaction()
    {
        // open_ is false when BEGIN failed or COMMIT succeeded, so a ROLLBACK is sent only while a
        // transaction is pending.
        if (open_)
            Sq().sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // BEGIN IMMEDIATE takes the write lock now: the reads inside it see what
    // nobody else can change until COMMIT.
    bool Begin()
    {
        open_ = Sq().sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        return open_;
    }
    bool Commit()
    {
        // After a failed COMMIT open_ stays true, and the destructor rolls the changes back.
        if (Sq().sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        open_ = false;
        return true;
    }

private:
    sqlite3* db_;
    bool open_ = false;
};

// Gives 0 for a database with nothing in it, an error for one with other contents, and otherwise
// the stored version. It only reads, so Prepare() can call it both before and after taking the
// lock.
Expected<int> SqliteRecord::ReadVersion()
{
    // SQLite opens files lazily, so a file that is no database at all shows up as an error here
    // rather than at the open. An aggregate query always has one row, so a false Step() means a
    // real error.
    Statement has(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'pelmora_schema'");
    if (!has.Step())
        return Fail("Cannot read the schema", has.error());
    if (has.Int(0) == 0) {
        // Views and indexes count as well as tables, so any foreign object keeps the file from
        // being taken for an empty one. SQLite's own sqlite_ entries are left out.
        Statement other(db_, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
        if (!other.Step())
            return Fail("Cannot read the schema", other.error());
        if (other.Int(0) != 0)
            return Error{"The file " + path_ + " is an SQLite database but not a production record; it was left "
                         "untouched."};
        return 0;
    }
    Statement version(db_, "SELECT max(version) FROM pelmora_schema");
    if (!version.Step())
        return Fail("Cannot read the schema version", version.error());
    return static_cast<int>(version.Int(0));
}

Status SqliteRecord::Migrate(int from, int to)
{
    const auto& steps = MigrationSteps();
    // From version 3 to 5 this runs steps[3] and then steps[4]; with equal versions it runs none.
    for (int version = from; version < to; ++version) {
        for (const char* sql : steps[static_cast<std::size_t>(version)])
            if (!Exec(sql))
                return Fail("Cannot update the schema to version " + std::to_string(version + 1), Sq().sqlite3_errmsg(db_));
    }
    // This comes after the steps because on an empty file steps[0] has to create the table and its
    // one row first.
    Statement mark(db_, "UPDATE pelmora_schema SET version = ?1");
    if (!mark.Bind(1, std::int64_t{to}).Run())
        return Fail("Cannot record the schema version", mark.error());
    return Done{};
}

Status SqliteRecord::Prepare(int schemaVersion, OpenMode mode)
{
    // Another process may hold the lock for a while (a reservation, a
    // migration); wait for it rather than fail, and say so.
    Sq().sqlite3_busy_handler(db_, &SqliteRecord::WaitForLock, this);
    Exec("PRAGMA foreign_keys = ON");

    // Look first, without writing: a newer record must stay as it is.
    Expected<int> found = ReadVersion();
    if (!found)
        return Error{found.error()};
    // kSchemaVersion is the newest version the program knows, schemaVersion the one the caller
    // wants. A record between the two is used as it is; nothing migrates downwards.
    if (*found > kSchemaVersion)
        return Error{NewerSchemaMessage(path_, *found, kSchemaVersion)};
    if (*found >= schemaVersion)
        return Done{};
    // Checked before the transaction, so ExistingOnly never puts tables into an empty file. An
    // older record is still migrated in that mode.
    if (*found == 0 && mode == OpenMode::ExistingOnly)
        return Error{"The file " + path_ + " holds no production record yet; burn starts one."};

    Transaction transaction(db_);
    if (!transaction.Begin())
        return Fail("Cannot lock the record to update its schema", Sq().sqlite3_errmsg(db_));
    // Another process may have migrated between the look and the lock.
    found = ReadVersion();
    if (!found)
        return Error{found.error()};
    if (*found > kSchemaVersion)
        return Error{NewerSchemaMessage(path_, *found, kSchemaVersion)};
    // False when another process did the migration in the meantime; the transaction then commits
    // with nothing changed.
    if (*found < schemaVersion) {
        // Returning here destroys the uncommitted transaction. SQLite rolls back table changes
        // too, so the record keeps its earlier version whole.
        if (Status migrated = Migrate(*found, schemaVersion); !migrated)
            return migrated;
    }
    if (!transaction.Commit())
        return Fail("Cannot commit the schema", Sq().sqlite3_errmsg(db_));
    return Done{};
}

// Expects the columns id, start_serial, step, next_serial in this order; the queries in
// FindOrCreateSeries and ListSeries must keep to it.
SeriesInfo SeriesFrom(const Statement& row)
{
    return {row.Int(0), static_cast<Serial>(row.Int(1)), static_cast<std::uint64_t>(row.Int(2)),
            static_cast<std::uint64_t>(row.Int(3))};
}

Expected<SeriesInfo> SqliteRecord::FindOrCreateSeries(const SeriesSpec& series)
{
    // Both bounds are 48 bits wide, so a serial plus a step stays below 2^49 and fits SQLite's
    // signed 64-bit integer. TakeSerial counts on this when it adds without an overflow check.
    if (series.step == 0 || series.step > kLastSerial || series.start > kLastSerial)
        return Error{"A serial series needs a start of at most 12 hex digits and a step from 1 to " +
                     std::to_string(kLastSerial) + "."};
    // next_serial starts as ?1, so the first serial tried is the start itself. For a series that
    // exists the insert does nothing and its next_serial stays, so asking again continues the
    // series instead of restarting it.
    Statement insert(db_,
                     "INSERT INTO serial_series (start_serial, step, next_serial, created_at)"
                     " VALUES (?1, ?2, ?1, ?3) ON CONFLICT (start_serial, step) DO NOTHING");
    insert.Bind(1, static_cast<std::int64_t>(series.start))
        .Bind(2, static_cast<std::int64_t>(series.step))
        .Bind(3, FormatUtc(std::chrono::system_clock::now()));
    if (!insert.Run())
        return Fail("Cannot create the serial series", insert.error());
    // The row is looked up by its key because last_insert_rowid says nothing about it when the
    // insert met an existing series.
    Statement find(db_,
                   "SELECT id, start_serial, step, next_serial FROM serial_series WHERE start_serial = ?1 AND step = ?2");
    find.Bind(1, static_cast<std::int64_t>(series.start)).Bind(2, static_cast<std::int64_t>(series.step));
    if (!find.Step())
        return Fail("Cannot read the serial series", find.ok() ? "it is missing" : find.error());
    return SeriesFrom(find);
}

Expected<std::vector<SeriesInfo>> SqliteRecord::ListSeries()
{
    Statement rows(db_, "SELECT id, start_serial, step, next_serial FROM serial_series ORDER BY id");
    std::vector<SeriesInfo> series;
    while (rows.Step())
        series.push_back(SeriesFrom(rows));
    if (!rows.ok())
        return Fail("Cannot read the serial series", rows.error());
    return series;
}

// Inside the reservation's transaction: the series' next serial that no
// burn holds, and the series moved past it.
Expected<std::optional<Serial>> SqliteRecord::TakeSerial(std::int64_t seriesId)
{
    Statement series(db_, "SELECT next_serial, step, start_serial FROM serial_series WHERE id = ?1");
    series.Bind(1, seriesId);
    if (!series.Step())
        return Fail("Cannot read serial series " + std::to_string(seriesId), series.ok() ? "it is missing" : series.error());
    std::uint64_t next = static_cast<std::uint64_t>(series.Int(0));
    const auto step = static_cast<std::uint64_t>(series.Int(1));
    const std::string name = FormatSerial(static_cast<Serial>(series.Int(2))) + " step " + std::to_string(step);
    // With next_serial 16, step 4 and burns holding 16 and 20, this tries 16 and 20, takes 24 and
    // stores 28. Reserved and failed burns hold their serials too, so those are not handed out
    // again.
    for (int skipped = 0;; ++skipped, next += step) {
        if (next > kLastSerial)
            return Error{UsedUpMessage(name)};
        if (skipped == kMaxSkippedSerials)
            return Error{"The serial series " + name + " runs through serials that other series handed out."};
        Statement taken(db_, "SELECT 1 FROM burns WHERE serial = ?1");
        taken.Bind(1, static_cast<std::int64_t>(next));
        if (!taken.Step()) {
            if (!taken.ok())
                return Fail("Cannot check a serial", taken.error());
            break;
        }
    }
    Statement move(db_, "UPDATE serial_series SET next_serial = ?1 WHERE id = ?2");
    // The stored value may lie past kLastSerial: after ffffffffffff with step 1 it is one more
    // than twelve digits hold, and the next call reports the series as used up.
    move.Bind(1, static_cast<std::int64_t>(next + step)).Bind(2, seriesId);
    if (!move.Run())
        return Fail("Cannot advance the serial series", move.error());
    return std::optional<Serial>(next);
}

Expected<Reservation> SqliteRecord::Reserve(const BurnStart& start)
{
    // One transaction covers taking the serial and inserting the burn. Two programs cannot get the
    // same serial, and when the insert fails the series moves back as well.
    Transaction transaction(db_);
    if (!transaction.Begin())
        return Fail("Cannot lock the record for a reservation", Sq().sqlite3_errmsg(db_));
    std::optional<Serial> serial;
    // Without a series the burn is stored with a NULL serial; the UNIQUE column allows any number
    // of those.
    if (start.seriesId) {
        auto taken = TakeSerial(*start.seriesId);
        if (!taken)
            return Error{taken.error()};
        serial = *taken;
    }
    Statement insert(db_,
                     "INSERT INTO burns (burned_at, host, hidraw_node, usb_path, series_id, serial, image_hash, result,"
                     " replaces_serial) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'reserved', ?8)");
    insert.Bind(1, FormatUtc(start.time))
        .Bind(2, start.host)
        .Bind(3, start.hidrawNode)
        .Bind(4, start.usbPath)
        .Bind(5, start.seriesId)
        .Bind(6, serial)
        .Bind(7, start.imageHash)
        .Bind(8, start.replacesSerial);
    if (!insert.Run())
        return Fail("Cannot record the reservation", insert.error());
    // The burns id is the table's rowid. TakeSerial only updates, so the latest insert on this
    // connection is the burn above.
    const std::int64_t id = Sq().sqlite3_last_insert_rowid(db_);
    if (!transaction.Commit())
        return Fail("Cannot commit the reservation", Sq().sqlite3_errmsg(db_));
    return Reservation{id, serial};
}

Status SqliteRecord::Finish(std::int64_t burnId, const BurnEnd& end)
{
    const std::string result(ToText(end.ok ? BurnResult::Ok : BurnResult::Failed));
    const std::string what = "Cannot record the result of burn " + std::to_string(burnId);
    // The condition on 'reserved' lets a burn take a result once: a second Finish matches no row
    // and cannot overwrite the first. Parameter 6 is the burn's id, out of sequence in the text.
    Statement update(db_,
                     "UPDATE burns SET result = ?1, failed_step = ?2, result_code = ?3, verified = ?4, seconds = ?5,"
                     " finished_at = ?7, journalled = ?8, words_written = ?9 WHERE id = ?6 AND result = 'reserved'");
    update.Bind(1, result)
        .Bind(2, end.ok ? std::string() : end.failedStep)
        .Bind(3, std::int64_t{end.resultCode})
        .Bind(4, std::int64_t{end.verified ? 1 : 0})
        .Bind(5, end.seconds)
        .Bind(6, burnId)
        .Bind(7, FormatUtc(end.finishedAt.value_or(std::chrono::system_clock::now())))
        .Bind(8, std::int64_t{end.journalled ? 1 : 0})
        .Bind(9, end.wordsWritten);
    if (!update.Run())
        return Fail(what, update.error());
    // An UPDATE that matches nothing is no error in SQLite, so the count of changed rows decides.
    // The query below finds out why it was zero.
    if (Sq().sqlite3_changes(db_) == 1)
        return Done{};
    Statement row(db_, "SELECT result FROM burns WHERE id = ?1");
    row.Bind(1, burnId);
    // The true flag goes with the two answers that another try cannot change: no such burn, and a
    // burn that already has a result. SQL errors go without it.
    if (!row.Step())
        return row.ok() ? Error{Fail(what, "there is no such burn").message, true} : Fail(what, row.error());
    // A journalled result may be sent again after it was already written. If the burn holds the
    // same result, that counts as success; an "ok" replayed onto a "failed" burn is refused.
    if (end.journalled && row.Text(0) == result)
        return Done{};  // an earlier try got through
    return Error{Fail(what, "it is not awaiting a result (it holds " + row.Text(0) + ")").message, true};
}

// The filter's fields as parameters 1 to 4; an absent one binds NULL.
void BindFilter(Statement& statement, const BurnFilter& filter)
{
    // A parameter that is never bound is NULL in SQLite, so the fields skipped below switch their
    // conditions off.
    statement.Bind(1, filter.serial);
    if (filter.result)
        statement.Bind(2, std::string(ToText(*filter.result)));
    // Times are stored as fixed-width text with the year first, so comparing the text compares the
    // times. The range includes `from` and excludes `until`, so adjoining ranges count a burn
    // once.
    if (filter.from)
        statement.Bind(3, FormatUtc(*filter.from));
    if (filter.until)
        statement.Bind(4, FormatUtc(*filter.until));
}

// Gives one entry per hour and result, so an hour has up to three, and an hour without burns has
// none. Of the filter only the four fields BindFilter binds apply, not afterId or limit.
Expected<std::vector<HourCount>> SqliteRecord::CountPerHour(const BurnFilter& filter)
{
    // burned_at is "YYYY-MM-DDTHH:MM:SS.mmmZ": its first 13 characters name the hour.
    Statement rows(db_,
                   "SELECT substr(burned_at, 1, 13), result, count(*) FROM burns"
                   " WHERE (?1 IS NULL OR serial = ?1) AND (?2 IS NULL OR result = ?2)"
                   " AND (?3 IS NULL OR burned_at >= ?3) AND (?4 IS NULL OR burned_at < ?4)"
                   " GROUP BY 1, 2 ORDER BY 1");
    BindFilter(rows, filter);
    std::vector<HourCount> counts;
    while (rows.Step()) {
        HourCount count;
        // The hour "2024-05-01T13" becomes "2024-05-01T13:00" for parsing.
        count.hour = ParseUtc(rows.Text(0) + ":00").value_or(TimePoint{});
        count.result = ParseBurnResult(rows.Text(1)).value_or(BurnResult::Reserved);
        count.burns = rows.Int(2);
        counts.push_back(count);
    }
    if (!rows.ok())
        return Fail("Cannot count the burns", rows.error());
    return counts;
}

Expected<std::vector<BurnRecord>> SqliteRecord::Query(const BurnFilter& filter)
{
    // Each filter is a fixed condition on a numbered parameter; an absent
    // filter binds NULL and so matches everything.
    Statement rows(db_,
                   "SELECT id, burned_at, host, hidraw_node, usb_path, series_id, serial, image_hash, result,"
                   " failed_step, result_code, verified, seconds, finished_at, journalled, replaces_serial,"
                   " words_written FROM burns WHERE (?1 IS NULL OR serial = ?1) AND (?2 IS NULL OR result = ?2)"
                   " AND (?3 IS NULL OR burned_at >= ?3) AND (?4 IS NULL OR burned_at < ?4)"
                   " AND id > ?5 ORDER BY id LIMIT ?6");
    BindFilter(rows, filter);
    // For reading in pages: pass the last id received as afterId and the next page starts just
    // after it. Ids count up from 1, so 0 lets all of them through.
    rows.Bind(5, filter.afterId.value_or(0));
    // SQLite reads a negative limit as none.
    rows.Bind(6, filter.limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(filter.limit));
    std::vector<BurnRecord> burns;
    while (rows.Step()) {
        BurnRecord burn;
        burn.id = rows.Int(0);
        burn.time = ParseUtc(rows.Text(1)).value_or(TimePoint{});
        burn.host = rows.Text(2);
        burn.hidrawNode = rows.Text(3);
        burn.usbPath = rows.Text(4);
        // Int() would turn NULL into 0, which would look like a real value, so the optional fields
        // stay empty unless the column is set. The column numbers follow the order of the SELECT.
        if (!rows.IsNull(5))
            burn.seriesId = rows.Int(5);
        if (!rows.IsNull(6))
            burn.serial = static_cast<Serial>(rows.Int(6));
        burn.imageHash = rows.Text(7);
        burn.result = ParseBurnResult(rows.Text(8)).value_or(BurnResult::Reserved);
        burn.failedStep = rows.Text(9);
        if (!rows.IsNull(10))
            burn.resultCode = static_cast<int>(rows.Int(10));
        burn.verified = rows.Int(11) != 0;
        if (!rows.IsNull(12))
            burn.seconds = rows.Real(12);
        if (!rows.IsNull(13))
            burn.finishedAt = ParseUtc(rows.Text(13));
        burn.journalled = rows.Int(14) != 0;
        if (!rows.IsNull(15))
            burn.replacesSerial = static_cast<Serial>(rows.Int(15));
        if (!rows.IsNull(16))
            burn.wordsWritten = static_cast<unsigned>(rows.Int(16));
        burns.push_back(std::move(burn));
    }
    // An error ends the loop just as the last row does; without this check a partial list would
    // pass for the whole.
    if (!rows.ok())
        return Fail("Cannot read the burns", rows.error());
    return burns;
}

}  // namespace

Expected<std::unique_ptr<ProductionRecord>> OpenSqliteRecord(const std::string& path, int schemaVersion,
                                                             OpenMode mode, RecordWaits waits)
{
    // Looked up before the library is loaded, so a missing record is reported as such even on a
    // machine without libsqlite3.
    if (mode == OpenMode::ExistingOnly) {
        if (const int error = PathLookupError(path); error != 0)
            return Error{error == ENOENT ? "There is no production record " + path + " (burn starts one)."
                                         : "Cannot open the production record " + path + ": " + std::strerror(error)};
    }
    // Must come before the first Sq() below, which takes the library as loaded.
    if (Expected<const Sqlite*> loaded = SystemSqlite(); !loaded)
        return Error{"Cannot open the production record " + path + ": " + loaded.error()};
    const int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    sqlite3* db = nullptr;
    const int code = Sq().sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still gives a handle, which carries the message and must be
        // closed; it is null only when SQLite could not allocate one. The message is copied into
        // `why` first because closing frees it.
        std::string why = db != nullptr ? Sq().sqlite3_errmsg(db) : Sq().sqlite3_errstr(code);
        Sq().sqlite3_close_v2(db);
        return Error{"Cannot open the production record " + path + ": " + why};
    }
    // From here the record owns the connection, so a failed Prepare() closes it through the
    // destructor.
    auto record = std::make_unique<SqliteRecord>(db, path, waits);
    if (Status prepared = record->Prepare(schemaVersion, mode); !prepared)
        return Error{prepared.error()};
    return std::unique_ptr<ProductionRecord>(std::move(record));
}

}  // namespace pelmora::production
