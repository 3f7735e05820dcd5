// SPDX-License-Identifier: MIT
#include "common/instance_lock.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "common/wide_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <vector>
#endif

namespace pelmora {

std::string LockFileName(std::string_view text)
{
    std::string name(text);
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-')
            c = '_';
    return name;
}

namespace {

void WarnUnguarded(const std::string& name, const std::string& why)
{
    std::fprintf(stderr, "%s: no private folder for the lock that keeps a second copy from starting: %s; "
                         "starting without it\n", name.c_str(), why.c_str());
}

}  // namespace

#ifdef _WIN32

namespace {

// The folder in a mutex's name: its FNV-1a hash, as a path may be longer
// than a mutex's name may be and holds backslashes, which a name may not.
std::string FolderTag(const std::string& folder)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : folder)
        hash = (hash ^ c) * 1099511628211ULL;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Where a name without a namespace goes: the user's session.
constexpr const char* kSessionNamespace = "Local";

// The rights that let someone change what a folder holds, or its access.
constexpr DWORD kFolderWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// This process's user; empty when the token cannot be read.
std::vector<unsigned char> CurrentUserSid()
{
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
    CloseHandle(token);
    if (!ok)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return {bytes, bytes + GetLengthSid(sid)};
}

// The user, and those who may do anything on the machine anyway.
bool Trusted(PSID sid, std::vector<unsigned char>& user)
{
    if (!user.empty() && EqualSid(sid, user.data()) != 0)
        return true;
    return IsWellKnownSid(sid, WinLocalSystemSid) != 0 || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0 ||
           IsWellKnownSid(sid, WinCreatorOwnerSid) != 0;
}

// Whether anyone but the trusted may change what the folder holds; an ACE
// that only passes on to what is made inside does not count here.
bool OthersMayWrite(const ACL* acl, std::vector<unsigned char>& user)
{
    if (acl == nullptr)
        return true;  // no DACL: everyone may do everything
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(const_cast<ACL*>(acl), i, &ace) == 0)
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & kFolderWriteRights) != 0 && !Trusted(&allowed->SidStart, user))
            return true;
    }
    return false;
}

}  // namespace

// The owner and the DACL take the place of the POSIX owner and mode bits.
std::string WhyNotPrivate(const std::string& folder)
{
    const std::wstring wide = Widen(folder);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "it does not exist";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return "it is not a directory";
    PSID owner = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "its owner and access cannot be read";
    std::vector<unsigned char> user = CurrentUserSid();
    std::string why;
    if (owner == nullptr || !Trusted(owner, user))
        why = "it belongs to another user";
    else if (OthersMayWrite(acl, user))
        why = "other users may write it";
    LocalFree(descriptor);
    return why;
}

