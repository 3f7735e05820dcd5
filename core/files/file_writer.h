// SPDX-License-Identifier: MIT
// The one writer of files for the whole product: images, configs, the
// station's set-up, records and charts, the window's caches. A symbolic link
// is followed: the file it points to is written and the link stays. What
// happens depends on what the path names:
// - a regular file, or nothing yet: a temporary file beside it is written,
//   given the old file's owner, group and mode, flushed to the disk, renamed
//   over it and the folder flushed, so the target holds either its old
//   content or the complete new one. A new file gets the mode the user's
//   umask gives. A file the user may not write is refused, as is one whose
//   owner or group cannot be kept (another user's file, written without the
//   right to give it back). In a folder the user may not write, an existing
//   file the user may write is written in place (the one case where a
//   failure can damage the file, and says so).
// - a FIFO, a terminal or another character device (/dev/null,
//   /dev/stdout): written into directly; nothing is replaced.
// - a directory or anything else: refused, nothing is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

enum class WriteResult : int {
    Ok = 0,
    CannotCreate = 1,   // neither a temporary file nor the target can be opened for writing
    Failed = 2,         // writing failed; a replaced file keeps its old content
    CannotReplace = 3,  // the target cannot be replaced; it keeps its old content
    IsADirectory = 4,   // refused
    NotAFile = 5,       // a socket, a block device...: refused
    CannotOpen = 6,     // a FIFO or device that cannot be opened (a FIFO nobody reads)
    SyncFailed = 7,     // the new content could not be flushed to the disk; the old content stays
    NotDurable = 8,     // the new content is in place, but its folder could not be flushed to the disk
    Damaged = 9,        // writing in place failed part way: the file holds neither content
    NotWritable = 10,   // the user may not write the file: refused, it is untouched
    OwnerNotKept = 11,  // its owner or group could not be given to the new content: refused
    NameTaken = 12,     // a new file was asked for, and the name is taken: nothing is replaced
};

// What a result means, in a few words for "cannot write PATH: ...".
const char* WriteResultText(WriteResult result);
// Whether the new content is in the target (Ok, and NotDurable).
inline bool NewContentInPlace(WriteResult result)
{
    return result == WriteResult::Ok || result == WriteResult::NotDurable;
}

// A write's result with the system's error behind it (errno, 0 when none).
struct FileWrite {
    WriteResult result = WriteResult::Ok;
    int error = 0;
    bool ok() const { return result == WriteResult::Ok; }
};
// The system's error behind a result in words: "permission denied", "no
// such folder"; empty when there is none.
std::string WriteErrorText(const FileWrite& write);
// The result in words with its cause named: "cannot create a file in its
// folder (permission denied)".
std::string FileWriteText(const FileWrite& write);

// Writes `bytes` to `path` as described above. `mode`, when given, is the
// file's mode from now on (a private set-up file); otherwise a replaced file
// keeps its own and a new one gets the umask's.
FileWrite WriteFileAtomically(const std::string& path, std::string_view bytes,
                              std::optional<unsigned> mode = std::nullopt);

// Creates the file `path` with `bytes`, durably, and never replaces what is
// at that name: a file, a link (even a dangling one), a device. The bytes go
// into a temporary file beside it, flushed to the disk, which then takes the
// name only if it is free (NameTaken otherwise) and the folder is flushed.
// The name never holds a part of the content: a failure leaves nothing.
// A new file gets the mode the user's umask gives.
FileWrite WriteNewFileDurably(const std::string& path, std::string_view bytes);

}  // namespace pelmora
