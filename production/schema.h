// SPDX-License-Identifier: MIT
// The schema's versions and the words shared by both stores. Each store has
// its own SQL for the same tables; a migration step takes a record from
// version i to i + 1 and runs inside the transaction that records the new
// version, so a record is never left between two versions.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::production {

// Tried serials that another series already handed out are skipped; this
// many in a row means the series lies inside another one and ends the search.
constexpr int kMaxSkippedSerials = 10000;

inline std::string NewerSchemaMessage(std::string_view where, int found, int known)
{
    return "The production record " + std::string(where) + " has schema version " + std::to_string(found) +
           ", newer than this program knows (" + std::to_string(known) +
           "); it was left untouched. Use a newer pelmora-cli with it.";
}

inline std::string UsedUpMessage(std::string_view series)
{
    return "The serial series " + std::string(series) + " is used up: no serial number is left in it.";
}

}  // namespace pelmora::production
