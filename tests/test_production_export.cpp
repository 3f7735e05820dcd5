// SPDX-License-Identifier: MIT
// The record as `log` exports it: CSV that spreadsheets read back field for
// field, JSON lines with one burn per line, a table for a terminal, and the
// gang's JSON events.
#include <gtest/gtest.h>

#include <sstream>

#include "production/record_export.h"

using namespace pelmora;
using namespace pelmora::production;

namespace {

// 1714564800 seconds after the epoch is 2024-05-01 12:00:00 UTC; the extra 250 milliseconds must
// come out as .250 in the exported time.
const TimePoint kNoon = TimePoint(std::chrono::seconds(1714564800)) + std::chrono::milliseconds(250);

std::vector<BurnRecord> Burns()
{
    BurnRecord ok;
    ok.id = 1;
    ok.time = kNoon;
    ok.host = "station, \"east\"";  // a comma and quotes must survive CSV
    ok.hidrawNode = "/dev/hidraw3";
    ok.usbPath = "1-1.2";
    ok.seriesId = 4;
    ok.serial = 0xA0;
    ok.imageHash = "ab12";
    ok.result = BurnResult::Ok;
    ok.resultCode = 0;
    ok.verified = true;
    ok.seconds = 4.5;
    ok.finishedAt = kNoon + std::chrono::seconds(5);
    ok.journalled = true;  // its result came late
    ok.wordsWritten = 3;   // a differential burn

    BurnRecord failed = ok;
    failed.id = 2;
    failed.host = "line\nbreak";
    failed.serial = 0xA1;
    failed.result = BurnResult::Failed;
    failed.failedStep = "write";
    failed.resultCode = 10;
    failed.verified = false;
    failed.seconds = 1.25;
    failed.journalled = false;
    failed.replacesSerial = 0x9F;  // a board burned again
    failed.wordsWritten = std::nullopt;  // a whole write

    BurnRecord reserved;
    reserved.id = 3;
    reserved.time = kNoon;
    reserved.host = "plain";
    reserved.hidrawNode = "/dev/hidraw4";
    reserved.imageHash = "ab12";
    reserved.journalled = true;  // no result yet: not late, whatever the flag says
    return {ok, failed, reserved};
}

// RFC 4180 read back: fields of each record, quotes undone.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // Starts with one row holding one empty field, so that back().back() is valid from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and a single quote ends the quoted
            // part. For example, "station, ""east""" reads back as station, "east", with its comma
            // kept as text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                rows.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                rows.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The pair CR LF ends a row only outside quotes; within them, line breaks belong to
            // the field. The new row again begins with one empty field.
            ++i;
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // The last CR LF has already opened a row that holds nothing. The text must therefore end with
    // a line end, or this would drop a real record.
    rows.pop_back();  // after the last line end
    return rows;
}

TEST(RecordExport, CsvReadsBackFieldForField)
{
    std::ostringstream out;
    WriteCsv(out, Burns());
    const auto rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], CsvColumns());
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-05-01T12:00:00.250Z", "station, \"east\"", "/dev/hidraw3",
                                                 "1-1.2", "0000000000a0", "no", "ab12", "ok", "", "0", "yes",
                                                 "4.500", "1", "4", "2024-05-01T12:00:05.250Z", "yes", "", "3"}));
    EXPECT_EQ(rows[2][1], "line\nbreak");
    EXPECT_EQ(rows[2][4], "0000000000a1");
    EXPECT_EQ(rows[2][5], "yes");  // spoiled
    EXPECT_EQ(rows[2][7], "failed");
    EXPECT_EQ(rows[2][8], "write");
    EXPECT_EQ(rows[2][15], "no");  // on time
    EXPECT_EQ(rows[3], (std::vector<std::string>{"2024-05-01T12:00:00.250Z", "plain", "/dev/hidraw4", "", "", "no",
                                                 "ab12", "reserved", "", "", "no", "", "3", "", "", "no", "", ""}));
    EXPECT_EQ(rows[2][16], "00000000009f");
    EXPECT_EQ(rows[2][17], "");  // a whole write
}

TEST(RecordExport, CsvOfNoBurnsIsTheHeaderAlone)
{
    std::ostringstream out;
    WriteCsv(out, {});
    EXPECT_EQ(out.str(),
              "time,host,hidraw_node,usb_path,serial,spoiled,image_hash,result,failed_step,result_code,verified,"
              "seconds,id,series_id,finished_at,late,replaces_serial,words_written\r\n");
}

