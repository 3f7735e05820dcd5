// SPDX-License-Identifier: MIT
// The writer on Linux and other POSIX systems.
#include "files/file_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2

#include "files/temp_name.h"

namespace pelmora {

namespace {

FileWrite Outcome(WriteResult result, int error = 0) { return {result, error}; }

// errno, or `fallback` where a call failed without setting it (a short write).
int LastError(int fallback = EIO) { return errno != 0 ? errno : fallback; }

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        errno = 0;
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The file a path names once symbolic links in its last part are followed,
// so that a save writes the file a link points to and keeps the link. A
// dangling link names the file it would create; nullopt for a loop of links.
std::optional<std::string> FollowLinks(std::string path)
{
    constexpr int kMaxHops = 40;  // as many as the kernel follows
    for (int hop = 0; hop < kMaxHops; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return std::nullopt;  // gone or changed while we looked
        target.resize(static_cast<std::size_t>(length));
        if (target.empty() || target[0] != '/') {
            // A relative link is relative to the folder that holds it.
            const auto slash = path.rfind('/');
            target.insert(0, slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
        }
        path = std::move(target);
    }
    return std::nullopt;
}

struct TempFile {
    std::string path;
    int fd = -1;
    int error = 0;  // errno when fd < 0
};

// A new file beside `path` with a name no other file has. It is created with
// `mode`, from which the kernel takes away the bits of the user's umask.
TempFile CreateFileBeside(const std::string& path, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TempNameFor(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return {name, fd, 0};
        if (errno != EEXIST)
            return {{}, -1, errno};
    }
    return {{}, -1, EEXIST};
}

// Writes an existing regular file over its old contents. Used only where no
// file can be created beside it; a failure once it is open may leave a
// damaged file, and says so.
FileWrite WriteInPlace(const std::string& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Outcome(WriteResult::CannotCreate, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Outcome(WriteResult::CannotCreate);
    }
    bool ok = WriteAll(fd, content.data(), content.size());
    ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    ok = ok && ::fsync(fd) == 0;
    const int error = ok ? 0 : LastError();
    ok = (::close(fd) == 0) && ok;
    return ok ? Outcome(WriteResult::Ok) : Outcome(WriteResult::Damaged, error ? error : LastError());
}

// While it lives, a reader that goes away raises no SIGPIPE (which would end
// the program) but lets write() fail with EPIPE. A SIGPIPE raised meanwhile
// is taken off the thread before the mask is put back.
class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const struct timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

FileWrite RefusalFor(mode_t mode)
{
    return Outcome(S_ISDIR(mode) ? WriteResult::IsADirectory : WriteResult::NotAFile);
}

bool IsStream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// A FIFO, a terminal or a device such as /dev/null takes the bytes as they
// come; there is nothing to replace and nothing to flush to a disk.
FileWrite WriteIntoStream(const std::string& path, std::string_view content)
{
    // O_NONBLOCK: a FIFO that nobody reads fails at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Outcome(WriteResult::CannotOpen, errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !IsStream(st.st_mode)) {
        ::close(fd);
        return Outcome(WriteResult::CannotOpen);  // replaced by something else since we looked
    }
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    {
        const SigpipeHeld held;
        ok = ok && WriteAll(fd, content.data(), content.size());
    }
    const int error = ok ? 0 : LastError();
    ok = (::close(fd) == 0) && ok;
    return ok ? Outcome(WriteResult::Ok) : Outcome(WriteResult::Failed, error ? error : LastError());
}

// Flushes the folder that holds `path`, so that a rename in it survives a
// power cut.
bool SyncFolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

// The old file's owner and group go to the temporary file before its mode
// (a change of owner clears the set-user-ID bits). Without the right to give
// the file back to its owner the write is refused: replacing it would make
// it ours.
FileWrite KeepOwnerAndMode(int fd, const struct stat& old, std::optional<unsigned> mode)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return Outcome(WriteResult::Failed, errno);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return Outcome(WriteResult::OwnerNotKept, errno);
    if (::fchmod(fd, mode ? static_cast<mode_t>(*mode) : old.st_mode & 07777) != 0)
        return Outcome(WriteResult::Failed, errno);
    return Outcome(WriteResult::Ok);
}

// May the user write the file? Asked as the kernel would judge an open for
// writing, with the effective IDs.
FileWrite CheckWritable(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return Outcome(WriteResult::Ok);
    return Outcome(WriteResult::NotWritable, errno);
}

// Flushes and closes the temporary file whose filling ended with `outcome`;
// a file that failed is removed.
FileWrite FlushAndClose(const TempFile& temp, FileWrite outcome)
{
    if (outcome.ok() && ::fsync(temp.fd) != 0)
        outcome = Outcome(WriteResult::SyncFailed, errno);
    if (::close(temp.fd) != 0 && outcome.ok())
        outcome = Outcome(WriteResult::Failed, errno);
    if (!outcome.ok())
        ::unlink(temp.path.c_str());
    return outcome;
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

// Writes a temporary file beside the regular file `path` (or where it is to
// be), flushes it, renames it over `path` and flushes the folder.
FileWrite ReplaceRegularFile(const std::string& path, std::string_view content, std::optional<unsigned> mode)
{
    struct stat target;
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return RefusalFor(target.st_mode);
    if (exists) {
        if (const FileWrite writable = CheckWritable(path); !writable.ok())
            return writable;
    }
    // 0600 until the content is in and the file has its owner and mode.
    TempFile temp = CreateFileBeside(path, exists || mode ? 0600 : 0666);
    if (temp.fd < 0) {
        // A folder the user may not write can still hold a file the user may.
        if (exists && (temp.error == EACCES || temp.error == EPERM))
            return WriteInPlace(path, content);
        return Outcome(WriteResult::CannotCreate, temp.error);
    }
    FileWrite outcome;
    errno = 0;
    if (!WriteAll(temp.fd, content.data(), content.size()))
        outcome = Outcome(WriteResult::Failed, LastError());
    else if (exists)
        outcome = KeepOwnerAndMode(temp.fd, target, mode);
    else if (mode && ::fchmod(temp.fd, static_cast<mode_t>(*mode)) != 0)
        outcome = Outcome(WriteResult::Failed, errno);
    if (outcome = FlushAndClose(temp, outcome); !outcome.ok())
        return outcome;
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.path.c_str());
        return Outcome(WriteResult::CannotReplace, error);
    }
    return SyncFolderOf(path) ? Outcome(WriteResult::Ok) : Outcome(WriteResult::NotDurable, errno);
}

}  // namespace

