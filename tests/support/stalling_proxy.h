// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <string>
#include <thread>

namespace pelmora::test {

// Forwards TCP connections on 127.0.0.1 to the server's Unix socket; while
// frozen it moves no byte either way, as a network that stalls. A
// connection made while the server is away is closed at once.
class StallingProxy {
public:
    // If a step fails, the constructor returns with Port() still 0 and no acceptor thread; the
    // destructor copes with both.
    explicit StallingProxy(std::string socketPath) : socketPath_(std::move(socketPath))
    {
        // Close-on-exec throughout: a server started meanwhile (Resume) must
        // not keep a copy of a connection open after its burner is gone.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one; getsockname then reads it back for
        // Port().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~StallingProxy()
    {
        // The order matters: the flag ends the loops, joining the acceptor ensures that no
        // forwarder is added any more, and only then can the list be walked without a lock.
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& t : forwarders_)
            t.join();
        if (listener_ >= 0)
            close(listener_);
    }
    int Port() const { return port_; }
    void Freeze(bool frozen) { frozen_ = frozen; }

private:
    void Accept()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit brings the loop back to stop_ even when nobody connects.
            if (poll(&p, 1, 50) != 1)
                continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ConnectUpstream();
            if (server < 0) {
                close(client);
                continue;
            }
            forwarders_.emplace_back([this, client, server] { Forward(client, server); });
        }
    }
    int ConnectUpstream() const
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The copy stops one byte short of the zeroed array, so the path always ends in a null
        // byte.
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    void Forward(int client, int server)
    {
        char buffer[16384];
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        bool open = true;
        while (open && !stop_) {
            // While frozen, neither socket is read, so bytes wait in the kernel's buffers and a
            // closed end goes unnoticed until the thaw. The loop still checks stop_, so a frozen
            // connection does not hold up the destructor.
            if (frozen_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (poll(p, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2 && open; ++i) {
                // poll also reports hang-ups and errors that were not asked for; the read below
                // then returns 0 or -1 and ends the loop.
                if (!p[i].revents)
                    continue;
                const ssize_t got = read(p[i].fd, buffer, sizeof buffer);
                // p[1 - i] is the opposite end. Once either end closes or fails, both are closed,
                // so there are no half-open connections.
                open = got > 0 && WriteAll(p[1 - i].fd, buffer, static_cast<std::size_t>(got));
            }
        }
        close(client);
        close(server);
    }
    static bool WriteAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished
            // peer into an error return, where SIGPIPE would kill the test program.
            const ssize_t put = send(fd, data, size, MSG_NOSIGNAL);
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }

    std::string socketPath_;
    int listener_ = -1;
    int port_ = 0;
    // Both flags are set from the test's thread and read by the proxy's threads, hence the
    // atomics.
    std::atomic<bool> stop_{false};
    std::atomic<bool> frozen_{false};
    std::thread acceptor_;
    std::list<std::thread> forwarders_;  // the acceptor's alone until the destructor joins them
};

}  // namespace pelmora::test
