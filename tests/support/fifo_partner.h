// SPDX-License-Identifier: MIT
// The other end of a FIFO for tests of paths: a helper process that writes
// bytes into it or reads what is written. Forked, so that a reader or writer
// that blocks in the code under test is served all the same.
#pragma once

#include <sys/types.h>

#include <string>

namespace pelmora::test {

// Writes all of `bytes` to `fd`; false when a write fails.
bool WriteAllTo(int fd, const std::string& bytes);

// A helper process; killed when the test is done with it.
struct Helper {
    pid_t pid = -1;
    ~Helper();
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
};

// A process that holds the FIFO open for writing with `bytes` in it before
// this returns, and closes it once a reader took them all.
void FeedFifo(Helper& helper, const std::string& fifo, const std::string& bytes);

// A process that holds the FIFO open for reading before this returns and
// copies what a writer puts into it to `into`, until that writer closes it.
void DrainFifo(Helper& helper, const std::string& fifo, const std::string& into);

}  // namespace pelmora::test
