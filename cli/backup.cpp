// SPDX-License-Identifier: MIT
#include "cli/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "cli/cli_io.h"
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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes and syncs the new file `fd`; on failure removes it, so that no
// partial backup is left to be mistaken for a whole one.
void FillNewFile(int fd, const std::string& path, const std::uint8_t* data, std::size_t length)
{
    const bool written = WriteAll(fd, data, length) && ::fsync(fd) == 0;
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return;
    ::unlink(path.c_str());
    Fail("cannot write the backup " + path + ": " + std::strerror(written ? errno : error));
}

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        Fail("cannot sync the backup folder " + folder + ": " + std::strerror(error));
}

// Creates the first free name of the series: O_EXCL, so that a backup made
// at the same moment (another write, a blank chip with the same serial) is
// never replaced.
std::string CreateBackup(const std::string& folder, const std::string& stem, const std::uint8_t* data,
                         std::size_t length)
{
    for (int n = 1; n <= kMaxSameNames; ++n) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".bin";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            Fail("cannot create the backup " + path + ": " + SystemText());
        FillNewFile(fd, path, data, length);
        SyncFolder(folder);
        return path;
    }
    Fail("cannot create a backup in " + folder + ": " + std::to_string(kMaxSameNames) + " of " + stem +
         "* are there already");
}

// The folder a named file goes into, for its temporary sibling and the sync.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the complete file `temp` the name `path` unless that name is taken:
// renameat2's RENAME_NOREPLACE, or, where the file system lacks it, link().
bool PutInPlaceUnlessTaken(const std::string& temp, const std::string& path)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(temp.c_str(), path.c_str()) != 0)
        return false;
    ::unlink(temp.c_str());
    return true;
}

// A backup under the name the user gave: written whole beside it first, so
// that the name never holds a part of one, and never put over a file that
// is there (another backup, the image, a device): that may be the only copy.
void CreateNamedBackup(const std::string& path, const std::string& content)
{
    const std::string folder = FolderOf(path);
    const std::string temp = folder + "/.pelmora-backup-" + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        Fail("cannot create the backup " + path + ": " + temp + ": " + SystemText());
    FillNewFile(fd, temp, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    if (!PutInPlaceUnlessTaken(temp, path)) {
        const int error = errno;
        ::unlink(temp.c_str());
        if (error == EEXIST)
            Fail("the backup " + path + " exists already; a backup never replaces a file (name a new one)");
        Fail("cannot create the backup " + path + ": " + std::strerror(error));
    }
    SyncFolder(folder);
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