FileWrite WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> mode)
{
    // A FIFO or a device is written through whatever links lead to it:
    // /dev/stdout is a link into /proc that names no file.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (IsStream(st.st_mode))
            return WriteIntoStream(path, bytes);
        if (!S_ISREG(st.st_mode))
            return RefusalFor(st.st_mode);
    } else if (errno == ENAMETOOLONG || errno == ELOOP || errno == ENOTDIR || errno == EACCES) {
        return Outcome(WriteResult::CannotCreate, errno);
    }
    const auto target = FollowLinks(path);
    if (!target)
        return Outcome(WriteResult::CannotCreate, ELOOP);
    return ReplaceRegularFile(*target, bytes, mode);
}

FileWrite WriteNewFileDurably(const std::string& path, std::string_view bytes)
{
    const TempFile temp = CreateFileBeside(path, 0666);
    if (temp.fd < 0)
        return Outcome(WriteResult::CannotCreate, temp.error);
    errno = 0;
    const FileWrite written = WriteAll(temp.fd, bytes.data(), bytes.size()) ? Outcome(WriteResult::Ok)
                                                                             : Outcome(WriteResult::Failed, LastError());
    if (const FileWrite closed = FlushAndClose(temp, written); !closed.ok())
        return closed;
    if (!PutInPlaceUnlessTaken(temp.path, path)) {
        const int error = errno;
        ::unlink(temp.path.c_str());
        return Outcome(error == EEXIST ? WriteResult::NameTaken : WriteResult::CannotCreate, error);
    }
    return SyncFolderOf(path) ? Outcome(WriteResult::Ok) : Outcome(WriteResult::NotDurable, errno);
}

}  // namespace pelmora
