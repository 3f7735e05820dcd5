// SPDX-License-Identifier: MIT
// The writer's results in words, the same on every system: each system's
// writer gives its errors as errno values (files/errno_text.h).
#include "files/file_writer.h"

#include <cerrno>

#include "files/errno_text.h"

namespace pelmora {

// Words a write's outcome in two layers: a fixed phrase for the result, and the errno text in
// brackets when there is one. FileWriteText joins the two, taking the phrase from here and the
// reason from WriteErrorText, which may be empty. The phrases are literals, so the returned
// pointer stays valid.
const char* WriteResultText(WriteResult result)
{
    switch (result) {
    case WriteResult::Ok: return "written";
    case WriteResult::CannotCreate: return "cannot create a file in its folder";
    case WriteResult::Failed: return "writing failed";
    case WriteResult::CannotReplace: return "cannot replace it";
    case WriteResult::IsADirectory: return "it is a directory";
    case WriteResult::NotAFile: return "it is not a regular file, a FIFO or a character device";
    case WriteResult::CannotOpen: return "cannot open it for writing (a FIFO needs a reader)";
    case WriteResult::SyncFailed: return "the new content could not be flushed to the disk; the old file is kept";
    case WriteResult::NotDurable:
        return "the new content is in place, but its folder could not be flushed to the disk, "
               "so it may not survive a power cut";
    case WriteResult::Damaged: return "writing in place failed part way; the file may be damaged";
    case WriteResult::NotWritable: return "the file may not be written; it is kept as it was";
    case WriteResult::OwnerNotKept:
        return "its owner or group cannot be kept, so it is not replaced; it is kept as it was";
    case WriteResult::NameTaken: return "a file of that name is there already; it is not replaced";
    }
    // Reached only by a value outside the cases above; with no default there, a compiler can warn
    // about an enumerator left out.
    return "unknown failure";
}

std::string WriteErrorText(const FileWrite& write)
{
    // Error 0 means no system code came with the failure; after Ok, a leftover code is ignored.
    if (write.error == 0 || write.result == WriteResult::Ok)
        return {};
    // A temporary file cannot be created where the path's folder should be.
    if (write.result == WriteResult::CannotCreate && write.error == ENOENT)
        return "no such folder";
    return ErrnoText(write.error);
}

// Failed with ENOSPC gives "writing failed (no space left on the device)"; with error 0 it is just
// "writing failed".
std::string FileWriteText(const FileWrite& write)
{
    const std::string error = WriteErrorText(write);
    const std::string text = WriteResultText(write.result);
    return error.empty() ? text : text + " (" + error + ")";
}

}  // namespace pelmora
