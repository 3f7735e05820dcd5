// SPDX-License-Identifier: MIT
// The production record in PostgreSQL, for several stations that share one
// serial series. A reservation locks the series' row (SELECT ... FOR UPDATE)
// in its transaction, so stations take turns at handing out serials.
// Messages name the database by its URI with the password hidden. A
// connection that breaks (a server restarted during a shift) is made again
// and the statement tried once more where that cannot do anything twice.
#pragma once

#include <memory>
#include <string>

#include "production/production_record.h"

namespace pelmora::production {

// The functions of a loaded libpq (production/libpq_loader.h), and where the
// record gets them: the system's libpq.so.5, loaded at first use, unless a
// test hands in another source.
struct Libpq;
using LibpqSource = Expected<const Libpq*> (*)();
Expected<const Libpq*> SystemLibpq();

// Creates the schema when the database has none (ExistingOnly: refuses
// such a database), migrates an older one and
// refuses, untouched, one of a newer version. `schemaVersion` is for tests
// that build an old record. Without a libpq to load, the error names the
// library and the package that brings it.
//
// Nothing waits for ever: unless the URI, the environment or the server's
// configuration says otherwise, the connection gives up after 10 s, TCP
// keepalives find a vanished server (or station) within about 25 s, and a
// statement ends after 30 s. A series locked by another station is said at
// once (a notice) and waited for up to `waits.lockLimit`.
Expected<std::unique_ptr<ProductionRecord>> OpenPostgresRecord(const std::string& uri,
                                                               int schemaVersion = kSchemaVersion,
                                                               OpenMode mode = OpenMode::CreateIfMissing,
                                                               LibpqSource libpq = SystemLibpq,
                                                               RecordWaits waits = {});

}  // namespace pelmora::production
