// SPDX-License-Identifier: MIT
// The writer on Windows. Files are opened by CreateFileW, which never
// translates a byte. The new content goes into a temporary file beside the
// target, flushed by FlushFileBuffers, and takes the target's name by
// MoveFileExW with MOVEFILE_WRITE_THROUGH, which returns once the move is
// on the disk: there is no folder to flush, so NotDurable never happens.
// Win32 errors are given as the errno values that say the same on Linux.
#include "files/file_writer.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "common/wide_text.h"
#include "files/errno_text.h"
#include "files/temp_name.h"
#include "files/windows_file_calls.h"

namespace pelmora {

WindowsFileCalls& FileCallsInUse()
{
    static WindowsFileCalls calls;
    return calls;
}

namespace {

// Win32's code for a used-up disk quota, which mingw's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case kDiskQuotaExceeded: return kQuotaExceeded;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return EBUSY;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_NAME: return EINVAL;
    default: return EIO;  // also a call that failed without saying why
    }
}

FileWrite Outcome(WriteResult result, int error = 0) { return {result, error}; }
FileWrite Failure(WriteResult result, DWORD error) { return {result, ErrnoOf(error)}; }

bool Taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

bool WriteAll(HANDLE file, std::string_view bytes)
{
    const WindowsFileCalls& calls = FileCallsInUse();
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD written = 0;
        if (!calls.writeFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

struct TempFile {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;  // when there is no handle
};

// A new file beside `path` with a name no other file has, shared with no
// one while it is written.
TempFile CreateFileBeside(const std::string& path)
{
    const WindowsFileCalls& calls = FileCallsInUse();
    for (int attempt = 0; attempt < 100; ++attempt) {
        TempFile temp{Widen(TempNameFor(path))};
        temp.handle = calls.createFile(temp.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp.handle != INVALID_HANDLE_VALUE)
            return temp;
        temp.error = GetLastError();
        if (!Taken(temp.error))
            return temp;
    }
    return {{}, INVALID_HANDLE_VALUE, ERROR_FILE_EXISTS};
}

// Writes `bytes` into the temporary file, flushes it to the disk and closes
// it; on a failure the file is removed and the result says which step.
FileWrite FillAndClose(const TempFile& temp, std::string_view bytes)
{
    const WindowsFileCalls& calls = FileCallsInUse();
    FileWrite outcome;
    if (!WriteAll(temp.handle, bytes))
        outcome = Failure(WriteResult::Failed, GetLastError());
    else if (!calls.flushFileBuffers(temp.handle))
        outcome = Failure(WriteResult::SyncFailed, GetLastError());
    if (!calls.closeHandle(temp.handle) && outcome.ok())
        outcome = Failure(WriteResult::Failed, GetLastError());
    if (!outcome.ok())
        calls.deleteFile(temp.path.c_str());
    return outcome;
}

// What an existing path names, links followed.
struct Existing {
    DWORD type = FILE_TYPE_UNKNOWN;  // FILE_TYPE_DISK for a file or folder
    DWORD attributes = 0;
    std::wstring path;  // the file a link leads to, or the path itself
};

std::wstring FinalPath(HANDLE handle, const std::wstring& path)
{
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length);
        length = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    if (length == 0 || length >= final.size())
        return path;
    final.resize(length);
    return final;
}

// Opened only to look (no right to read or write), so that a device or a
// file in use is not disturbed; nullopt when nothing is there.
std::optional<Existing> LookAt(const std::wstring& path, DWORD& error)
{
    const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return std::nullopt;
    }
    Existing existing{GetFileType(handle), 0, path};
    BY_HANDLE_FILE_INFORMATION info;
    if (existing.type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0)
        existing.attributes = info.dwFileAttributes;
    const DWORD own = GetFileAttributesW(path.c_str());
    if (existing.type == FILE_TYPE_DISK && own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        existing.path = FinalPath(handle, path);
    CloseHandle(handle);
    return existing;
}

// May the file be written? Asked by opening it for writing, which changes
// nothing in it: its ACL may forbid what its attributes allow.
FileWrite CheckWritable(const Existing& file)
{
    if ((file.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return Outcome(WriteResult::NotWritable, EACCES);
    const HANDLE handle = CreateFileW(file.path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // In use elsewhere: the move says whether it can be replaced.
        return error == ERROR_ACCESS_DENIED ? Failure(WriteResult::NotWritable, error) : Outcome(WriteResult::Ok);
    }
    CloseHandle(handle);
    return Outcome(WriteResult::Ok);
}

// A console, NUL or a pipe takes the bytes as they come; nothing to replace.
FileWrite WriteIntoStream(const std::wstring& path, std::string_view bytes)
{
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return Failure(WriteResult::CannotOpen, GetLastError());
    FileWrite outcome;
    if (!WriteAll(handle, bytes))
        outcome = Failure(WriteResult::Failed, GetLastError());
    CloseHandle(handle);
    return outcome;
}

// The attributes a replaced file keeps. Owner and group are a POSIX notion:
// the new file has the owner who writes it and the ACL its folder passes
// on, as any file replaced by a move on Windows. Read-only is refused first.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

FileWrite ReplaceRegularFile(const std::string& path, const std::optional<Existing>& old, std::string_view bytes)
{
    const WindowsFileCalls& calls = FileCallsInUse();
    const TempFile temp = CreateFileBeside(path);
    if (temp.handle == INVALID_HANDLE_VALUE)
        return Failure(WriteResult::CannotCreate, temp.error);
    if (const FileWrite filled = FillAndClose(temp, bytes); !filled.ok())
        return filled;
    const DWORD kept = old ? old->attributes & kKeptAttributes : 0;
    if (kept != 0 && !calls.setFileAttributes(temp.path.c_str(), kept)) {
        const DWORD error = GetLastError();
        calls.deleteFile(temp.path.c_str());
        return Failure(WriteResult::Failed, error);
    }
    const std::wstring target = old ? old->path : Widen(path);
    if (!calls.moveFileEx(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        calls.deleteFile(temp.path.c_str());
        return Failure(WriteResult::CannotReplace, error);
    }
    return Outcome(WriteResult::Ok);
}

}  // namespace

// `mode` has no Windows form: a private file is private by its folder's ACL
// (the user's own profile), which the new file inherits.
FileWrite WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned>)
{
    const std::wstring wide = Widen(path);
    if (wide.empty())
        return Outcome(WriteResult::CannotCreate, ENOENT);
    DWORD error = 0;
    const std::optional<Existing> old = LookAt(wide, error);
    if (!old && error != ERROR_FILE_NOT_FOUND)
        return Failure(WriteResult::CannotCreate, error);
    if (old && old->type != FILE_TYPE_DISK)
        return WriteIntoStream(wide, bytes);
    if (old && (old->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Outcome(WriteResult::IsADirectory);
    if (old) {
        if (const FileWrite writable = CheckWritable(*old); !writable.ok())
            return writable;
    }
    return ReplaceRegularFile(path, old, bytes);
}

FileWrite WriteNewFileDurably(const std::string& path, std::string_view bytes)
{
    const WindowsFileCalls& calls = FileCallsInUse();
    const std::wstring target = Widen(path);
    if (target.empty())
        return Outcome(WriteResult::CannotCreate, ENOENT);
    const TempFile temp = CreateFileBeside(path);
    if (temp.handle == INVALID_HANDLE_VALUE)
        return Failure(WriteResult::CannotCreate, temp.error);
    if (const FileWrite filled = FillAndClose(temp, bytes); !filled.ok())
        return filled;
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any name taken.
    if (!calls.moveFileEx(temp.path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        calls.deleteFile(temp.path.c_str());
        return Failure(Taken(error) ? WriteResult::NameTaken : WriteResult::CannotCreate, error);
    }
    return Outcome(WriteResult::Ok);
}

}  // namespace pelmora
