// SPDX-License-Identifier: MIT
// The Win32 calls the writer makes on Windows, as one table, so that a test
// can make any of them fail and see what the writer leaves behind.
// Windows only.
#pragma once

#include <windows.h>

namespace pelmora {

struct WindowsFileCalls {
    decltype(&::CreateFileW) createFile = &::CreateFileW;
    decltype(&::WriteFile) writeFile = &::WriteFile;
    decltype(&::FlushFileBuffers) flushFileBuffers = &::FlushFileBuffers;
    decltype(&::CloseHandle) closeHandle = &::CloseHandle;
    decltype(&::MoveFileExW) moveFileEx = &::MoveFileExW;
    decltype(&::DeleteFileW) deleteFile = &::DeleteFileW;
    decltype(&::SetFileAttributesW) setFileAttributes = &::SetFileAttributesW;
};

// The table in use; a test changes an entry and puts it back.
WindowsFileCalls& FileCallsInUse();

}  // namespace pelmora