// The folder only scopes the mutex's name, which lives in the session, not
// in the folder: it needs to be there, not to be private.
std::string PrivateLockFolder(const std::string& folder, std::string* refused)
{
    if (folder.empty())
        return kSessionNamespace;
    const DWORD attributes = GetFileAttributesW(Widen(folder).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return folder;
    if (refused != nullptr)
        *refused = folder + (attributes == INVALID_FILE_ATTRIBUTES ? " (it does not exist)" : " (it is not a directory)");
    return "";
}

InstanceLock::InstanceLock(const std::string& name, const std::string& folder, Unguarded unguarded)
{
    std::string refused;
    if (!PrivateLockFolder(folder, &refused).empty())
        path_ = folder.empty() ? name : name + "." + FolderTag(folder);
    HANDLE mutex = path_.empty() ? nullptr : CreateMutexW(nullptr, FALSE, Widen(path_).c_str());
    const DWORD error = GetLastError();
    if (mutex == nullptr) {
        // Another kind of object holds the name, or no folder to scope it.
        if (unguarded == Unguarded::Warn)
            WarnUnguarded(name, path_.empty() ? refused : "the mutex " + path_ + " cannot be created");
        path_.clear();
        acquired_ = true;
        return;
    }
    guarded_ = true;
    acquired_ = error != ERROR_ALREADY_EXISTS;
    if (acquired_) {
        mutex_ = mutex;
        return;
    }
    // The one refused lets go of the name at once: while its handle were
    // open, the mutex would outlive its holder and refuse the next start.
    CloseHandle(mutex);
}

InstanceLock::~InstanceLock()
{
    if (mutex_ != nullptr)
        CloseHandle(static_cast<HANDLE>(mutex_));
}

bool InstanceLock::Guarded() const { return guarded_; }

std::string InstanceLock::HolderText() const { return "another process"; }

#else

namespace {

std::vector<std::string> DefaultFolders()
{
    std::vector<std::string> folders;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folders.emplace_back(runtime);
    // Where the runtime folder is, when the session did not say.
    folders.push_back("/run/user/" + std::to_string(geteuid()));
    return folders;
}

// The holder writes its id right after it takes the lock; a file still
// empty (or a holder that died) gives nothing.
std::optional<long> ReadPid(int fd)
{
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0)
        return std::nullopt;
    return pid;
}

void WritePid(int fd)
{
    const std::string text = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0)
        [[maybe_unused]] const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
}

constexpr int kLockAttempts = 8;

// Whether the file open at `fd` is still the one at `path`.
bool StillAtItsName(int fd, const std::string& path)
{
    struct stat open {}, named {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

std::string WhyNotPrivate(const std::string& folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return "it does not exist";
    if (!S_ISDIR(st.st_mode))
        return "it is not a directory";
    if (st.st_uid != geteuid())
        return "it belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users may write it";
    return "";
}

std::string PrivateLockFolder(const std::string& folder, std::string* refused)
{
    std::string why;
    for (const std::string& dir : folder.empty() ? DefaultFolders() : std::vector<std::string>{folder}) {
        const std::string whyNot = WhyNotPrivate(dir);
        if (whyNot.empty())
            return dir;
        why += (why.empty() ? "" : ", ") + dir + " (" + whyNot + ")";
    }
    if (refused != nullptr)
        *refused = why;
    return "";
}

InstanceLock::InstanceLock(const std::string& name, const std::string& folder, Unguarded unguarded)
{
    std::string refused;
    if (const std::string dir = PrivateLockFolder(folder, &refused); !dir.empty())
        path_ = dir + "/" + name + ".lock";
    if (path_.empty()) {
        if (unguarded == Unguarded::Warn)
            WarnUnguarded(name, refused);
        acquired_ = true;
        return;
    }
    // A holder removes its file as it lets go; a lock taken on a file
    // removed meanwhile guards nothing, so it is taken again on the new one.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // O_NOFOLLOW: a link at this name must not make us create or lock a
        // file elsewhere.
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Without a lock file there is no way to tell; run rather than refuse.
        acquired_ = fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (fd_ < 0 || !acquired_ || StillAtItsName(fd_, path_))
            break;
        close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0 && acquired_)
        WritePid(fd_);
    else if (fd_ >= 0)
        holder_ = ReadPid(fd_);
}

InstanceLock::~InstanceLock()
{
    if (fd_ < 0)
        return;
    // Removed while still held, so that nobody takes the lock on a file that
    // is gone; the folder keeps no file for every chip ever burned.
    if (acquired_)
        unlink(path_.c_str());
    close(fd_);  // releases the lock
}

std::string InstanceLock::HolderText() const
{
    if (!holder_)
        return "another process";
    std::string command;
    std::getline(std::ifstream("/proc/" + std::to_string(*holder_) + "/comm"), command);
    return "process " + std::to_string(*holder_) + (command.empty() ? "" : " (" + command + ")");
}

bool InstanceLock::Guarded() const { return fd_ >= 0; }

#endif

}  // namespace pelmora
