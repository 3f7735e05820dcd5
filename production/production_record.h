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
constexpr int kSchemaVersion = 3;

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
    std::optional<Serial> replacesSerial;  // a burn again of a chip that carried this OK serial

    bool SerialSpoiled() const { return serial && result == BurnResult::Failed; }
};

// Every field left empty matches everything; time runs from `from`
// (included) to `until` (excluded).
struct BurnFilter {
    std::optional<Serial> serial;
    std::optional<BurnResult> result;
    std::optional<TimePoint> from;
    std::optional<TimePoint> until;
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

    // The series with this start and step, created when the record has none.
    virtual Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) = 0;
    virtual Expected<std::vector<SeriesInfo>> ListSeries() = 0;

    // In one transaction: the series' next serial that no burn holds yet
    // (when a series is given), and a burn row "reserved" that holds it.
    // Committed before it returns: from then on nobody gets that serial.
    virtual Expected<Reservation> Reserve(const BurnStart& start) = 0;
    // The result of a reserved burn; a burn that has its result already is
    // refused.
    virtual Status Finish(std::int64_t burnId, const BurnEnd& end) = 0;

    // The burns that match, oldest first.
    virtual Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) = 0;
    // Whether a burn of this serial ended OK: a chip that carries it is
    // burned already.
    Expected<bool> HoldsOkSerial(Serial serial);

protected:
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

// `where`: a PostgreSQL URI (postgresql://... or postgres://...), a file
// path for SQLite, or empty for DefaultRecordPath() (its folder is made
// when the record may be created).
Expected<std::unique_ptr<ProductionRecord>> OpenProductionRecord(const std::string& where,
                                                                 OpenMode mode = OpenMode::CreateIfMissing);

// $XDG_STATE_HOME/pelmora/production.db, or ~/.local/state/pelmora/production.db
// when XDG_STATE_HOME is unset or not absolute.
std::string DefaultRecordPath();

bool IsPostgresUri(std::string_view where);
// The URI with the password of its user part and any password=... parameter
// replaced by "***"; other text is returned as it is.
std::string RedactUri(std::string_view uri);
// `text` with the URI and its password (as written and percent-decoded)
// replaced: for messages of a library that may echo them.
std::string RedactSecrets(std::string text, std::string_view uri);

// "2024-05-01T10:00:00.123Z" (UTC, milliseconds).
std::string FormatUtc(TimePoint time);
// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" and the same with
// ".mmm" and a "Z" (a space may stand for the T); always UTC.
std::optional<TimePoint> ParseUtc(std::string_view text);

// This machine's name, for the host column.
std::string HostName();

}  // namespace pelmora::production
