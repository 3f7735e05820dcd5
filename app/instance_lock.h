// One copy per desktop: an advisory lock on a file named after the program
// in the user's runtime folder. The kernel drops it when the process ends,
// also when it dies.
#pragma once

#include <string>

namespace pelmora {

class InstanceLock {
public:
    // folder: empty for $XDG_RUNTIME_DIR, or /tmp when that is unset.
    explicit InstanceLock(const std::string& name, const std::string& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another lock object) holds it.
    bool Acquired() const { return acquired_; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace pelmora
