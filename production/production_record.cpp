// SPDX-License-Identifier: MIT
#include "production/production_record.h"

#ifdef _WIN32
#include <windows.h>

#include "common/wide_text.h"
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/state_folder.h"
#include "production/postgres_record.h"
#include "production/sqlite_record.h"

namespace pelmora::production {

// Chooses between PostgreSQL and SQLite for the production record and supplies the text forms
// around it. A PostgreSQL URI goes to one back end, another non-empty string to the other as a
// file path, and an empty string to the default path of the user. Burn results and UTC times have
// a writer and a reader here that must stay in step, since stored text is read back through them.
// The redaction functions find passwords by their offsets in the URI and blank them out before a
// message is shown.
std::string_view ToText(BurnResult result)
{
    // These words are stored, and the CHECK on burns.result lists the same three, so a changed
    // spelling needs a schema change as well. A value outside the enumerators ends up as
    // "reserved".
    switch (result) {
    case BurnResult::Reserved: return "reserved";
    case BurnResult::Ok: return "ok";
    case BurnResult::Failed: return "failed";
    }
    return "reserved";
}

std::optional<BurnResult> ParseBurnResult(std::string_view text)
{
    // Compares with ToText, so each spelling exists once. A new result has to be added to this
    // list too, or its text will not be recognised.
    for (const BurnResult result : {BurnResult::Reserved, BurnResult::Ok, BurnResult::Failed})
        if (ToText(result) == text)
            return result;
    return std::nullopt;
}

// --- where the record lives ---------------------------------------------------

bool IsPostgresUri(std::string_view where)
{
    // The match is exact and case-sensitive; OpenProductionRecord takes what fails it for a file
    // path.
    return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::string StateFolder() { return pelmora::StateFolder(); }

Expected<bool> ProductionRecord::HoldsOkSerial(Serial serial)
{
    BurnFilter filter;
    filter.serial = serial;
    filter.result = BurnResult::Ok;
    const Expected<std::vector<BurnRecord>> burns = Query(filter);
    if (!burns)
        return Error{burns.error()};
    return !burns->empty();
}

std::string DefaultRecordPath() { return (std::filesystem::path(StateFolder()) / "production.db").string(); }

Expected<std::unique_ptr<ProductionRecord>> OpenProductionRecord(const std::string& where, OpenMode mode,
                                                                 RecordWaits waits)
{
    if (IsPostgresUri(where))
        return OpenPostgresRecord(where, kSchemaVersion, mode, SystemLibpq, waits);
    if (!where.empty())
        return OpenSqliteRecord(where, kSchemaVersion, mode, waits);
    const std::string path = DefaultRecordPath();
    if (mode == OpenMode::ExistingOnly)
        return OpenSqliteRecord(path, kSchemaVersion, mode, waits);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error)
        return Error{"Cannot create the folder of the production record " + path + ": " + error.message()};
    return OpenSqliteRecord(path, kSchemaVersion, mode, waits);
}

// --- time -------------------------------------------------------------------------

// The calendar of <chrono>, not gmtime_r and timegm: Windows has neither
// (and its stand-ins stop at 1970).
std::string FormatUtc(TimePoint time)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(time.time_since_epoch());
    const sys_days day = floor<days>(sys_time<milliseconds>(ms));
    const year_month_day date(day);
    const hh_mm_ss clock(ms - day.time_since_epoch());
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return std::string(text) + "Z";
}

namespace {

// Reads `digits` decimal digits at `at`; false when they are not there.
bool Digits(std::string_view text, std::size_t& at, int digits, int& value)
{
    // Checked up front so that the loop can index freely. On success `at` stands behind the
    // digits; after a failure it may have moved part of the way, so callers give up then.
    if (at + static_cast<std::size_t>(digits) > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool Expect(std::string_view text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

}  // namespace

std::optional<TimePoint> ParseUtc(std::string_view text)
{
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || !Digits(text, at, 2, month) ||
        !Expect(text, at, '-') || !Digits(text, at, 2, day))
        return std::nullopt;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        if (!Digits(text, at, 2, hour) || !Expect(text, at, ':') || !Digits(text, at, 2, minute))
            return std::nullopt;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!Digits(text, at, 2, second))
                return std::nullopt;
            if (at < text.size() && text[at] == '.') {
                ++at;
                if (!Digits(text, at, 3, millis))
                    return std::nullopt;
            }
        }
        if (at < text.size() && text[at] == 'Z')
            ++at;
    }
    if (at != text.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    // A day that does not exist (31 February) is refused, not carried over.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok())
        return std::nullopt;
    const long long seconds = std::chrono::sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL +
                              minute * 60LL + second;
    // The clock counts nanoseconds in 64 bits (years 1678 to 2262); a time
    // past that would wrap round and filter the wrong burns.
    using std::chrono::duration_cast;
    if (seconds <= duration_cast<std::chrono::seconds>(TimePoint::min().time_since_epoch()).count() ||
        seconds >= duration_cast<std::chrono::seconds>(TimePoint::max().time_since_epoch()).count())
        return std::nullopt;
    return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(millis);
}

std::string HostName()
{
#ifdef _WIN32
    // gethostname would need Winsock started first; this asks the system.
    wchar_t name[256] = {};
    DWORD length = static_cast<DWORD>(std::size(name));
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &length) == 0 || length == 0)
        return "localhost";
    return Narrow(std::wstring_view(name, length));
#else
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
#endif
}

}  // namespace pelmora::production
