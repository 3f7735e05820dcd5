// SPDX-License-Identifier: MIT
// The record's place read from a file (`--db-file`), so that a PostgreSQL
// password never stands on a command line, where every local user can read
// it in /proc/PID/cmdline. The file is held to libpq's rule for ~/.pgpass:
// with a password in it, only its owner may read or write it.
#pragma once

#include <cstddef>
#include <string>

#include "production/postgres_record.h"

namespace pelmora::production {

// A URI is a line; the file holds little else.
constexpr std::size_t kMaxRecordFileBytes = 4096;

// The one line of the file that is not empty and no # comment, trimmed.
// Refused: a file that is no regular file, larger than
// kMaxRecordFileBytes, without such a line or with several, and one that
// holds a password (or that libpq cannot read) and is not this user's own
// or is open to the group or others. On Windows, where no PostgreSQL record
// opens, the file's access is not judged.
Expected<std::string> ReadRecordFile(const std::string& path, LibpqSource libpq = SystemLibpq);

// Whether the URI carries a password (or may: one libpq cannot read).
bool CarriesPassword(const std::string& where, LibpqSource libpq = SystemLibpq);

}  // namespace pelmora::production
