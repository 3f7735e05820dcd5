#include "app/instance_lock.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelmora {

namespace {

std::string DefaultFolder(std::string* suffix)
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return runtime;
    // /tmp is shared by all users: one lock per user.
    *suffix = "-" + std::to_string(getuid());
    return "/tmp";
}

}  // namespace

InstanceLock::InstanceLock(const std::string& name, const std::string& folder)
{
    std::string suffix;
    const std::string dir = folder.empty() ? DefaultFolder(&suffix) : folder;
    path_ = dir + "/" + name + suffix + ".lock";
    // O_NOFOLLOW: a link planted at this name in a shared folder must not
    // make us create or lock a file elsewhere.
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without a lock file there is no way to tell; run rather than refuse.
    acquired_ = fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        close(fd_);  // releases the lock
}

}  // namespace pelmora
