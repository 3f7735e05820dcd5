// SPDX-License-Identifier: MIT
#include "production/record_export.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pelmora::production {

namespace {

// An exact match, so it is picked over the template below for an optional serial: JSON shows a
// serial as FormatSerial's text, not as a number. An absent one becomes null.
nlohmann::json OrNull(const std::optional<Serial>& serial)
{
    return serial ? nlohmann::json(FormatSerial(*serial)) : nlohmann::json(nullptr);
}

template <typename T>
nlohmann::json OrNull(const std::optional<T>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Three decimals, in the CSV and the table alike: 1.5 becomes "1.500". ToJson passes the number
// itself.
std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The fields of one burn as CSV text, in CsvColumns() order.
std::vector<std::string> CsvFields(const BurnRecord& burn)
{
    // Position alone ties a value to its header: a field added here needs its name at the same
    // place in CsvColumns(). A value that is none becomes an empty field, where ToJson writes
    // null.
    return {FormatUtc(burn.time),
            burn.host,
            burn.hidrawNode,
            burn.usbPath,
            burn.serial ? FormatSerial(*burn.serial) : "",
            burn.SerialSpoiled() ? "yes" : "no",
            burn.imageHash,
            std::string(ToText(burn.result)),
            burn.failedStep,
            burn.resultCode ? std::to_string(*burn.resultCode) : "",
            burn.verified ? "yes" : "no",
            burn.seconds ? Seconds(*burn.seconds) : "",
            std::to_string(burn.id),
            burn.seriesId ? std::to_string(*burn.seriesId) : "",
            burn.finishedAt ? FormatUtc(*burn.finishedAt) : "",
            burn.Late() ? "yes" : "no",
            burn.replacesSerial ? FormatSerial(*burn.replacesSerial) : "",
            burn.wordsWritten ? std::to_string(*burn.wordsWritten) : ""};
}

// Quotes only a field that holds a comma, a quote or a line break, and doubles each quote inside.
// So a,b"c is written as "a,b""c", and a plain field passes unchanged.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

nlohmann::json ToJson(const BurnRecord& burn)
{
    // The braces make an object because each element is a pair that begins with a string.
    // nlohmann::json keeps its keys sorted, so the order here is not the order printed. An empty
    // failedStep becomes null, while other empty texts such as the host stay "".
    return {{"time", FormatUtc(burn.time)},
            {"host", burn.host},
            {"hidraw_node", burn.hidrawNode},
            {"usb_path", burn.usbPath},
            {"serial", OrNull(burn.serial)},
            {"spoiled", burn.SerialSpoiled()},
            {"image_hash", burn.imageHash},
            {"result", std::string(ToText(burn.result))},
            {"failed_step", burn.failedStep.empty() ? nlohmann::json(nullptr) : nlohmann::json(burn.failedStep)},
            {"result_code", OrNull(burn.resultCode)},
            {"verified", burn.verified},
            {"seconds", OrNull(burn.seconds)},
            {"id", burn.id},
            {"series_id", OrNull(burn.seriesId)},
            {"finished_at", burn.finishedAt ? nlohmann::json(FormatUtc(*burn.finishedAt)) : nlohmann::json(nullptr)},
            {"late", burn.Late()},
            {"replaces_serial", OrNull(burn.replacesSerial)},
            {"words_written", OrNull(burn.wordsWritten)}};
}

nlohmann::json ToJson(const ChipReport& report)
{
    return {{"event", "finished"},
            {"path", report.target.path},
            {"usb_path", report.target.usbPath},
            {"burn_id", report.burnId},
            {"serial", OrNull(report.serial)},
            {"ok", report.ok},
            {"failed_step", report.failedStep.empty() ? nlohmann::json(nullptr) : nlohmann::json(report.failedStep)},
            {"result_code", report.resultCode},
            {"verified", report.verified},
            {"seconds", report.seconds},
            {"recorded", report.recorded},
            {"journalled", report.journalled},
            {"message", report.message},
            {"already_burned", OrNull(report.alreadyBurned)},
            {"replaces_serial", OrNull(report.replacesSerial)},
            {"words_written", OrNull(report.wordsWritten)}};
}

const std::vector<std::string>& CsvColumns()
{
    static const std::vector<std::string> columns = {
        "time", "host", "hidraw_node", "usb_path", "serial", "spoiled", "image_hash",
        "result", "failed_step", "result_code", "verified", "seconds", "id", "series_id", "finished_at", "late", "replaces_serial",
        "words_written"};
    return columns;
}

void WriteCsv(std::ostream& out, const std::vector<BurnRecord>& burns)
{
    auto line = [&](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            out << (i == 0 ? "" : ",") << CsvField(fields[i]);
        out << "\r\n";
    };
    // Written outside the loop, so that an export without burns still has its header line.
    line(CsvColumns());
    for (const BurnRecord& burn : burns)
        line(CsvFields(burn));
}

void WriteJsonLines(std::ostream& out, const std::vector<BurnRecord>& burns)
{
    // The indent of -1 keeps an object on one line, and line breaks inside a text are escaped.
    // With the replace handler, bytes that are not valid UTF-8 come out as U+FFFD; the default
    // handler would throw and end the export midway.
    for (const BurnRecord& burn : burns)
        out << ToJson(burn).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string OneLine(std::string_view text)
{
    // A break is only remembered when met, and written as a space once a character that is neither
    // a break nor a space arrives. "Failed! \n  code" thus gives "Failed! code": the space before
    // the break is popped, those after it are skipped. A run of breaks gives one space, and a
    // break at the end of the text gives none.
    std::string line;
    bool breaking = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            breaking = true;
            continue;
        }
        if (breaking && c == ' ')
            continue;
        if (breaking) {
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            line += ' ';
            breaking = false;
        }
        line += c;
    }
    return line;
}

void WriteTable(std::ostream& out, const std::vector<BurnRecord>& burns)
{
    char line[512];
    std::snprintf(line, sizeof line, "%-24s  %-12s  %-8s  %-9s  %-14s  %-12s  %8s\n", "TIME", "SERIAL", "RESULT",
                  "STEP", "NODE", "USB PATH", "SECONDS");
    out << line;
    for (const BurnRecord& burn : burns) {
        std::string result(ToText(burn.result));
        // Both marks can stand on one row: a failed burn with a serial whose result came from a
        // journal gets * and then +. A reserved burn gets neither.
        if (burn.SerialSpoiled())
            result += "*";
        if (burn.Late())
            result += "+";
        // The temporary strings behind these c_str() calls live until the whole snprintf call is
        // done. The widths must stay those of the heading above.
        std::snprintf(line, sizeof line, "%-24s  %-12s  %-8s  %-9s  %-14s  %-12s  %8s\n", FormatUtc(burn.time).c_str(),
                      burn.serial ? FormatSerial(*burn.serial).c_str() : "-", result.c_str(),
                      burn.failedStep.empty() ? "-" : burn.failedStep.c_str(), OneLine(burn.hidrawNode).c_str(),
                      burn.usbPath.empty() ? "-" : burn.usbPath.c_str(),
                      burn.seconds ? Seconds(*burn.seconds).c_str() : "-");
        out << line;
    }
    if (std::any_of(burns.begin(), burns.end(), [](const BurnRecord& b) { return b.SerialSpoiled(); }))
        out << "* the serial of a failed burn is spoiled: it is never handed out again.\n";
    if (std::any_of(burns.begin(), burns.end(), [](const BurnRecord& b) { return b.Late(); }))
        out << "+ the result came late, from a station's results journal; a burn still \"reserved\" was cut off "
               "mid-write or its result waits in a journal.\n";
}

}  // namespace pelmora::production
