// SPDX-License-Identifier: MIT
// The production record as `log` shows and exports it, and the gang's events
// as `burn --json` prints them: CSV with a header line, JSON lines (one
// object a line) and a table for a terminal.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "production/gang_burner.h"
#include "production/production_record.h"

namespace pelmora::production {

// Keys: time, host, hidraw_node, usb_path, serial (12 hex digits or null),
// spoiled, image_hash, result, failed_step, result_code, verified, seconds,
// id, series_id, finished_at, late, replaces_serial, words_written (a
// differential burn's; null for a whole write). Absent values are null.
nlohmann::json ToJson(const BurnRecord& burn);
// Keys: event "finished", path, usb_path, burn_id, serial, ok, failed_step,
// result_code, verified, seconds, recorded, journalled, message,
// already_burned, replaces_serial, words_written.
nlohmann::json ToJson(const ChipReport& report);

// The CSV columns, in order, as in the header line.
const std::vector<std::string>& CsvColumns();
// RFC 4180: a header line, CR LF line ends, fields quoted where needed.
void WriteCsv(std::ostream& out, const std::vector<BurnRecord>& burns);
void WriteJsonLines(std::ostream& out, const std::vector<BurnRecord>& burns);
// `text` on one line: every line break, with the spaces around it, becomes
// one space (a link's "Write Failed! \nError code: ..."), so that a chip or
// a burn is always one line of text.
std::string OneLine(std::string_view text);

// Aligned columns for a person: time, serial, result, node, USB path, seconds.
void WriteTable(std::ostream& out, const std::vector<BurnRecord>& burns);

}  // namespace pelmora::production
