// SPDX-License-Identifier: MIT
// Before `write` burns an image it keeps what the EEPROM held: by default
// in the backup folder, named by the time and the serial number the old
// contents carry, so that a production line's backups sort by time and can
// be found by board.
#pragma once

#include <optional>
#include <string>

#include "cli/run_cli.h"
#include "image/records.h"

namespace pelmora::cli {

// Saves the EEPROM's old contents to `file` (format by its extension; never
// over a file that is there, and never "-", where the result line goes) or,
// without one, as a new file in the backup folder (made, private, when
// missing): FOLDER/pelmora-20240131T142501Z-0123456789ab.bin, the UTC time
// and the image's SerialNumber (header bytes 28-33). A name that is taken,
// even by a backup made at the same moment, is never replaced: the new one
// gets "-2", "-3"... before ".bin". The backup is on the disk (file and
// folder synced) when this returns. A folder another user owns, or that
// group or others may write into, is refused: they could swap the backups.
// Returns where it went; fails with CliFailure.
// Refuses, before the chip is read, a --backup FILE that SaveBackup would
// refuse: "-", or a file that is there (a FIFO or a device is written into).
void CheckBackupTarget(const std::optional<std::string>& file);

std::string SaveBackup(CliEnvironment& env, const std::optional<std::string>& file, const RomImageBytes& eeprom,
                       int eepromType);

}  // namespace pelmora::cli
