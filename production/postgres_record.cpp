// SPDX-License-Identifier: MIT
#include "production/postgres_record.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "production/conninfo.h"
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
            "ALTER TABLE burns ADD COLUMN finished_at TIMESTAMPTZ",
            "ALTER TABLE burns ADD COLUMN journalled BOOLEAN NOT NULL DEFAULT FALSE",
        },
        {
            "ALTER TABLE burns ADD COLUMN replaces_serial BIGINT",
        },
        {
            "ALTER TABLE burns ADD COLUMN words_written INTEGER",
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
// lock_timeout ran out: another session holds the series' row.
constexpr const char* kLockNotAvailable = "55P03";
constexpr const char* kLockedText = "waiting for the record: locked by another station";
constexpr const char* kNoAnswerText = "waiting for the record: no answer from the server";

// Client settings for a line that must not hang on the network: give up a
// connection after 10 s, and find a server gone silent within 10 + 3 * 5 s.
// Given before the URI, so that the URI's own parameters win.
constexpr std::array<std::pair<const char*, const char*>, 6> kConnectionDefaults = {{
    {"connect_timeout", "10"},
    {"keepalives", "1"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "5"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "30000"},
}};

// Session settings, SET after connecting where nobody (URI options,
// PGOPTIONS, the role, the database, the server's configuration) has set
// them: a lock is waited for in short tries that say what they wait for, no
// statement runs past 30 s, and the server drops a station that vanished
// inside a transaction (holding the series' lock) after 30 s instead of
// after its two-hour keepalive.
constexpr std::array<std::pair<const char*, const char*>, 6> kSessionDefaults = {{
    {"lock_timeout", "2s"},
    {"statement_timeout", "30s"},
    {"idle_in_transaction_session_timeout", "30s"},
    {"tcp_keepalives_idle", "10"},
    {"tcp_keepalives_interval", "5"},
    {"tcp_keepalives_count", "3"},
}};

// The result of one statement, freed when it goes.
class Result {
public:
    // Takes ownership of the PGresult. It may be null, as libpq gives when it runs out of memory
    // or cannot send: PQclear ignores null and PQresultStatus reports it as a fatal error, so Ok()
    // is then false.
    Result(const Libpq& pq, PGresult* result) : pq_(pq), result_(result) {}
    ~Result() { pq_.PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    // A statement without rows ends in COMMAND_OK and one that can return rows in TUPLES_OK, even
    // with zero rows. Callers that need a row must check Rows() as well.
    bool Ok() const
    {
        const ExecStatusType status = pq_.PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    // The five-character SQLSTATE, which does not depend on the server's message language; empty
    // when libpq has none, as after a lost connection.
    std::string State() const
    {
        const char* state = pq_.PQresultErrorField(result_, PG_DIAG_SQLSTATE);
        return state != nullptr ? state : "";
    }
    int Rows() const { return pq_.PQntuples(result_); }
    bool IsNull(int row, int column) const { return pq_.PQgetisnull(result_, row, column) != 0; }
    // libpq gives an empty string for SQL NULL, so Text reads it as "" and Int and Real read it as
    // 0. Ask IsNull first where NULL has a meaning of its own.
    std::string Text(int row, int column) const { return pq_.PQgetvalue(result_, row, column); }
    std::int64_t Int(int row, int column) const { return std::strtoll(pq_.PQgetvalue(result_, row, column), nullptr, 10); }
    double Real(int row, int column) const { return std::strtod(pq_.PQgetvalue(result_, row, column), nullptr); }
    bool Bool(int row, int column) const { return Text(row, column) == "t"; }
    // PQcmdTuples gives the count as text, and an empty string for statements that have none,
    // which reads as 0.
    int Affected() const { return std::atoi(pq_.PQcmdTuples(result_)); }

private:
    const Libpq& pq_;
    PGresult* result_;
};

// Parameters in text form; an empty optional is SQL NULL.
using Params = std::vector<std::optional<std::string>>;

// An empty optional becomes SQL NULL, not an empty string, which a BIGINT parameter would refuse.
template <typename T>
std::optional<std::string> Param(const std::optional<T>& value)
{
    return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
}
std::optional<std::string> Param(std::int64_t value) { return std::to_string(value); }
std::optional<std::string> Param(std::uint64_t value) { return std::to_string(value); }

class PostgresRecord : public ProductionRecord {
    friend class Transaction;

public:
    PostgresRecord(const Libpq& pq, PGconn* connection, std::string uri, RecordWaits waits)
        : pq_(pq), connection_(connection), uri_(std::move(uri)), waits_(waits)
    {
    }
    ~PostgresRecord() override { pq_.PQfinish(connection_); }
    PostgresRecord(const PostgresRecord&) = delete;
    PostgresRecord& operator=(const PostgresRecord&) = delete;

    std::string Describe() const override { return RedactUri(uri_); }
    std::string Identity() const override
    {
        const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
        return "postgresql://" + text(pq_.PQuser(connection_)) + "@" + text(pq_.PQhost(connection_)) + ":" +
               text(pq_.PQport(connection_)) + "/" + text(pq_.PQdb(connection_));
    }

    Status Prepare(int schemaVersion, OpenMode mode);
    // Sets the session defaults nobody else has set.
    void ApplySessionDefaults();

    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) override;
    Expected<std::vector<SeriesInfo>> ListSeries() override;
    Expected<Reservation> Reserve(const BurnStart& start) override;
    Status Finish(std::int64_t burnId, const BurnEnd& end) override;
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override;
    Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) override;

private:
    // One statement, given up when the server stays silent past
    // waits_.answerLimit (said once on the way): the connection then counts
    // as broken, and every statement fails at once until it is made again.
    std::unique_ptr<Result> Run(const char* sql, const Params& params = {});
    // Waits until libpq holds the next result of the statement sent (or
    // none is to come); false at the deadline. `said`: the wait was said.
    bool AwaitAnswer(std::chrono::steady_clock::time_point began, bool& said);
    Error Fail(const std::string& what) const
    {
        std::string why = silent_ ? NoAnswerText() : pq_.PQerrorMessage(connection_);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return Error{RedactSecrets(what + " in the production record " + Describe() + ": " + why, uri_)};
    }
    bool Exec(const char* sql) { return Run(sql)->Ok(); }
    Expected<int> ReadVersion();
    Expected<Reservation> TryReserve(const BurnStart& start, bool noWait, bool& raceLost, bool& locked,
                                     std::optional<Reservation>& committing);
    Status TryFinish(std::int64_t burnId, const BurnEnd& end, bool retried = false);
    Expected<std::vector<BurnRecord>> TryQuery(const BurnFilter& filter);
    Expected<std::vector<HourCount>> TryCountPerHour(const BurnFilter& filter);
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
        // A step that fails while the connection is still good, for example on a refused series,
        // is not repeated. After a reconnection the second result stands, whatever it is, so there
        // are at most two runs.
        auto result = step();
        if (!result && Reconnected(result.error()))
            result = step();
        return result;
    }

    std::string NoAnswerText() const
    {
        return "no answer from the server within " + std::to_string(waits_.answerLimit.count()) + " ms";
    }

    const Libpq& pq_;
    PGconn* connection_;
    std::string uri_;
    RecordWaits waits_;
    // The server stayed silent past the deadline; cleared by a new connection.
    bool silent_ = false;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(PostgresRecord& record) : record_(record) {}
    ~Transaction()
    {
        if (open_)
            record_.Exec("ROLLBACK");
    }
    bool Begin()
    {
        open_ = record_.Exec("BEGIN");
        return open_;
    }
    bool Commit()
    {
        open_ = false;  // a failed COMMIT has ended the transaction as well
        return record_.Exec("COMMIT");
    }

private:
    PostgresRecord& record_;
    bool open_ = false;
};

