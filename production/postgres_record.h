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

// Creates the schema when the database has none (ExistingOnly: refuses
// such a database), migrates an older one and
// refuses, untouched, one of a newer version. `schemaVersion` is for tests
// that build an old record.
Expected<std::unique_ptr<ProductionRecord>> OpenPostgresRecord(const std::string& uri,
                                                               int schemaVersion = kSchemaVersion,
                                                             OpenMode mode = OpenMode::CreateIfMissing);

}  // namespace pelmora::production
