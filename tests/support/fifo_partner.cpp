// SPDX-License-Identifier: MIT
#include "support/fifo_partner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pelmora::test {

bool WriteAllTo(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Helper::~Helper()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

void FeedFifo(Helper& helper, const std::string& fifo, const std::string& bytes)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    std::fflush(nullptr);  // else the child's exit could print the test's output twice
    helper.pid = ::fork();
    if (helper.pid == 0) {
        // Our own reader end lets the write end open without waiting and
        // keeps the bytes in the FIFO until the real reader comes.
        const int keep = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        WriteAllTo(fd, bytes);
        WriteAllTo(ready[1], "r");
        for (int pending = 1; ::ioctl(keep, FIONREAD, &pending) == 0 && pending > 0;)
            ::usleep(10000);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

void DrainFifo(Helper& helper, const std::string& fifo, const std::string& into)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    std::fflush(nullptr);
    helper.pid = ::fork();
    if (helper.pid == 0) {
        // Open before this returns, so that a writer that does not wait for
        // a reader finds one. Until a writer came, an empty read is no end.
        const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int out = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        WriteAllTo(ready[1], "r");
        bool got = false;
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n > 0) {
                got = true;
                WriteAllTo(out, std::string(chunk, static_cast<std::size_t>(n)));
            } else if ((n == 0 && got) || (n < 0 && errno != EAGAIN)) {
                break;
            } else {
                ::usleep(2000);
            }
        }
        ::close(out);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
}

}  // namespace pelmora::test