std::unique_ptr<Result> PostgresRecord::Run(const char* sql, const Params& params)
{
    if (silent_)
        return std::make_unique<Result>(pq_, nullptr);
    std::vector<const char*> values;
    for (const auto& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    if (pq_.PQsendQueryParams(connection_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0) == 0)
        return std::make_unique<Result>(pq_, nullptr);
    // Every result up to the end of the statement is awaited under the same
    // deadline; the last one is the statement's.
    const auto began = std::chrono::steady_clock::now();
    bool said = false;
    PGresult* last = nullptr;
    for (;;) {
        if (!AwaitAnswer(began, said)) {
            // A cancel request would travel the same stalled path and could
            // hang as well; the server ends the statement by its own timeout.
            pq_.PQclear(last);
            silent_ = true;
            return std::make_unique<Result>(pq_, nullptr);
        }
        PGresult* next = pq_.PQgetResult(connection_);
        if (next == nullptr)
            break;
        pq_.PQclear(last);
        last = next;
    }
    return std::make_unique<Result>(pq_, last);
}

namespace {

// Waits up to `ms` for the server's socket to have something to read: 1 when
// it has, 0 when the time ran out or a signal came, -1 when the wait failed.
int AwaitReadable(int fd, int ms)
{
#ifdef _WIN32
    WSAPOLLFD socket{static_cast<SOCKET>(fd), POLLRDNORM, 0};
    const int ready = WSAPoll(&socket, 1, ms);
    return ready == SOCKET_ERROR ? -1 : ready;
#else
    pollfd socket{fd, POLLIN, 0};
    const int ready = poll(&socket, 1, ms);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    return ready;
#endif
}

}  // namespace

bool PostgresRecord::AwaitAnswer(std::chrono::steady_clock::time_point began, bool& said)
{
    using Clock = std::chrono::steady_clock;
    // Said once the silence lasts long enough to be seen, not at every
    // slow statement.
    const auto sayAfter = std::min(waits_.answerLimit / 2, std::chrono::milliseconds(3000));
    while (pq_.PQisBusy(connection_) != 0) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        if (waited >= waits_.answerLimit)
            return false;
        if (!said && waited >= sayAfter) {
            Notice(kNoAnswerText);
            said = true;
        }
        const auto until = said ? waits_.answerLimit : sayAfter;
        const int fd = pq_.PQsocket(connection_);
        if (fd < 0)
            return true;  // broken: PQgetResult says why
        const int ready = AwaitReadable(fd, static_cast<int>((until - waited).count()) + 1);
        if (ready < 0)
            return true;
        if (ready > 0 && pq_.PQconsumeInput(connection_) == 0)
            return true;
    }
    return true;
}