TEST(RecordExport, JsonLinesHoldOneBurnALine)
{
    std::ostringstream out;
    WriteJsonLines(out, Burns());
    std::istringstream in(out.str());
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["serial"], "0000000000a0");
    EXPECT_EQ(lines[0]["host"], "station, \"east\"");
    EXPECT_EQ(lines[0]["result"], "ok");
    EXPECT_EQ(lines[0]["verified"], true);
    EXPECT_EQ(lines[0]["seconds"], 4.5);
    EXPECT_EQ(lines[0]["failed_step"], nullptr);
    EXPECT_EQ(lines[1]["host"], "line\nbreak");
    EXPECT_EQ(lines[1]["spoiled"], true);
    EXPECT_EQ(lines[1]["failed_step"], "write");
    EXPECT_EQ(lines[1]["result_code"], 10);
    EXPECT_EQ(lines[1]["replaces_serial"], "00000000009f");
    EXPECT_EQ(lines[0]["replaces_serial"], nullptr);
    EXPECT_EQ(lines[0]["words_written"], 3);
    EXPECT_EQ(lines[1]["words_written"], nullptr);
    EXPECT_EQ(lines[2]["serial"], nullptr);
    EXPECT_EQ(lines[2]["result_code"], nullptr);
    EXPECT_EQ(lines[2]["seconds"], nullptr);
    EXPECT_EQ(lines[2]["series_id"], nullptr);
    EXPECT_EQ(lines[2]["time"], "2024-05-01T12:00:00.250Z");
    EXPECT_EQ(lines[0]["late"], true);
    EXPECT_EQ(lines[0]["finished_at"], "2024-05-01T12:00:05.250Z");
    EXPECT_EQ(lines[1]["late"], false);
    EXPECT_EQ(lines[2]["late"], false);
    EXPECT_EQ(lines[2]["finished_at"], nullptr);
}

TEST(RecordExport, TheTableMarksSpoiledSerials)
{
    std::ostringstream out;
    WriteTable(out, Burns());
    const std::string text = out.str();
    EXPECT_NE(text.find("0000000000a1  failed*"), std::string::npos) << text;
    EXPECT_NE(text.find("0000000000a0  ok"), std::string::npos) << text;
    EXPECT_NE(text.find("is never handed out again"), std::string::npos);
    std::ostringstream clean;
    WriteTable(clean, {Burns()[0]});
    EXPECT_EQ(clean.str().find("spoiled"), std::string::npos);
}

// A result that came late from a journal is told apart from a burn cut off
// mid-write, which stays reserved.
TEST(RecordExport, TheTableMarksLateResults)
{
    std::ostringstream out;
    WriteTable(out, Burns());
    const std::string text = out.str();
    EXPECT_NE(text.find("0000000000a0  ok+ "), std::string::npos) << text;
    EXPECT_NE(text.find("0000000000a1  failed* "), std::string::npos) << text;
    EXPECT_NE(text.find("reserved "), std::string::npos) << text;
    EXPECT_EQ(text.find("reserved+"), std::string::npos) << text;
    EXPECT_NE(text.find("+ the result came late"), std::string::npos) << text;
    std::ostringstream onTime;
    WriteTable(onTime, {Burns()[1]});
    EXPECT_EQ(onTime.str().find("came late"), std::string::npos) << onTime.str();
}

TEST(RecordExport, AChipReportIsOneJsonEvent)
{
    ChipReport report;
    report.target = {"/dev/hidraw5", "1-3"};
    report.burnId = 17;
    report.serial = 0x1234;
    report.failedStep = "compare";
    report.seconds = 2.5;
    report.recorded = false;
    report.journalled = true;
    report.message = "Data compare fail!";
    const nlohmann::json event = ToJson(report);
    EXPECT_EQ(event["event"], "finished");
    EXPECT_EQ(event["path"], "/dev/hidraw5");
    EXPECT_EQ(event["usb_path"], "1-3");
    EXPECT_EQ(event["serial"], "000000001234");
    EXPECT_EQ(event["ok"], false);
    EXPECT_EQ(event["failed_step"], "compare");
    EXPECT_EQ(event["message"], "Data compare fail!");
    EXPECT_EQ(event["recorded"], false);
    EXPECT_EQ(event["journalled"], true);
    EXPECT_EQ(event["words_written"], nullptr);  // a whole write
    EXPECT_EQ(event.dump().find('\n'), std::string::npos);
    report.wordsWritten = 0;  // a differential burn with nothing to change still says so
    EXPECT_EQ(ToJson(report)["words_written"], 0);
}

}  // namespace
