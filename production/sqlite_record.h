// SPDX-License-Identifier: MIT
// The production record in an SQLite file: one station. Reservations take
// the file's write lock at once (BEGIN IMMEDIATE), so a second process on the
// station waits for it instead of reading a serial that is being handed out.
#pragma once

#include <memory>
#include <string>

#include "production/production_record.h"

namespace pelmora::production {

// Creates the file and its schema when needed (ExistingOnly: refuses a
// missing file or one that holds no record yet), migrates an older schema and
// refuses, untouched, a file of a newer version or an SQLite file that holds
// other tables. `schemaVersion` is for tests that build an old record. A
// lock another program holds is said at once (a notice) and waited for up to
// `waits.lockLimit`.
Expected<std::unique_ptr<ProductionRecord>> OpenSqliteRecord(const std::string& path,
                                                             int schemaVersion = kSchemaVersion,
                                                             OpenMode mode = OpenMode::CreateIfMissing,
                                                             RecordWaits waits = {});

}  // namespace pelmora::production