Expected<int> PostgresRecord::ReadVersion()
{
    // A plain query of the catalog, read with the statement's snapshot: a
    // name lookup (to_regclass) may answer from the session's cache and miss
    // a table another station created while this one waited for the lock.
    auto has = Run("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables"
                   " WHERE tablename = 'pelmora_schema' AND schemaname = current_schema())");
    if (!has->Ok() || has->Rows() != 1)
        return Fail("Cannot read the schema");
    // Version 0 means that the table is missing, and it is also the index of the first migration
    // entry.
    if (!has->Bool(0, 0))
        return 0;
    auto version = Run("SELECT max(version) FROM pelmora_schema");
    if (!version->Ok() || version->Rows() != 1)
        return Fail("Cannot read the schema version");
    return static_cast<int>(version->Int(0, 0));
}

bool PostgresRecord::Reconnected(const std::string& failure)
{
    if (!silent_ && pq_.PQstatus(connection_) != CONNECTION_BAD)
        return false;
    pq_.PQreset(connection_);
    silent_ = false;  // a failed reset leaves the connection bad, which libpq says itself
    if (pq_.PQstatus(connection_) != CONNECTION_OK)
        return false;
    ApplySessionDefaults();
    Notice(failure + "; the connection was made again and the step is tried once more.");
    return true;
}

