// SPDX-License-Identifier: MIT
// The signals are blocked in this thread, and so in every chip's thread
// (which inherits the mask), and taken from a signalfd by a thread of
// their own.
#include "cli/stop_on_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "production/chip_watcher.h"

namespace pelmora::cli {

struct StopOnSignals::State {
    Action first, second;
    sigset_t signals{}, old{};
    int fd = -1;
    production::StopSignal quit;
    std::thread thread;

    void Run()
    {
        int received = 0;
        while (true) {
            pollfd fds[2] = {{quit.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
            // Bounded, so that a quit whose wake-up write was lost is still seen.
            if (poll(fds, 2, 250) < 0)
                continue;  // EINTR; nothing else can fail here
            if (quit.Requested())
                return;
            signalfd_siginfo info{};
            if ((fds[1].revents & POLLIN) == 0 || read(fd, &info, sizeof info) != sizeof info)
                continue;
            (++received == 1 ? first : second)(static_cast<int>(info.ssi_signo));
        }
    }
};

StopOnSignals::StopOnSignals(Action first, Action second) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.first = std::move(first);
    s.second = std::move(second);
    sigemptyset(&s.signals);
    sigaddset(&s.signals, SIGINT);
    sigaddset(&s.signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s.signals, &s.old);
    s.fd = signalfd(-1, &s.signals, SFD_CLOEXEC);
    // Without a signalfd the signals keep their default: Ctrl+C ends the
    // program, as it would without this class.
    if (s.fd < 0) {
        pthread_sigmask(SIG_SETMASK, &s.old, nullptr);
        return;
    }
    try {
        s.thread = std::thread([&s] { s.Run(); });
    } catch (const std::system_error&) {
        close(s.fd);
        s.fd = -1;
        pthread_sigmask(SIG_SETMASK, &s.old, nullptr);
    }
}

StopOnSignals::~StopOnSignals()
{
    State& s = *state_;
    if (s.thread.joinable()) {
        s.quit.Request();
        s.thread.join();
    }
    if (s.fd >= 0) {
        signalfd_siginfo info{};
        for (pollfd p{s.fd, POLLIN, 0}; poll(&p, 1, 0) > 0 && read(s.fd, &info, sizeof info) == sizeof info;)
            ;
        close(s.fd);
        pthread_sigmask(SIG_SETMASK, &s.old, nullptr);
    }
}

}  // namespace pelmora::cli
