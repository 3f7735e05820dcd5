// SPDX-License-Identifier: MIT
// A PostgreSQL server of the test's own: a data folder under the build tree
// (or /tmp when the server's user cannot reach the build tree), a Unix socket
// and no TCP port, started on first use and stopped, folder and all, when the
// test program ends. The server refuses to run as root, so under root it
// runs as the `postgres` user that Debian's package creates.
//
// Without the server's programs the tests that need it are skipped with the
// reason, unless PELMORA_REQUIRE_POSTGRES=1 (CI), where they fail.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmora::test {

class ThrowawayPostgres {
public:
    // The one server of this test program, started at the first call.
    static ThrowawayPostgres& Shared();

    bool Available() const { return reason_.empty(); }
    // Why the server is not there.
    const std::string& Reason() const { return reason_; }

    // A new, empty database; its URI, with `password` in the user part when
    // one is given (the server trusts local users, so any password works).
    std::string CreateDatabase(const std::string& name, const std::string& password = "");
    std::string Uri(const std::string& database, const std::string& password = "") const;
    // Runs one statement as the superuser; the error text, or empty.
    std::string Exec(const std::string& uri, const std::string& sql) const;
    // The first column of the first row, or "" (also on error).
    std::string Scalar(const std::string& uri, const std::string& sql) const;
    // Stops the server (ending every session, as a restart at a plant
    // does) and starts it again; true when it is back.
    bool Restart();
    // Stops the server until Resume(): the record is unreachable meanwhile.
    bool Pause();
    bool Resume();

    ~ThrowawayPostgres();

private:
    ThrowawayPostgres();
    bool Start();
    // Runs a server program as the server's user; its exit code.
    int RunAsServerUser(const std::string& program, const std::vector<std::string>& arguments) const;

    std::string reason_;
    std::string bin_;
    std::string folder_;     // holds data/, the log and, when short enough, the socket
    std::string socketDir_;
    std::string extraSocketDir_;  // a /tmp folder for the socket when folder_ is too deep
    int ownerPid_ = 0;
    bool running_ = false;
    bool asRoot_ = false;
    unsigned uid_ = 0, gid_ = 0;
};

bool PostgresRequired();

}  // namespace pelmora::test

// Skips the test (or fails it, when PostgreSQL is required) without a server.
#define PELMORA_NEED_POSTGRES()                                                                  \
    do {                                                                                         \
        auto& pelmoraServer_ = ::pelmora::test::ThrowawayPostgres::Shared();                     \
        if (!pelmoraServer_.Available()) {                                                       \
            if (::pelmora::test::PostgresRequired())                                             \
                FAIL() << "PostgreSQL is required (PELMORA_REQUIRE_POSTGRES=1) but "             \
                       << pelmoraServer_.Reason();                                               \
            GTEST_SKIP() << pelmoraServer_.Reason();                                             \
        }                                                                                        \
    } while (false)
