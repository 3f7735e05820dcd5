// SPDX-License-Identifier: MIT
#include "production/production_record.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "production/postgres_record.h"
#include "production/sqlite_record.h"

namespace pelmora::production {

std::string_view ToText(BurnResult result)
{
    switch (result) {
    case BurnResult::Reserved: return "reserved";
    case BurnResult::Ok: return "ok";
    case BurnResult::Failed: return "failed";
    }
    return "reserved";
}

std::optional<BurnResult> ParseBurnResult(std::string_view text)
{
    for (const BurnResult result : {BurnResult::Reserved, BurnResult::Ok, BurnResult::Failed})
        if (ToText(result) == text)
            return result;
    return std::nullopt;
}

// --- where the record lives ---------------------------------------------------

bool IsPostgresUri(std::string_view where)
{
    return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            const passwd* user = getpwuid(getuid());
            home = user != nullptr ? user->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return (base / "pelmora").string();
}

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

std::string FormatUtc(TimePoint time)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
}

namespace {

// Reads `digits` decimal digits at `at`; false when they are not there.
bool Digits(std::string_view text, std::size_t& at, int digits, int& value)
{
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
    std::tm parts{};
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
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t seconds = timegm(&parts);
    // timegm carries 31 February into March; such a day does not exist.
    std::tm back{};
    gmtime_r(&seconds, &back);
    if (back.tm_mday != day)
        return std::nullopt;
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
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

}  // namespace pelmora::production
