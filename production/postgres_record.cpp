// SPDX-License-Identifier: MIT
#include "production/postgres_record.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "production/libpq_loader.h"
#include "production/schema.h"

namespace pelmora::production {

namespace {

const std::vector<std::vector<const char*>>& MigrationSteps()
{
    static const std::vector<std::vector<const char*>> steps = {
        {
            "CREATE TABLE pelmora_schema (version INTEGER NOT NULL)",
            "INSERT INTO pelmora_schema (version) VALUES (0)",
            "CREATE TABLE serial_series ("
            " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
            " start_serial BIGINT NOT NULL,"
            " step BIGINT NOT NULL CHECK (step > 0),"
            " next_serial BIGINT NOT NULL,"
            " created_at TIMESTAMPTZ NOT NULL,"
            " UNIQUE (start_serial, step))",
            "CREATE TABLE burns ("
            " id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
            " burned_at TIMESTAMPTZ NOT NULL,"
            " host TEXT NOT NULL,"
            " hidraw_node TEXT NOT NULL,"
            " usb_path TEXT NOT NULL,"
            " series_id BIGINT REFERENCES serial_series (id),"
            " serial BIGINT UNIQUE,"
            " image_hash TEXT NOT NULL,"
            " result TEXT NOT NULL CHECK (result IN ('reserved', 'ok', 'failed')),"
            " failed_step TEXT NOT NULL DEFAULT '',"
            " result_code INTEGER,"
            " verified BOOLEAN NOT NULL DEFAULT FALSE,"
            " seconds DOUBLE PRECISION)",
        },
        {
            "CREATE INDEX burns_by_time ON burns (burned_at)",
            "CREATE INDEX burns_by_result ON burns (result, burned_at)",
        },
        {
            "ALTER TABLE burns ADD COLUMN replaces_serial BIGINT",
        },
    };
    return steps;
}

// Schema changes of several stations starting at once take turns on this
// lock; the number is arbitrary but fixed.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(8093474513355383394)";

// A serial handed out twice is refused by the unique index; a station that
// loses such a race tries again.
constexpr const char* kUniqueViolation = "23505";
constexpr int kReserveAttempts = 5;

// The result of one statement, freed when it goes.
class Result {
public:
    Result(const Libpq& pq, PGresult* result) : pq_(pq), result_(result) {}
    ~Result() { pq_.PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    bool Ok() const
    {
        const ExecStatusType status = pq_.PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    std::string State() const
    {
        const char* state = pq_.PQresultErrorField(result_, PG_DIAG_SQLSTATE);
        return state != nullptr ? state : "";
    }
    int Rows() const { return pq_.PQntuples(result_); }
    bool IsNull(int row, int column) const { return pq_.PQgetisnull(result_, row, column) != 0; }
    std::string Text(int row, int column) const { return pq_.PQgetvalue(result_, row, column); }
    std::int64_t Int(int row, int column) const { return std::strtoll(pq_.PQgetvalue(result_, row, column), nullptr, 10); }
    double Real(int row, int column) const { return std::strtod(pq_.PQgetvalue(result_, row, column), nullptr); }
    bool Bool(int row, int column) const { return Text(row, column) == "t"; }
    int Affected() const { return std::atoi(pq_.PQcmdTuples(result_)); }

private:
    const Libpq& pq_;
    PGresult* result_;
};

// Parameters in text form; an empty optional is SQL NULL.
using Params = std::vector<std::optional<std::string>>;

template <typename T>
std::optional<std::string> Param(const std::optional<T>& value)
{
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}
std::optional<std::string> Param(std::int64_t value) { return std::to_string(value); }
std::optional<std::string> Param(std::uint64_t value) { return std::to_string(value); }

class PostgresRecord : public ProductionRecord {
public:
    PostgresRecord(const Libpq& pq, PGconn* connection, std::string uri)
        : pq_(pq), connection_(connection), uri_(std::move(uri))
    {
    }
    ~PostgresRecord() override { pq_.PQfinish(connection_); }
    PostgresRecord(const PostgresRecord&) = delete;
    PostgresRecord& operator=(const PostgresRecord&) = delete;

    std::string Describe() const override { return RedactUri(uri_); }

    Status Prepare(int schemaVersion, OpenMode mode);

    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) override;
    Expected<std::vector<SeriesInfo>> ListSeries() override;
    Expected<Reservation> Reserve(const BurnStart& start) override;
    Status Finish(std::int64_t burnId, const BurnEnd& end) override;
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override;

private:
    std::unique_ptr<Result> Run(const char* sql, const Params& params = {})
    {
        std::vector<const char*> values;
        for (const auto& param : params)
            values.push_back(param ? param->c_str() : nullptr);
        return std::make_unique<Result>(pq_, pq_.PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                                     values.data(), nullptr, nullptr, 0));
    }
    Error Fail(const std::string& what) const
    {
        std::string why = pq_.PQerrorMessage(connection_);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return Error{RedactSecrets(what + " in the production record " + Describe() + ": " + why, uri_)};
    }
    bool Exec(const char* sql) { return Run(sql)->Ok(); }
    Expected<int> ReadVersion();
    Expected<Reservation> TryReserve(const BurnStart& start, bool& raceLost, std::optional<Reservation>& committing);
    Status TryFinish(std::int64_t burnId, const BurnEnd& end);
    Expected<std::vector<BurnRecord>> TryQuery(const BurnFilter& filter);
    Expected<SeriesInfo> TryFindOrCreateSeries(const SeriesSpec& series);
    Expected<std::vector<SeriesInfo>> TryListSeries();

