// SPDX-License-Identifier: MIT
// The production record: the serial series a line hands its serial numbers
// out of, and one row for every burn. A serial is reserved (committed) before
// its chip is burned and never handed out again, whatever happens to the
// chip, the cable or the process; a serial whose burn failed stays in the
// record as spoiled. Two stores: an SQLite file for one station and a
// PostgreSQL database that several stations share.
//
// One record object is used by one thread at a time; processes and stations
// coordinate through the database's own locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/expected.h"
#include "production/serial.h"

namespace pelmora::production {

using TimePoint = std::chrono::system_clock::time_point;

// The schema this program writes; a record of a later version is refused.
constexpr int kSchemaVersion = 5;

struct SeriesSpec {
    Serial start = 0;
    std::uint64_t step = 1;
};

struct SeriesInfo {
    std::int64_t id = 0;
    Serial start = 0;
    std::uint64_t step = 1;
    std::uint64_t next = 0;  // the next candidate; past kLastSerial the series is used up
};

// reserved: the serial (or the burn) is taken and the chip is being burned,
// or the process died before it could say how it went; ok: written and read
// back equal; failed: anything else (its serial is spoiled).
enum class BurnResult { Reserved, Ok, Failed };
std::string_view ToText(BurnResult result);
std::optional<BurnResult> ParseBurnResult(std::string_view text);

// What is known when a chip's burn begins.
struct BurnStart {
    TimePoint time;
    std::string host;
    std::string hidrawNode;
    std::string usbPath;
    std::string imageHash;
    std::optional<std::int64_t> seriesId;  // none: the image's serial stays as it is
    // A chip that carried this OK serial, burned again on the operator's word.
    std::optional<Serial> replacesSerial;
};

struct Reservation {
    std::int64_t burnId = 0;
    std::optional<Serial> serial;
};

// How a burn ended.
struct BurnEnd {
    bool ok = false;
    std::string failedStep;  // "write", "read-back", "compare"; empty when ok
    int resultCode = 0;      // the transfer's code
    bool verified = false;   // read back and found equal
    double seconds = 0;
    std::optional<unsigned> wordsWritten;  // a differential burn's; none: every word
    std::optional<TimePoint> finishedAt;  // none: when the record takes it
    // Written late, from the results journal: an earlier try may have got
    // through, so the same result already there is not an error.
    bool journalled = false;
};

struct BurnRecord {
    std::int64_t id = 0;
    TimePoint time;
    std::string host;
    std::string hidrawNode;
    std::string usbPath;
    std::optional<std::int64_t> seriesId;
    std::optional<Serial> serial;
    std::string imageHash;
    BurnResult result = BurnResult::Reserved;
    std::string failedStep;
    std::optional<int> resultCode;  // none while reserved
    bool verified = false;
    std::optional<double> seconds;  // none while reserved
    std::optional<TimePoint> finishedAt;  // none while reserved, and in records of before
    bool journalled = false;              // the result came late, from a station's journal
    std::optional<Serial> replacesSerial;  // a burn again of a chip that carried this OK serial
    // A differential burn wrote only these words; none: every word (or no
    // result yet).
    std::optional<unsigned> wordsWritten;

    bool SerialSpoiled() const { return serial && result == BurnResult::Failed; }
    // A result that arrived after the burn, as opposed to a burn cut off
    // mid-write, which stays reserved.
    bool Late() const { return journalled && result != BurnResult::Reserved; }
};

// Every field left empty matches everything; time runs from `from`
// (included) to `until` (excluded).
struct BurnFilter {
    std::optional<Serial> serial;
    std::optional<BurnResult> result;
    std::optional<TimePoint> from;
    std::optional<TimePoint> until;
    // A page: only burns with a higher id, and at most `limit` of them
    // (0: all), so that a reader takes only what is new to it.
    std::optional<std::int64_t> afterId;
    std::size_t limit = 0;
};

// How many burns of one hour (UTC, its start) ended so.
struct HourCount {
    TimePoint hour;
    BurnResult result = BurnResult::Reserved;
    std::int64_t burns = 0;
};

class ProductionRecord {
public:
    virtual ~ProductionRecord() = default;

