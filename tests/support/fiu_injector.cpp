// SPDX-License-Identifier: MIT
#include "support/fiu_injector.h"

#include <fiu-control.h>
#include <fiu.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace pelmora::test {

namespace {

// Turns libfiu's fault points into one armed failure: EnableAll() registers Decide() as the
// callback of each point, and Decide() then counts the calls and fails just the one that Arm()
// chose. Decide() is static, so it reaches its state through Instance(), and the mutex guards that
// state against calls from several threads. An errno travels to libfiu as the pointer value
// itself, so nothing has to be allocated or kept alive for it.
void* ErrorInfo(int error) { return reinterpret_cast<void*>(static_cast<intptr_t>(error)); }

}  // namespace

const std::map<std::string, int>& FiuInjector::PointErrors()
{
    // pwrite and fdatasync are SQLite's; the rest every file save makes.
    static const std::map<std::string, int> errors = {
        {"posix/io/oc/open", EIO},    {"posix/io/rw/write", ENOSPC},    {"posix/io/rw/pwrite", ENOSPC},
        {"posix/io/sync/fsync", EIO}, {"posix/io/sync/fdatasync", EIO}, {"posix/io/dir/rename", EIO},
    };
    return errors;
}

FiuInjector& FiuInjector::Instance()
{
    static FiuInjector injector;
    return injector;
}

void FiuInjector::Init() { fiu_init(0); }

bool FiuInjector::Active()
{
    // Without the preload library nobody asks libfiu, and the open succeeds.
    fiu_enable("posix/io/oc/open", 1, ErrorInfo(EIO), 0);
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // This takes the open point out of libfiu again, so Active() belongs before EnableAll(), whose
    // callback for that point would go too.
    fiu_disable("posix/io/oc/open");
    if (fd >= 0)
        ::close(fd);
    return fd < 0;
}

void FiuInjector::EnableAll()
{
    for (const auto& [point, error] : PointErrors())
        fiu_enable_external(point.c_str(), 1, nullptr, 0, &FiuInjector::Decide);
}

void FiuInjector::DisableAll()
{
    for (const auto& [point, error] : PointErrors())
        fiu_disable(point.c_str());
}

void FiuInjector::Arm(const std::string& point, int k)
{
    const std::lock_guard lock(mutex_);
    counts_.clear();
    trace_.clear();
    point_ = point;
    k_ = k;
    failed_ = false;
    armed_ = true;
}

void FiuInjector::Disarm()
{
    const std::lock_guard lock(mutex_);
    // Counts, trace and failed_ stay as they are, so a test can read them after disarming, until
    // the next Arm().
    armed_ = false;
}

std::map<std::string, int> FiuInjector::Counts()
{
    const std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<std::string> FiuInjector::Trace()
{
    const std::lock_guard lock(mutex_);
    return trace_;
}

bool FiuInjector::Failed()
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

int FiuInjector::Decide(const char* name, int*, void** failinfo, unsigned*)
{
    FiuInjector& self = Instance();
    const std::lock_guard lock(self.mutex_);
    if (!self.armed_)
        return 0;
    self.trace_.emplace_back(name);
    // Numbering starts at 1, so k_ = 0 never matches. Armed with "posix/io/rw/write" and 2, the
    // first write passes and the second fails.
    const int call = ++self.counts_[name];
    if (name != self.point_ || call != self.k_)
        return 0;
    self.failed_ = true;
    *failinfo = ErrorInfo(PointErrors().at(name));
    return 1;
}

}  // namespace pelmora::test
