// SPDX-License-Identifier: MIT
// One holder at a time: an advisory lock on a file named after what it
// guards (the program, a chip's node, a production record) in a folder only
// this user may write. The holder's process id is the file's content, so
// that the one refused can say who holds it. The kernel drops the lock when
// the process ends, also when it dies.
// On Windows the lock is a named mutex of the user's session instead (the
// program's is "Pelmora"): whoever creates it holds it, whoever finds it
// there is refused, and it goes when its holder's handle closes, also when
// the holder dies. A folder given only scopes the mutex's name. A mutex
// carries no process id: the one refused names "another process".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora {

class InstanceLock {
public:
    // Whether a lock that finds no private folder says so on stderr.
    enum class Unguarded { Warn, Silent };

    // folder: empty for $XDG_RUNTIME_DIR, else /run/user/UID. The lock is
    // taken only in a folder that belongs to this user and that nobody else
    // may write: in any other, another user could hold the lock (and keep
    // the program from starting) or plant a file there. Without such a
    // folder the program runs unguarded and, with Warn, says so on stderr.
    explicit InstanceLock(const std::string& name, const std::string& folder = {},
                          Unguarded unguarded = Unguarded::Warn);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process (or another lock object) holds it.
    bool Acquired() const { return acquired_; }
    // False when no private folder was found: no lock was taken.
    bool Guarded() const;
    // The lock file (on Windows the mutex's name); empty when there is no
    // private folder.
    const std::string& Path() const { return path_; }
    // Of a lock not acquired: the holder's process id, when it wrote one.
    std::optional<long> HolderPid() const { return holder_; }
    // "process 4242 (pelmora-cli)", or "another process" when the holder
    // has not written its id (yet).
    std::string HolderText() const;

private:
    std::string path_;
    int fd_ = -1;
#ifdef _WIN32
    void* mutex_ = nullptr;  // the mutex's handle while held
    bool guarded_ = false;   // a mutex could be created or was found
#endif
    bool acquired_ = false;
    std::optional<long> holder_;
};

// Whether `folder` is a directory owned by this user that no one else may
// write; "" when it is, else why not. On Windows by its owner and ACL (the
// system and the administrators count as this user).
std::string WhyNotPrivate(const std::string& folder);

// The folder a lock of InstanceLock(name, folder) lives in: `folder`, or the
// first private one of $XDG_RUNTIME_DIR and /run/user/UID; "" when there is
// none, and *refused (when given) then says why not, folder by folder.
std::string PrivateLockFolder(const std::string& folder = {}, std::string* refused = nullptr);

// `text` made fit for a file name: every character but letters, digits, '.',
// '_' and '-' becomes '_' ("/dev/hidraw3" gives "_dev_hidraw3").
std::string LockFileName(std::string_view text);

}  // namespace pelmora