    // Told what the record did of its own accord that the person at the
    // station should hear of, such as a lost connection made again. Called
    // on the thread that uses the record.
    using NoticeSink = std::function<void(const std::string&)>;
    void SetNoticeSink(NoticeSink sink) { notice_ = std::move(sink); }

    // Where the record lives, fit to show: a file path, or the URI with any
    // password replaced.
    virtual std::string Describe() const = 0;
    // The same record however it was named, without any secret: the key of
    // its results journal (an absolute path, or user@host:port/database).
    virtual std::string Identity() const = 0;

    // The series with this start and step, created when the record has none.
    virtual Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) = 0;
    virtual Expected<std::vector<SeriesInfo>> ListSeries() = 0;

    // In one transaction: the series' next serial that no burn holds yet
    // (when a series is given), and a burn row "reserved" that holds it.
    // Committed before it returns: from then on nobody gets that serial.
    virtual Expected<Reservation> Reserve(const BurnStart& start) = 0;
    // The result of a reserved burn; a burn that has its result already is
    // refused (Error::refused), except a journalled one that holds this
    // result already: that was an earlier try that got through.
    virtual Status Finish(std::int64_t burnId, const BurnEnd& end) = 0;

    // The burns that match, oldest first.
    virtual Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) = 0;
    // How many of the burns that match ended how, hour by hour (oldest
    // first); the filter's page is not applied. Counted by the database:
    // a reader need not hold a million rows to count them.
    virtual Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) = 0;
    // Whether a burn of this serial ended OK: a chip that carries it is
    // burned already.
    Expected<bool> HoldsOkSerial(Serial serial);

    // Tells the notice sink; also for those who write through the record
    // (a journal's replay).
    void Notice(const std::string& text) const
    {
        if (notice_)
            notice_(text);
    }

private:
    NoticeSink notice_;
};

// Whether opening may make the record: `burn` starts one where there is
// none; `log` reads one that exists, so that a mistyped path is an error
// and not an empty record.
enum class OpenMode { CreateIfMissing, ExistingOnly };

// How long the record waits for a lock another program or station holds
// before the step fails (saying so once when the wait begins), and how long
// a PostgreSQL server may stay silent on one statement before the
// connection counts as broken: a little above its statement_timeout, which
// a stalled network keeps from ever firing.
struct RecordWaits {
    std::chrono::milliseconds lockLimit{30000};
    std::chrono::milliseconds answerLimit{35000};
};

// `where`: a PostgreSQL URI (postgresql://... or postgres://...), a file
// path for SQLite, or empty for DefaultRecordPath() (its folder is made
// when the record may be created).
Expected<std::unique_ptr<ProductionRecord>> OpenProductionRecord(const std::string& where,
                                                                 OpenMode mode = OpenMode::CreateIfMissing,
                                                                 RecordWaits waits = {});

// $XDG_STATE_HOME/pelmora/production.db, or ~/.local/state/pelmora/production.db
// when XDG_STATE_HOME is unset or not absolute.
std::string DefaultRecordPath();
// The folder of those: $XDG_STATE_HOME/pelmora or ~/.local/state/pelmora.
std::string StateFolder();

bool IsPostgresUri(std::string_view where);
// Hiding a URI's password: production/conninfo.h.

// "2024-05-01T10:00:00.123Z" (UTC, milliseconds).
std::string FormatUtc(TimePoint time);
// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" and the same with
// ".mmm" and a "Z" (a space may stand for the T); always UTC.
std::optional<TimePoint> ParseUtc(std::string_view text);

// This machine's name, for the host column.
std::string HostName();

}  // namespace pelmora::production
