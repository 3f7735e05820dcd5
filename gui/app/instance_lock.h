// SPDX-License-Identifier: MIT
// One copy per desktop: an advisory lock on a file named after the program
// in a folder only this user may write. The kernel drops it when the process
// ends, also when it dies.
#pragma once

#include <string>

namespace pelmora {

class InstanceLock {
public:
    // folder: empty for $XDG_RUNTIME_DIR, else /run/user/UID. The lock is
    // taken only in a folder that belongs to this user and that nobody else
    // may write: in any other, another user could hold the lock (and keep
    // the program from starting) or plant a file there. Without such a
    // folder the program runs unguarded and says so on stderr.
    explicit InstanceLock(const std::string& name, const std::string& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another lock object) holds it.
    bool Acquired() const { return acquired_; }
    // False when no private folder was found: no lock was taken.
    bool Guarded() const { return fd_ >= 0; }
    // The lock file; empty when there is no private folder.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool acquired_ = false;
};

// Whether `folder` is a directory owned by this user that no one else may
// write; "" when it is, else why not.
std::string WhyNotPrivate(const std::string& folder);

}  // namespace pelmora
