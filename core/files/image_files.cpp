// SPDX-License-Identifier: MIT
#include "files/image_files.h"

#include "hexfield/hex_text.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace pelmora {

namespace {

constexpr const char* kTooLong = "File length is greater than %d bytes, read only the first %d bytes!";
constexpr const char* kTooShort = "File length is only %d bytes, the remaining %d bytes used to add 0xff";

std::optional<std::vector<char>> ReadWholeFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO that has no writer must not wait for one; the
    // check below then turns it away with every other file that is not regular.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxImageFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<char> bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        // A file that grows past the cap while it is read fails as well.
        if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > kMaxImageFileBytes) {
            ::close(fd);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

// Both readers read no further than the buffer, whatever size they are given.
unsigned ClampToBuffer(unsigned size) { return std::min<unsigned>(size, kImageBytes); }

int HexValue(char c) { return HexDigitValue(static_cast<unsigned char>(c)); }

bool IsSpacing(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

bool WriteAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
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
    static constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kNameChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".";
        for (int i = 0; i < 6; ++i)
            name += kNameChars[pick(random)];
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
WriteResult WriteInPlace(const std::string& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return WriteResult::CannotCreate;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WriteResult::CannotCreate;
    }
    bool ok = WriteAll(fd, content.data(), content.size());
    ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    return ok ? WriteResult::Ok : WriteResult::Damaged;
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

WriteResult RefusalFor(mode_t mode)
{
    return S_ISDIR(mode) ? WriteResult::IsADirectory : WriteResult::NotAFile;
}

bool IsStream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

// A FIFO, a terminal or a device such as /dev/null takes the bytes as they
// come; there is nothing to replace and nothing to flush to a disk.
WriteResult WriteIntoStream(const std::string& path, std::string_view content)
{
    // O_NONBLOCK: a FIFO that nobody reads fails at once instead of waiting.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return WriteResult::CannotOpen;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !IsStream(st.st_mode)) {
        ::close(fd);
        return WriteResult::CannotOpen;  // replaced by something else since we looked
    }
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    {
        const SigpipeHeld held;
        ok = ok && WriteAll(fd, content.data(), content.size());
    }
    ok = (::close(fd) == 0) && ok;
    return ok ? WriteResult::Ok : WriteResult::Failed;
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

// Writes a temporary file beside the regular file `path` (or where it is to
// be), flushes it, renames it over `path` and flushes the folder.
WriteResult ReplaceRegularFile(const std::string& path, std::string_view content)
{
    struct stat target;
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode))
        return RefusalFor(target.st_mode);
    // A new file gets the mode of any newly created file; a replaced file
    // keeps its own, set once the content is in (0600 until then).
    TempFile temp = CreateFileBeside(path, exists ? 0600 : 0666);
    if (temp.fd < 0) {
        // A folder the user may not write can still hold a file the user may.
        if (exists && (temp.error == EACCES || temp.error == EPERM))
            return WriteInPlace(path, content);
        return WriteResult::CannotCreate;
    }
    bool written = WriteAll(temp.fd, content.data(), content.size());
    if (exists)
        written = written && ::fchmod(temp.fd, target.st_mode & 07777) == 0;
    const bool synced = written && ::fsync(temp.fd) == 0;
    const bool closed = ::close(temp.fd) == 0;
    if (!written || !synced || !closed) {
        ::unlink(temp.path.c_str());
        return written && closed ? WriteResult::SyncFailed : WriteResult::Failed;
    }
    if (::rename(temp.path.c_str(), path.c_str()) != 0) {
        ::unlink(temp.path.c_str());
        return WriteResult::CannotReplace;
    }
    return SyncFolderOf(path) ? WriteResult::Ok : WriteResult::NotDurable;
}

WriteResult SaveTo(const std::string& requested, std::string_view content)
{
    // A FIFO or a device is written through whatever links lead to it:
    // /dev/stdout is a link into /proc that names no file.
    struct stat st;
    if (::stat(requested.c_str(), &st) == 0) {
        if (IsStream(st.st_mode))
            return WriteIntoStream(requested, content);
        if (!S_ISREG(st.st_mode))
            return RefusalFor(st.st_mode);
    }
    const auto path = FollowLinks(requested);
    if (!path)
        return WriteResult::CannotCreate;
    return ReplaceRegularFile(*path, content);
}

}  // namespace

int ReadBinFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return 1;
    size = ClampToBuffer(size);
    const auto length = static_cast<unsigned long long>(bytes->size());
    buffer.fill(0xFF);
    if (length > size)
        services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
    else if (length < size)
        services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(length), static_cast<int>(size - length)));
    const auto count = static_cast<std::size_t>(std::min<unsigned long long>(length, size));
    std::copy_n(bytes->begin(), count, buffer.begin());
    return 0;
}

int ParseHexImage(std::string_view text, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    buffer.fill(0xFF);
    size = ClampToBuffer(size);
    unsigned stored = 0;
    int pending = -1;
    std::size_t i = 0;
    for (; i < text.size() && stored < size; ++i) {
        const char c = text[i];
        if (IsSpacing(c))
            continue;
        const int value = HexValue(c);
        if (value < 0)
            return 1;
        if (pending < 0) {
            pending = value;
        } else {
            buffer[stored++] = static_cast<std::uint8_t>(pending * 16 + value);
            pending = -1;
        }
    }
    if (stored == size) {
        // Only whether more digits follow matters; the rest is not checked.
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                        [](char c) { return HexValue(c) >= 0; }))
            services.MessageBox(nullptr, Format(kTooLong, static_cast<int>(size), static_cast<int>(size)));
        return 0;
    }
    if (pending >= 0)
        return 1;
    services.MessageBox(nullptr, Format(kTooShort, static_cast<int>(stored), static_cast<int>(size - stored)));
    return 0;
}

int ReadHexFile(const std::string& path, RomImageBytes& buffer, unsigned size, UserServices& services)
{
    const auto bytes = ReadWholeFile(path);
    if (!bytes)
        return 1;
    return ParseHexImage(std::string_view(bytes->data(), bytes->size()), buffer, size, services);
}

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
    }
    return "unknown failure";
}

std::string FormatHexImage(const std::uint8_t* data, unsigned size)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(4u * size);
    for (unsigned i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 0x0F];
        text += "\r\n";
    }
    return text;
}

WriteResult WriteBinFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return SaveTo(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

WriteResult WriteHexFile(const std::string& path, const std::uint8_t* data, unsigned size)
{
    return SaveTo(path, FormatHexImage(data, size));
}

}  // namespace pelmora

namespace pelmora {

std::optional<HexTextFault> FindHexTextFault(std::string_view text)
{
    std::size_t line = 1, lineStart = 0, digits = 0;
    HexTextFault lastDigit;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (IsSpacing(c))
            continue;
        const HexTextFault here{line, i - lineStart + 1, c, false};
        if (HexValue(c) < 0)
            return here;
        ++digits;
        lastDigit = here;
    }
    if (digits % 2 == 0)
        return std::nullopt;
    lastDigit.unpaired = true;
    return lastDigit;
}

bool LooksLikeIntelHex(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == ':';
}

}  // namespace pelmora
