// SPDX-License-Identifier: MIT
#include "cli/backup.h"

#include <chrono>

#include "cli/cli_io.h"
#include "common/private_folder.h"
#include "files/file_writer.h"
#include "image/codecs.h"
#include "image/image_model.h"

namespace pelmora::cli {

namespace {

// Keeps a copy of an EEPROM image, either in a file the user named or in the backup folder under a
// name made from the time and the serial number. For the folder, the path is made first, then
// checked for its owner and write bits; then the first free name is created, filled, synced and
// closed, and last the folder itself is synced. A step that fails throws through Fail, so a
// returned path means that the steps before it succeeded.
constexpr int kMaxSameNames = 1000;  // backups of one serial within one second

std::string UtcStamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    return Format("%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
}

std::string SerialOf(const RomImageBytes& eeprom)
{
    GenericSetting header;
    codec::DecodeGenericSetting(eeprom.data(), header);
    std::string serial;
    // Two digits a byte with leading zeros kept: 0x01 0x23 gives "0123".
    for (std::uint8_t b : header.SerialNumber)
        serial += Format("%02x", b);
    return serial;
}

[[noreturn]] void FolderFails(const std::string& folder, const std::string& why)
{
    Fail("the backup folder " + folder + " " + why + " (--backup FILE puts the backup elsewhere)");
}

// Makes the missing folders of `folder` for this user only.
void MakeFolder(const std::string& folder)
{
    if (const std::string failed = MakePrivateFolders(folder); !failed.empty())
        FolderFails(folder, "cannot be made: " + failed);
}

void CheckFolderIsPrivate(const std::string& folder)
{
    const FolderState state = CheckPrivateFolder(folder);
    switch (state.trust) {
    case FolderTrust::Private: return;
    case FolderTrust::Unusable: FolderFails(folder, "cannot be used: " + state.detail);
    case FolderTrust::NotAFolder: FolderFails(folder, "is not a directory");
    case FolderTrust::OtherOwner:
        FolderFails(folder, "belongs to another user (uid " + state.detail + "), who could change or remove the backups");
    case FolderTrust::OthersMayWrite:
        FolderFails(folder, "may be written by its group or by others, who could change or remove the backups; "
                            "chmod go-w it");
    }
}

[[noreturn]] void BackupFails(const std::string& path, const FileWrite& written)
{
    if (written.result == WriteResult::NameTaken)
        Fail("the backup " + path + " exists already; a backup never replaces a file (name a new one)");
    Fail("cannot write the backup " + path + ": " + FileWriteText(written));
}

// Creates the first free name of the series; a name taken, even by a backup
// made at the same moment (another write, a blank chip with the same
// serial), is never replaced.
std::string CreateBackup(const std::string& folder, const std::string& stem, const std::uint8_t* data,
                         std::size_t length)
{
    const std::string_view content(reinterpret_cast<const char*>(data), length);
    for (int n = 1; n <= kMaxSameNames; ++n) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".bin";
        const FileWrite written = WriteNewFileDurably(path, content);
        if (written.result == WriteResult::NameTaken)
            continue;
        if (!written.ok())
            BackupFails(path, written);
        return path;
    }
    Fail("cannot create a backup in " + folder + ": " + std::to_string(kMaxSameNames) + " of " + stem +
         "* are there already");
}

// A backup under the name the user gave: never put over a file that is
// there (another backup, the image, a device): that may be the only copy.
void CreateNamedBackup(const std::string& path, const std::string& content)
{
    if (const FileWrite written = WriteNewFileDurably(path, content); !written.ok())
        BackupFails(path, written);
}

// A FIFO or a device takes the bytes as a stream; nothing is replaced.
bool IsStream(const std::string& path) { return IsStreamPath(path); }

}  // namespace

void CheckBackupTarget(const std::optional<std::string>& file)
{
    if (!file)
        return;
    // stdout carries the command's result line; the two would mix.
    if (*file == "-")
        UsageError("--backup -: the backup cannot share stdout with the result; name a file");
    if (NameExists(*file) && !IsStream(*file))
        Fail("the backup " + *file + " exists already; a backup never replaces a file (name a new one)");
}

std::string SaveBackup(CliEnvironment& env, const std::optional<std::string>& file, const RomImageBytes& eeprom,
                       int eepromType)
{
    if (file) {
        CheckBackupTarget(file);
        const ImageFormat format = OutputFormat(std::nullopt, *file);
        if (IsStream(*file))
            SaveImage(env, *file, format, eeprom, eepromType);
        else
            CreateNamedBackup(*file, ImageText(format, eeprom, eepromType));
        return *file;
    }
    const std::string& folder = env.backupFolder;
    if (folder.empty())
        Fail("there is no home folder to keep the backup in (HOME is not set and the password database names "
             "none); --backup FILE puts it elsewhere");
    MakeFolder(folder);
    CheckFolderIsPrivate(folder);
    const std::string stem = folder + "/pelmora-" + UtcStamp(env.clock()) + "-" + SerialOf(eeprom);
    return CreateBackup(folder, stem, eeprom.data(), ImageModel::RomSizeOf(eepromType));
}

}  // namespace pelmora::cli
