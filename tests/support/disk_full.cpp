// SPDX-License-Identifier: MIT
#include "support/disk_full.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>

#include "files/windows_file_calls.h"
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace pelmora::test {

#ifdef _WIN32

namespace {

// The budget is one for the process, shared by every file written through FullWrite, since a plain
// function pointer carries no object.
std::size_t bytesLeft = 0;

BOOL WINAPI FullWrite(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    *written = 0;
    if (bytesLeft == 0) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // With 10 bytes left, a write of 16 stores 10 and still succeeds as a short write; the next
    // call fails.
    const auto part = static_cast<DWORD>(std::min<std::size_t>(length, bytesLeft));
    const BOOL ok = ::WriteFile(file, data, part, written, overlapped);
    bytesLeft -= *written;
    return ok;
}

}  // namespace

struct DiskFullAfter::Saved {
    WindowsFileCalls calls;
};

DiskFullAfter::DiskFullAfter(std::size_t bytes) : saved_(new Saved{FileCallsInUse()})
{
    bytesLeft = bytes;
    FileCallsInUse().writeFile = &FullWrite;
}

DiskFullAfter::~DiskFullAfter() { FileCallsInUse() = saved_->calls; }

#else

struct DiskFullAfter::Saved {
    struct rlimit limit {};
    void (*handler)(int) = SIG_DFL;
};

DiskFullAfter::DiskFullAfter(std::size_t bytes) : saved_(new Saved)
{
    ::getrlimit(RLIMIT_FSIZE, &saved_->limit);
    // The default action of SIGXFSZ would end the test process at the first write past the limit.
    saved_->handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved_->limit;
    // Only the soft limit drops: an unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

DiskFullAfter::~DiskFullAfter()
{
    ::setrlimit(RLIMIT_FSIZE, &saved_->limit);
    // Comes after the limit is back, so no write meets the small limit with the signal active.
    std::signal(SIGXFSZ, saved_->handler);
}

#endif

}  // namespace pelmora::test