    // After a failed step: true when the connection had broken (a server
    // restart ends every session) and is made again, so that the caller may
    // try once more. Said as a notice, with the failure.
    bool Reconnected(const std::string& failure);
    // Runs a step that does the same when run twice, once more after a
    // broken connection is made again.
    template <typename Step>
    auto Retried(Step step)
    {
        auto result = step();
        if (!result && Reconnected(result.error()))
            result = step();
        return result;
    }

    const Libpq& pq_;
    PGconn* connection_;
    std::string uri_;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(const Libpq& pq, PGconn* connection) : pq_(pq), connection_(connection) {}
    ~Transaction()
    {
        if (open_)
            pq_.PQclear(pq_.PQexec(connection_, "ROLLBACK"));
    }
    bool Begin()
    {
        Result begin(pq_, pq_.PQexec(connection_, "BEGIN"));
        open_ = begin.Ok();
        return open_;
    }
    bool Commit()
    {
        Result commit(pq_, pq_.PQexec(connection_, "COMMIT"));
        open_ = false;  // a failed COMMIT has ended the transaction as well
        return commit.Ok();
    }

private:
    const Libpq& pq_;
    PGconn* connection_;
    bool open_ = false;
};

Expected<int> PostgresRecord::ReadVersion()
{
    // A plain query of the catalog, read with the statement's snapshot: a
    // name lookup (to_regclass) may answer from the session's cache and miss
    // a table another station created while this one waited for the lock.
    auto has = Run("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
                   " WHERE tablename = 'pelmora_schema' AND schemaname = current_schema())");
    if (!has->Ok() || has->Rows() != 1)
        return Fail("Cannot read the schema");
    if (!has->Bool(0, 0))
        return 0;
    auto version = Run("SELECT max(version) FROM pelmora_schema");
    if (!version->Ok() || version->Rows() != 1)
        return Fail("Cannot read the schema version");
    return static_cast<int>(version->Int(0, 0));
}

bool PostgresRecord::Reconnected(const std::string& failure)
{
    if (pq_.PQstatus(connection_) != CONNECTION_BAD)
        return false;
    pq_.PQreset(connection_);
    if (pq_.PQstatus(connection_) != CONNECTION_OK)
        return false;
    Notice(failure + "; the connection was made again and the step is tried once more.");
    return true;
}

Status PostgresRecord::Prepare(int schemaVersion, OpenMode mode)
{
    Expected<int> found = ReadVersion();
    if (!found)
        return Error{found.error()};
    if (*found > kSchemaVersion)
        return Error{NewerSchemaMessage(Describe(), *found, kSchemaVersion)};
    if (*found >= schemaVersion)
        return Done{};
    if (*found == 0 && mode == OpenMode::ExistingOnly)
        return Error{"The database " + Describe() + " holds no production record yet; burn starts one."};

    Transaction transaction(pq_, connection_);
    if (!transaction.Begin() || !Exec(kSchemaLock))
        return Fail("Cannot lock the record to update its schema");
    found = ReadVersion();
    if (!found)
        return Error{found.error()};
    if (*found > kSchemaVersion)
        return Error{NewerSchemaMessage(Describe(), *found, kSchemaVersion)};
    const auto& steps = MigrationSteps();
    for (int version = *found; version < schemaVersion; ++version)
        for (const char* sql : steps[static_cast<std::size_t>(version)])
            if (!Exec(sql))
                return Fail("Cannot update the schema to version " + std::to_string(version + 1));
    if (*found < schemaVersion && !Run("UPDATE pelmora_schema SET version = $1", {Param(std::int64_t{schemaVersion})})->Ok())
        return Fail("Cannot record the schema version");
    if (!transaction.Commit())
        return Fail("Cannot commit the schema");
    return Done{};
}

Expected<SeriesInfo> PostgresRecord::FindOrCreateSeries(const SeriesSpec& series)
{
    return Retried([&] { return TryFindOrCreateSeries(series); });
}

Expected<std::vector<SeriesInfo>> PostgresRecord::ListSeries()
{
    return Retried([&] { return TryListSeries(); });
}

Expected<std::vector<BurnRecord>> PostgresRecord::Query(const BurnFilter& filter)
{
    return Retried([&] { return TryQuery(filter); });
}

// Finding the series or making it is one statement that does nothing twice
// (ON CONFLICT DO NOTHING) and a read: safe to run again.
Expected<SeriesInfo> PostgresRecord::TryFindOrCreateSeries(const SeriesSpec& series)
{
    if (series.step == 0 || series.step > kLastSerial || series.start > kLastSerial)
        return Error{"A serial series needs a start of at most 12 hex digits and a step from 1 to " +
                     std::to_string(kLastSerial) + "."};
    const Params key = {Param(std::uint64_t{series.start}), Param(std::uint64_t{series.step})};
    auto insert = Run("INSERT INTO serial_series (start_serial, step, next_serial, created_at)"
                      " VALUES ($1, $2, $1, now()) ON CONFLICT (start_serial, step) DO NOTHING",
                      key);
    if (!insert->Ok())
        return Fail("Cannot create the serial series");
    auto find = Run("SELECT id, start_serial, step, next_serial FROM serial_series WHERE start_serial = $1 AND step = $2",
                    key);
    if (!find->Ok() || find->Rows() != 1)
        return Fail("Cannot read the serial series");
    return SeriesInfo{find->Int(0, 0), static_cast<Serial>(find->Int(0, 1)), static_cast<std::uint64_t>(find->Int(0, 2)),
                      static_cast<std::uint64_t>(find->Int(0, 3))};
}

Expected<std::vector<SeriesInfo>> PostgresRecord::TryListSeries()
{
    auto rows = Run("SELECT id, start_serial, step, next_serial FROM serial_series ORDER BY id");
    if (!rows->Ok())
        return Fail("Cannot read the serial series");
    std::vector<SeriesInfo> series;
    for (int r = 0; r < rows->Rows(); ++r)
        series.push_back({rows->Int(r, 0), static_cast<Serial>(rows->Int(r, 1)),
                          static_cast<std::uint64_t>(rows->Int(r, 2)), static_cast<std::uint64_t>(rows->Int(r, 3))});
    return series;
}

Expected<Reservation> PostgresRecord::TryReserve(const BurnStart& start, bool& raceLost,
                                                std::optional<Reservation>& committing)
{
    raceLost = false;
    committing.reset();
    Transaction transaction(pq_, connection_);
    if (!transaction.Begin())
        return Fail("Cannot begin a reservation");
    std::optional<Serial> serial;
    if (start.seriesId) {
        // The row lock makes every other station wait here until COMMIT.
        auto series = Run("SELECT next_serial, step, start_serial FROM serial_series WHERE id = $1 FOR UPDATE",
                          {Param(*start.seriesId)});
        if (!series->Ok() || series->Rows() != 1)
            return Fail("Cannot lock serial series " + std::to_string(*start.seriesId));
        auto next = static_cast<std::uint64_t>(series->Int(0, 0));
        const auto step = static_cast<std::uint64_t>(series->Int(0, 1));
        const std::string name = FormatSerial(static_cast<Serial>(series->Int(0, 2))) + " step " + std::to_string(step);
        for (int skipped = 0;; ++skipped, next += step) {
            if (next > kLastSerial)
                return Error{UsedUpMessage(name)};
            if (skipped == kMaxSkippedSerials)
                return Error{"The serial series " + name + " runs through serials that other series handed out."};
            auto taken = Run("SELECT 1 FROM burns WHERE serial = $1", {Param(std::uint64_t{next})});
            if (!taken->Ok())
                return Fail("Cannot check a serial");
            if (taken->Rows() == 0)
                break;
        }
        if (!Run("UPDATE serial_series SET next_serial = $1 WHERE id = $2",
                 {Param(std::uint64_t{next + step}), Param(*start.seriesId)})
                 ->Ok())
            return Fail("Cannot advance the serial series");
        serial = next;
    }
    auto insert = Run("INSERT INTO burns (burned_at, host, hidraw_node, usb_path, series_id, serial, image_hash, result,"
                      " replaces_serial) VALUES ($1::timestamptz, $2, $3, $4, $5, $6, $7, 'reserved', $8) RETURNING id",
                      {FormatUtc(start.time), start.host, start.hidrawNode, start.usbPath, Param(start.seriesId),
                       Param(serial), start.imageHash, Param(start.replacesSerial)});
    if (!insert->Ok() || insert->Rows() != 1) {
        raceLost = insert->State() == kUniqueViolation;
        return Fail("Cannot record the reservation");
    }
    committing = Reservation{insert->Int(0, 0), serial};
    if (!transaction.Commit())
        return Fail("Cannot commit the reservation");
    return *committing;
}

// A reservation that broke off is tried again in a new transaction: before
// its COMMIT the server has undone it. When the connection broke during the
// COMMIT, the burn row tells whether it got through.
Expected<Reservation> PostgresRecord::Reserve(const BurnStart& start)
{
    bool reconnected = false;
    for (int attempt = 1;; ++attempt) {
        bool raceLost = false;
        std::optional<Reservation> committing;
        Expected<Reservation> reservation = TryReserve(start, raceLost, committing);
        if (reservation)
            return reservation;
        if (!reconnected && Reconnected(reservation.error())) {
            reconnected = true;
            if (committing) {
                auto row = Run("SELECT 1 FROM burns WHERE id = $1", {Param(committing->burnId)});
                if (!row->Ok())
                    return Fail("Cannot tell whether the reservation was committed");
                if (row->Rows() == 1)
                    return *committing;
            }
            continue;
        }
        if (!raceLost || attempt >= kReserveAttempts)
            return reservation;
    }
}

// The result is one UPDATE of a reserved row; when the connection broke,
// the row tells whether it got through before the update is tried again.
Status PostgresRecord::Finish(std::int64_t burnId, const BurnEnd& end)
{
    Status finished = TryFinish(burnId, end);
    if (finished || !Reconnected(finished.error()))
        return finished;
    auto row = Run("SELECT result FROM burns WHERE id = $1", {Param(burnId)});
    if (!row->Ok() || row->Rows() != 1)
        return Fail("Cannot read burn " + std::to_string(burnId));
    if (row->Text(0, 0) == ToText(end.ok ? BurnResult::Ok : BurnResult::Failed))
        return Done{};
    return TryFinish(burnId, end);
}

Status PostgresRecord::TryFinish(std::int64_t burnId, const BurnEnd& end)
{
    auto update = Run("UPDATE burns SET result = $1, failed_step = $2, result_code = $3, verified = $4, seconds = $5"
                      " WHERE id = $6 AND result = 'reserved'",
                      {std::string(ToText(end.ok ? BurnResult::Ok : BurnResult::Failed)),
                       end.ok ? std::string() : end.failedStep, std::to_string(end.resultCode),
                       std::string(end.verified ? "true" : "false"), std::to_string(end.seconds), Param(burnId)});
    if (!update->Ok())
        return Fail("Cannot record the result of burn " + std::to_string(burnId));
    if (update->Affected() != 1)
        return Error{"Cannot record the result of burn " + std::to_string(burnId) + " in the production record " +
                     Describe() + ": it is not awaiting a result"};
    return Done{};
}

Expected<std::vector<BurnRecord>> PostgresRecord::TryQuery(const BurnFilter& filter)
{
    auto rows = Run("SELECT id, to_char(burned_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host,"
                    " hidraw_node, usb_path, series_id, serial, image_hash, result, failed_step, result_code,"
                    " verified, seconds, replaces_serial FROM burns"
                    " WHERE ($1::bigint IS NULL OR serial = $1::bigint) AND ($2::text IS NULL OR result = $2::text)"
                    " AND ($3::timestamptz IS NULL OR burned_at >= $3::timestamptz)"
                    " AND ($4::timestamptz IS NULL OR burned_at < $4::timestamptz)"
                    " ORDER BY id",
                    {Param(filter.serial),
                     filter.result ? std::optional<std::string>(std::string(ToText(*filter.result))) : std::nullopt,
                     filter.from ? std::optional<std::string>(FormatUtc(*filter.from)) : std::nullopt,
                     filter.until ? std::optional<std::string>(FormatUtc(*filter.until)) : std::nullopt});
    if (!rows->Ok())
        return Fail("Cannot read the burns");
    std::vector<BurnRecord> burns;
    for (int r = 0; r < rows->Rows(); ++r) {
        BurnRecord burn;
        burn.id = rows->Int(r, 0);
        burn.time = ParseUtc(rows->Text(r, 1)).value_or(TimePoint{});
        burn.host = rows->Text(r, 2);
        burn.hidrawNode = rows->Text(r, 3);
        burn.usbPath = rows->Text(r, 4);
        if (!rows->IsNull(r, 5))
            burn.seriesId = rows->Int(r, 5);
        if (!rows->IsNull(r, 6))
            burn.serial = static_cast<Serial>(rows->Int(r, 6));
        burn.imageHash = rows->Text(r, 7);
        burn.result = ParseBurnResult(rows->Text(r, 8)).value_or(BurnResult::Reserved);
        burn.failedStep = rows->Text(r, 9);
        if (!rows->IsNull(r, 10))
            burn.resultCode = static_cast<int>(rows->Int(r, 10));
        burn.verified = rows->Bool(r, 11);
        if (!rows->IsNull(r, 12))
            burn.seconds = rows->Real(r, 12);
        if (!rows->IsNull(r, 13))
            burn.replacesSerial = static_cast<Serial>(rows->Int(r, 13));
        burns.push_back(std::move(burn));
    }
    return burns;
}

// Notices ("relation already exists", ...) are not the user's business.
void IgnoreNotice(void*, const char*) {}

}  // namespace

Expected<std::unique_ptr<ProductionRecord>> OpenPostgresRecord(const std::string& uri, int schemaVersion,
                                                               OpenMode mode, LibpqSource libpq)
{
    Expected<const Libpq*> loaded = libpq();
    if (!loaded)
        return Error{"Cannot open the production record " + RedactUri(uri) + ": " + loaded.error()};
    const Libpq& pq = **loaded;
    PGconn* connection = pq.PQconnectdb(uri.c_str());
    if (connection == nullptr)
        return Error{"Cannot connect to the production record " + RedactUri(uri) + ": out of memory"};
    if (pq.PQstatus(connection) != CONNECTION_OK) {
        std::string why = pq.PQerrorMessage(connection);
        pq.PQfinish(connection);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return Error{RedactSecrets("Cannot connect to the production record " + RedactUri(uri) + ": " + why, uri)};
    }
    pq.PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
    auto record = std::make_unique<PostgresRecord>(pq, connection, uri);
    if (Status prepared = record->Prepare(schemaVersion, mode); !prepared)
        return Error{prepared.error()};
    return std::unique_ptr<ProductionRecord>(std::move(record));
}

}  // namespace pelmora::production
