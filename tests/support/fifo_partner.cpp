// SPDX-License-Identifier: MIT
#include "support/fifo_partner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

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
    std::fflush(nullptr);
    helper.pid = ::fork();
    if (helper.pid == 0) {
        const int in = ::open(fifo.c_str(), O_RDONLY);
        const int out = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char chunk[4096];
        for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;)
            WriteAllTo(out, std::string(chunk, static_cast<std::size_t>(n)));
        ::close(out);
        ::_exit(0);
    }
}

}  // namespace pelmora::test
