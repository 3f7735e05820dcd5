// SPDX-License-Identifier: MIT
#include "files/same_file.h"

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <tuple>

#include "common/wide_text.h"
#else
#include <sys/stat.h>
#endif

namespace pelmora {

namespace {

#ifdef _WIN32
// The C library's stat gives every file the inode 0 there: a file is named
// by its volume's serial number and its file index instead, which the
// handle of what the name leads to (links followed) gives.
using FileId = std::tuple<DWORD, DWORD, DWORD>;

std::optional<FileId> RegularFileAt(const std::string& path)
{
    const HANDLE handle = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(handle);
    if (!regular)
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}
#else
// stat follows every link, so a symbolic link and /proc/self/fd/N lead
// to the file itself; a hard link is the same inode by definition.
bool RegularFileAt(const std::string& path, struct stat& st)
{
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
#endif

}  // namespace

bool SameFile(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    const auto first = RegularFileAt(a);
    return first && first == RegularFileAt(b);
#else
    struct stat first {}, second {};
    return RegularFileAt(a, first) && RegularFileAt(b, second) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
#endif
}

}  // namespace pelmora
