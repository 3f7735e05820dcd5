// SPDX-License-Identifier: MIT
// A PostgreSQL connection string (a postgresql:// URI or keyword=value
// pairs) read by libpq's own parser, so that what is hidden or kept is what
// libpq will use: a password with '?', '#', '/' or '@' in it, a quoted
// value, a percent-encoded key. The texts made from it are rebuilt from the
// parsed values, never cut out of the text as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "production/postgres_record.h"

namespace pelmora::production {

struct ConninfoValue {
    std::string keyword;
    std::string value;
};
using ConninfoValues = std::vector<ConninfoValue>;

// The values the text gives, in libpq's order. The error is libpq's with
// every quoted part of the text in it hidden (it may quote the password).
Expected<ConninfoValues> ParseConninfo(std::string_view conninfo, LibpqSource libpq = SystemLibpq);

// `values` as text in the form of `like` (a URI when it is one, else
// keyword=value pairs): the password as `password`, or left out when none.
std::string ComposeConninfo(std::string_view like, const ConninfoValues& values,
                            const std::optional<std::string>& password);

// The value of `keyword`, if given.
std::optional<std::string> ConninfoGet(const ConninfoValues& values, std::string_view keyword);

// The connection string with its password shown as "***". Without a libpq,
// or for a text libpq refuses, everything after the scheme up to the host
// is hidden, and everything after the host too unless it is plainly free
// of secrets.
std::string RedactUri(std::string_view conninfo, LibpqSource libpq = SystemLibpq);

// The connection string without its password, and the password (empty when
// none); nothing when libpq cannot read it.
std::optional<std::pair<std::string, std::string>> SplitConninfoPassword(std::string_view conninfo,
                                                                        LibpqSource libpq = SystemLibpq);
// `conninfo` with `password` in it (in place of any it has); nothing when
// libpq cannot read it.
std::optional<std::string> JoinConninfoPassword(std::string_view conninfo, const std::string& password,
                                                LibpqSource libpq = SystemLibpq);

// `text` with the connection string and its password (as libpq reads it
// and percent-encoded) replaced: for messages of a library that may echo
// them.
std::string RedactSecrets(std::string text, std::string_view conninfo, LibpqSource libpq = SystemLibpq);

// A warning when the record is on another machine and the connection is
// not sure to be encrypted: sslmode (from the text, else PGSSLMODE) is
// neither verify-full nor require for a host that is no Unix socket and no
// loopback name or address. Empty when there is nothing to warn of.
std::string TlsWarning(std::string_view conninfo, LibpqSource libpq = SystemLibpq);

}  // namespace pelmora::production
