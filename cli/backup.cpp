#include "cli/backup.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "cli/cli_io.h"
#include "image/codecs.h"

namespace pelmora::cli {

namespace {

std::string UtcStamp(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string SerialOf(const RomImageBytes& eeprom)
{
    GenericSetting header;
    codec::DecodeGenericSetting(eeprom.data(), header);
    std::string serial;
    for (std::uint8_t b : header.SerialNumber)
        serial += Format("%02x", b);
    return serial;
}

}  // namespace

std::string BackupPath(const std::string& folder, std::chrono::system_clock::time_point when,
                       const RomImageBytes& eeprom)
{
    const std::string stem = folder + "/pelmora-" + UtcStamp(when) + "-" + SerialOf(eeprom);
    std::string path = stem + ".bin";
    std::error_code ignored;
    for (int n = 2; std::filesystem::exists(path, ignored); ++n)
        path = stem + "-" + std::to_string(n) + ".bin";
    return path;
}

std::string SaveBackup(CliEnvironment& env, const std::optional<std::string>& file, const RomImageBytes& eeprom,
                       int eepromType)
{
    std::string path;
    if (file) {
        path = *file;
    } else {
        std::error_code error;
        std::filesystem::create_directories(env.backupFolder, error);
        if (error)
            Fail("cannot make the backup folder " + env.backupFolder + ": " + error.message() +
                 "; nothing was written (--backup FILE puts the backup elsewhere)");
        path = BackupPath(env.backupFolder, env.clock(), eeprom);
    }
    SaveImage(env, path, OutputFormat(std::nullopt, path), eeprom, eepromType);
    return path;
}

}  // namespace pelmora::cli
