// SPDX-License-Identifier: MIT
#include "cli/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "cli/cli_io.h"
#include "files/file_writer.h"
#include "image/codecs.h"
#include "image/image_model.h"

namespace pelmora::cli {

namespace {

constexpr int kMaxSameNames = 1000;  // backups of one serial within one second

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

std::string SystemText() { return std::strerror(errno); }

[[noreturn]] void FolderFails(const std::string& folder, const std::string& why)
{
    Fail("the backup folder " + folder + " " + why + " (--backup FILE puts the backup elsewhere)");
}

// Makes the missing folders of `folder` for this user only.
void MakeFolder(const std::string& folder)
{
    std::filesystem::path sofar;
    for (const auto& part : std::filesystem::path(folder)) {
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST)
            FolderFails(folder, "cannot be made: " + sofar.string() + ": " + SystemText());
    }
}

void CheckFolderIsPrivate(const std::string& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        FolderFails(folder, "cannot be used: " + SystemText());
    if (!S_ISDIR(st.st_mode))
        FolderFails(folder, "is not a directory");
    if (st.st_uid != ::geteuid())
        FolderFails(folder, "belongs to another user (uid " + std::to_string(st.st_uid) +
                                "), who could change or remove the backups");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        FolderFails(folder, "may be written by its group or by others, who could change or remove the backups; "
                            "chmod go-w it");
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
bool IsStream(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

}  // namespace

void CheckBackupTarget(const std::optional<std::string>& file)
{
    if (!file)
        return;
    // stdout carries the command's result line; the two would mix.
    if (*file == "-")
        UsageError("--backup -: the backup cannot share stdout with the result; name a file");
    struct stat st {};
    if (::lstat(file->c_str(), &st) == 0 && !IsStream(*file))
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
