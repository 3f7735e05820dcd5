// Before `write` burns an image it keeps what the EEPROM held: by default
// in the backup folder, named by the time and the serial number the old
// contents carry, so that a production line's backups sort by time and can
// be found by board.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/run_cli.h"
#include "image/records.h"

namespace pelmora::cli {

// FOLDER/pelmora-20240131T142501Z-0123456789ab.bin: UTC time and the
// image's SerialNumber (header bytes 28-33); a name that is taken gets
// "-2", "-3"... before ".bin".
std::string BackupPath(const std::string& folder, std::chrono::system_clock::time_point when,
                       const RomImageBytes& eeprom);

// Saves the EEPROM's old contents to `file` (format by its extension) or,
// without one, under a new name in the backup folder (made when missing).
// Returns where it went; fails with CliFailure.
std::string SaveBackup(CliEnvironment& env, const std::optional<std::string>& file, const RomImageBytes& eeprom,
                       int eepromType);

}  // namespace pelmora::cli
