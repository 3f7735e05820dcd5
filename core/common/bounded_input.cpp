// SPDX-License-Identifier: MIT
#include "common/bounded_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "common/wide_text.h"
#endif

namespace pelmora {

namespace {

#ifdef _WIN32
using FileStatus = struct _stat64;
int StatPath(const std::string& path, FileStatus& st)
{
    const std::wstring wide = Widen(path);
    if (::_wstat64(wide.c_str(), &st) == 0)
        return 0;
    // The C library knows no device names (NUL, CON, COM1): ask what opens
    // there, without the right to read or write it.
    const int error = errno;
    const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(handle);
        CloseHandle(handle);
        if (type == FILE_TYPE_CHAR) {
            st = {};
            st.st_mode = S_IFCHR;
            return 0;
        }
    }
    errno = error;
    return -1;
}
int StatOpen(int fd, FileStatus& st) { return ::_fstat64(fd, &st); }
// Binary, so that no byte is translated and 0x1A does not end the read.
// Windows has neither O_NONBLOCK nor O_NOCTTY, and needs neither: a named
// pipe without a server fails to open at once instead of waiting, and
// opening a console or a device such as NUL gives no terminal to the
// process; the kind of what is open is judged after the open as on Linux.
int OpenForReading(const std::string& path)
{
    return ::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
bool EndNonBlocking(int) { return true; }
// stdin's bytes as they are, not its text.
void MakeBinary(int fd) { ::_setmode(fd, _O_BINARY); }
#else
using FileStatus = struct stat;
int StatPath(const std::string& path, FileStatus& st) { return ::stat(path.c_str(), &st); }
int StatOpen(int fd, FileStatus& st) { return ::fstat(fd, &st); }
// O_NONBLOCK only for the open, so that a FIFO without a writer does not
// hang it; the reads then wait for a writer's data as usual.
int OpenForReading(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}
bool EndNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
void MakeBinary(int) {}
#endif

BoundedInput Refused(std::string why)
{
    BoundedInput input;
    input.why = std::move(why);
    return input;
}

BoundedInput SystemError(int error) { return Refused(std::strerror(error)); }

std::string TooLarge(std::size_t cap) { return "is larger than " + std::to_string(cap) + " bytes"; }

// Reads to the end, or fails one byte past the cap: a device or a pipe that
// never ends is stopped there instead of filling the memory.
BoundedInput ReadToEnd(int fd, std::size_t cap)
{
    BoundedInput input;
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemError(errno);
        }
        if (input.bytes.size() + static_cast<std::size_t>(got) > cap)
            return Refused(TooLarge(cap));
        input.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    input.ok = true;
    return input;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string WhyNotReadable(unsigned mode)
{
    if (S_ISREG(mode) || S_ISFIFO(mode))
        return {};
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISCHR(mode))
        return "is a character device, not a file";
    if (S_ISBLK(mode))
        return "is a block device, not a file";
#ifdef S_ISSOCK
    if (S_ISSOCK(mode))
        return "is a socket, not a file";
#endif
    return "is not a regular file";
}

BoundedInput ReadBoundedFile(const std::string& path, std::size_t cap)
{
    // Refused by its kind before it is opened: opening some devices already
    // does something (a watchdog starts, a terminal becomes ours).
    FileStatus before {};
    if (StatPath(path, before) != 0)
        return SystemError(errno);
    if (std::string why = WhyNotReadable(before.st_mode); !why.empty())
        return Refused(std::move(why));
    if (S_ISREG(before.st_mode) && static_cast<std::uintmax_t>(before.st_size) > cap)
        return Refused(TooLarge(cap));

    const Descriptor file(OpenForReading(path));
    if (file.get() < 0)
        return SystemError(errno);
    FileStatus opened {};
    if (StatOpen(file.get(), opened) != 0)
        return SystemError(errno);
    // Swapped for something else between the two looks: judge what is open.
    if (std::string why = WhyNotReadable(opened.st_mode); !why.empty())
        return Refused(std::move(why));
    if (!EndNonBlocking(file.get()))
        return SystemError(errno);
    BoundedInput input = ReadToEnd(file.get(), cap);
    // Without a writer at the open, a FIFO ends at once: say so rather than
    // pass it on as an empty file.
    if (input.ok && input.bytes.empty() && S_ISFIFO(opened.st_mode))
        return Refused("is a FIFO that nothing was written into (start its writer first)");
    return input;
}

BoundedInput ReadBoundedDescriptor(int fd, std::size_t cap)
{
    if (::isatty(fd) == 1)
        return Refused("is a terminal");
    FileStatus st {};
    if (StatOpen(fd, st) != 0)
        return SystemError(errno);
    if (S_ISDIR(st.st_mode))
        return Refused("is a directory");
    MakeBinary(fd);
    return ReadToEnd(fd, cap);
}

}  // namespace pelmora