void PostgresRecord::ApplySessionDefaults()
{
    auto unset = Run("SELECT name FROM pg_catalog.pg_settings WHERE source = 'default' AND name = ANY ($1::text[])",
                     {"{lock_timeout,statement_timeout,idle_in_transaction_session_timeout,tcp_keepalives_idle,"
                      "tcp_keepalives_interval,tcp_keepalives_count}"});
    if (!unset->Ok())
        return;  // the statements after it say what is wrong
    for (int r = 0; r < unset->Rows(); ++r)
        for (const auto& [name, value] : kSessionDefaults)
            if (unset->Text(r, 0) == name)
                Run("SELECT pg_catalog.set_config($1, $2, false)", {std::string(name), std::string(value)});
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

    Transaction transaction(*this);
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

Expected<std::vector<HourCount>> PostgresRecord::CountPerHour(const BurnFilter& filter)
{
    return Retried([&] { return TryCountPerHour(filter); });
}

// Finding the series or making it is one statement that does nothing twice
// (ON CONFLICT DO NOTHING) and a read: safe to run again.
Expected<SeriesInfo> PostgresRecord::TryFindOrCreateSeries(const SeriesSpec& series)
{
    // Checked before a statement is sent. A step of 0 would offer the same serial for ever, and
    // both limits keep the sums in TryReserve far from overflow.
    if (series.step == 0 || series.step > kLastSerial || series.start > kLastSerial)
        return Error{"A serial series needs a start of at most 12 hex digits and a step from 1 to " +
                     std::to_string(kLastSerial) + "."};
    const Params key = {Param(std::uint64_t{series.start}), Param(std::uint64_t{series.step})};
    // $1 fills both start_serial and next_serial, so a new series hands out its start first. An
    // existing series keeps its next_serial, because the conflict leaves the row untouched.
    auto insert = Run("INSERT INTO serial_series (start_serial, step, next_serial, created_at)"
                      " VALUES ($1, $2, $1, now()) ON CONFLICT (start_serial, step) DO NOTHING",
                      key);
    if (!insert->Ok())
        return Fail("Cannot create the serial series");
    // The INSERT reports nothing about a row that was already there, so the series is read back in
    // both cases.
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

Expected<Reservation> PostgresRecord::TryReserve(const BurnStart& start, bool noWait, bool& raceLost, bool& locked,
                                                std::optional<Reservation>& committing)
{
    raceLost = false;
    locked = false;
    committing.reset();
    Transaction transaction(*this);
    if (!transaction.Begin())
        return Fail("Cannot begin a reservation");
    std::optional<Serial> serial;
    if (start.seriesId) {
        // The row lock makes every other station wait here until COMMIT.
        // The first try does not wait, so that a lock held elsewhere is
        // said at once; later tries wait in lock_timeout steps.
        auto series = Run(noWait ? "SELECT next_serial, step, start_serial FROM serial_series WHERE id = $1 FOR UPDATE NOWAIT"
                                 : "SELECT next_serial, step, start_serial FROM serial_series WHERE id = $1 FOR UPDATE",
                          {Param(*start.seriesId)});
        if (!series->Ok() || series->Rows() != 1) {
            locked = series->State() == kLockNotAvailable;
            return Fail("Cannot lock serial series " + std::to_string(*start.seriesId));
        }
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
    const auto began = std::chrono::steady_clock::now();
    bool waitSaid = false;
    for (int attempt = 1;; ++attempt) {
        bool raceLost = false;
        bool locked = false;
        std::optional<Reservation> committing;
        Expected<Reservation> reservation = TryReserve(start, !waitSaid, raceLost, locked, committing);
        if (reservation)
            return reservation;
        if (locked) {
            // Another station holds the series: say so once, try again in
            // lock_timeout steps, and give up at the limit.
            if (!waitSaid)
                Notice(kLockedText);
            waitSaid = true;
            if (std::chrono::steady_clock::now() - began >= waits_.lockLimit)
                return Error{reservation.error() + " (still locked by another station after " +
                             std::to_string(waits_.lockLimit.count()) + " ms; nothing was reserved)"};
            --attempt;
            continue;
        }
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
    if (finished || finished.refused() || !Reconnected(finished.error()))
        return finished;
    return TryFinish(burnId, end, true);  // the first try may have got through
}

Status PostgresRecord::TryFinish(std::int64_t burnId, const BurnEnd& end, bool retried)
{
    const std::string result(ToText(end.ok ? BurnResult::Ok : BurnResult::Failed));
    const std::string what = "Cannot record the result of burn " + std::to_string(burnId);
    const std::string finishedAt = end.finishedAt ? FormatUtc(*end.finishedAt) : std::string("now");
    auto update = Run("UPDATE burns SET result = $1, failed_step = $2, result_code = $3, verified = $4, seconds = $5,"
                      " finished_at = $7::timestamptz, journalled = $8, words_written = $9::integer"
                      " WHERE id = $6 AND result = 'reserved'",
                      {result, end.ok ? std::string() : end.failedStep, std::to_string(end.resultCode),
                       std::string(end.verified ? "true" : "false"), std::to_string(end.seconds), Param(burnId),
                       finishedAt, std::string(end.journalled ? "true" : "false"), Param(end.wordsWritten)});
    if (!update->Ok())
        return Fail(what);
    if (update->Affected() == 1)
        return Done{};
    auto row = Run("SELECT result FROM burns WHERE id = $1", {Param(burnId)});
    if (!row->Ok())
        return Fail(what);
    const std::string where = what + " in the production record " + Describe() + ": ";
    if (row->Rows() != 1)
        return Error{where + "there is no such burn", true};
    if ((end.journalled || retried) && row->Text(0, 0) == result)
        return Done{};  // an earlier try got through
    return Error{where + "it is not awaiting a result (it holds " + row->Text(0, 0) + ")", true};
}

namespace {

constexpr const char* kFilterWhere =
    " WHERE ($1::bigint IS NULL OR serial = $1::bigint) AND ($2::text IS NULL OR result = $2::text)"
    " AND ($3::timestamptz IS NULL OR burned_at >= $3::timestamptz)"
    " AND ($4::timestamptz IS NULL OR burned_at < $4::timestamptz)";

// The filter's fields as $1 to $4; an absent one is NULL.
Params FilterParams(const BurnFilter& filter)
{
    return {Param(filter.serial),
            filter.result ? std::optional<std::string>(std::string(ToText(*filter.result))) : std::nullopt,
            filter.from ? std::optional<std::string>(FormatUtc(*filter.from)) : std::nullopt,
            filter.until ? std::optional<std::string>(FormatUtc(*filter.until)) : std::nullopt};
}

}  // namespace

Expected<std::vector<HourCount>> PostgresRecord::TryCountPerHour(const BurnFilter& filter)
{
    const std::string sql = std::string("SELECT to_char(date_trunc('hour', burned_at AT TIME ZONE 'UTC'),"
                                        " 'YYYY-MM-DD\"T\"HH24:MI'), result, count(*) FROM burns") +
                            kFilterWhere + " GROUP BY 1, 2 ORDER BY 1";
    auto rows = Run(sql.c_str(), FilterParams(filter));
    if (!rows->Ok())
        return Fail("Cannot count the burns");
    std::vector<HourCount> counts;
    for (int r = 0; r < rows->Rows(); ++r) {
        HourCount count;
        count.hour = ParseUtc(rows->Text(r, 0)).value_or(TimePoint{});
        count.result = ParseBurnResult(rows->Text(r, 1)).value_or(BurnResult::Reserved);
        count.burns = rows->Int(r, 2);
        counts.push_back(count);
    }
    return counts;
}

Expected<std::vector<BurnRecord>> PostgresRecord::TryQuery(const BurnFilter& filter)
{
    Params params = FilterParams(filter);
    params.push_back(std::to_string(filter.afterId.value_or(0)));
    // LIMIT NULL is no limit.
    params.push_back(filter.limit == 0 ? std::nullopt : std::optional<std::string>(std::to_string(filter.limit)));
    const std::string sql =
        std::string("SELECT id, to_char(burned_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), host,"
                    " hidraw_node, usb_path, series_id, serial, image_hash, result, failed_step, result_code,"
                    " verified, seconds,"
                    " to_char(finished_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), journalled, replaces_serial,"
                    " words_written FROM burns") +
        kFilterWhere + " AND id > $5::bigint ORDER BY id LIMIT $6::bigint";
    auto rows = Run(sql.c_str(), params);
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
            burn.finishedAt = ParseUtc(rows->Text(r, 13));
        burn.journalled = rows->Bool(r, 14);
        if (!rows->IsNull(r, 15))
            burn.replacesSerial = static_cast<Serial>(rows->Int(r, 15));
        if (!rows->IsNull(r, 16))
            burn.wordsWritten = static_cast<unsigned>(rows->Int(r, 16));
        burns.push_back(std::move(burn));
    }
    return burns;
}

// Notices ("relation already exists", ...) are not the user's business.
void IgnoreNotice(void*, const char*) {}

}  // namespace

Expected<std::unique_ptr<ProductionRecord>> OpenPostgresRecord(const std::string& uri, int schemaVersion,
                                                               OpenMode mode, LibpqSource libpq, RecordWaits waits)
{
    Expected<const Libpq*> loaded = libpq();
    if (!loaded)
        return Error{"Cannot open the production record " + RedactUri(uri, libpq) + ": " + loaded.error()};
    const Libpq& pq = **loaded;
    // A URI libpq cannot read is refused before libpq may echo it.
    if (const Expected<ConninfoValues> parsed = ParseConninfo(uri, libpq); !parsed)
        return Error{"Cannot open the production record " + RedactUri(uri, libpq) + ": " + parsed.error()};
    // Our defaults first and the URI last: libpq keeps the last value of a
    // key, so the URI's own parameters win. PGCONNECT_TIMEOUT wins as well.
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : kConnectionDefaults) {
        if (std::string_view(key) == "connect_timeout" && std::getenv("PGCONNECT_TIMEOUT") != nullptr)
            continue;
        keys.push_back(key);
        values.push_back(value);
    }
    keys.push_back("dbname");
    values.push_back(uri.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = pq.PQconnectdbParams(keys.data(), values.data(), 1);
    if (connection == nullptr)
        return Error{"Cannot connect to the production record " + RedactUri(uri, libpq) + ": out of memory"};
    if (pq.PQstatus(connection) != CONNECTION_OK) {
        std::string why = pq.PQerrorMessage(connection);
        pq.PQfinish(connection);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
            why.pop_back();
        return Error{RedactSecrets("Cannot connect to the production record " + RedactUri(uri, libpq) + ": " + why, uri, libpq)};
    }
    pq.PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
    auto record = std::make_unique<PostgresRecord>(pq, connection, uri, waits);
    record->ApplySessionDefaults();
    if (Status prepared = record->Prepare(schemaVersion, mode); !prepared)
        return Error{prepared.error()};
    return std::unique_ptr<ProductionRecord>(std::move(record));
}

}  // namespace pelmora::production
