// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#ifdef _WIN32
// On Windows the lock is the session's named mutex; another process is a
// copy of this program started with PELMORA_LOCK_CHILD set, which tries the
// lock before any test runs and ends with what it found.
#include <windows.h>
#include <aclapi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/instance_lock.h"
#include "common/wide_text.h"

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

constexpr int kChildAcquired = 10, kChildRefused = 11;

const bool childRan = [] {
    wchar_t name[64];
    if (GetEnvironmentVariableW(L"PELMORA_LOCK_CHILD", name, 64) == 0)
        return false;
    const InstanceLock lock(Narrow(name));
    std::_Exit(lock.Acquired() ? kChildAcquired : kChildRefused);
}();

// What a second process finds when it tries the lock `name`.
int ChildTries(const std::wstring& name)
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableW(L"PELMORA_LOCK_CHILD", name.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    const BOOL started =
        CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"PELMORA_LOCK_CHILD", nullptr);
    if (!started)
        return -1;
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

TEST(WindowsInstanceLock, TheNamedMutexHasOneHolder)
{
    {
        InstanceLock first("Pelmora");
        ASSERT_TRUE(first.Acquired());
        EXPECT_TRUE(first.Guarded());
        EXPECT_EQ(first.Path(), "Pelmora");
        // The mutex itself is there under its name.
        const HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Pelmora");
        EXPECT_NE(opened, nullptr);
        if (opened != nullptr)
            CloseHandle(opened);
        InstanceLock second("Pelmora");
        EXPECT_FALSE(second.Acquired());
        EXPECT_TRUE(second.Guarded());
        EXPECT_EQ(second.HolderText(), "another process");
        InstanceLock other("Other");
        EXPECT_TRUE(other.Acquired());
    }
    // Released with its holder; the one refused held nothing back.
    InstanceLock again("Pelmora");
    EXPECT_TRUE(again.Acquired());
}

TEST(WindowsInstanceLock, AFolderScopesTheLock)
{
    const fs::path base = fs::temp_directory_path() / "pelmora-lock-scope";
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    const std::string a = Narrow((base / "a").native()), b = Narrow((base / "b").native());
    InstanceLock inA("Chip", a);
    InstanceLock inB("Chip", b);
    InstanceLock session("Chip");
    EXPECT_TRUE(inA.Acquired());
    EXPECT_TRUE(inB.Acquired());
    EXPECT_TRUE(session.Acquired());
    InstanceLock againInA("Chip", a);
    EXPECT_FALSE(againInA.Acquired());
    // A folder that is not there guards nothing, and says so only when asked.
    ::testing::internal::CaptureStderr();
    InstanceLock missing("Chip", a + "\\none", InstanceLock::Unguarded::Silent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(missing.Acquired());
    EXPECT_FALSE(missing.Guarded());
    std::string why;
    EXPECT_EQ(PrivateLockFolder(a + "\\none", &why), "");
    EXPECT_NE(why.find("it does not exist"), std::string::npos) << why;
    EXPECT_FALSE(PrivateLockFolder().empty());
    fs::remove_all(base);
}

// Gives `who` (a well-known SID) the right to add files to `folder`, or,
// with no one, takes the folder's DACL away (everyone may do anything).
bool LetWrite(const std::wstring& folder, std::optional<WELL_KNOWN_SID_TYPE> who)
{
    if (!who)
        return SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    CreateWellKnownSid(*who, nullptr, sid, &size);
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_ADD_FILE;
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL changed = nullptr;
    const bool ok = SetEntriesInAclW(1, &access, old, &changed) == ERROR_SUCCESS &&
                    SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, changed,
                                          nullptr) == ERROR_SUCCESS;
    LocalFree(changed);
    LocalFree(descriptor);
    return ok;
}

// A folder for backups must be the user's and written by no one else: the
// owner and the ACL say so on Windows.
TEST(WindowsPrivateFolder, TheOwnerAndTheAclDecide)
{
    const fs::path base = fs::temp_directory_path() / "pelmora-private-folders";
    fs::remove_all(base);
    struct Case {
        const char* name;
        std::optional<WELL_KNOWN_SID_TYPE> writer;  // given the right to add files
        bool changeAcl;
        const char* why;
    };
    for (const Case& c : {Case{"own", std::nullopt, false, ""},
                          Case{"administrators", WinBuiltinAdministratorsSid, true, ""},
                          Case{"everyone", WinWorldSid, true, "other users may write it"},
                          Case{"no-dacl", std::nullopt, true, "other users may write it"}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = base / c.name;
        fs::create_directories(folder);
        if (c.changeAcl) {
            ASSERT_TRUE(LetWrite(folder.native(), c.writer));
        }
        EXPECT_EQ(WhyNotPrivate(Narrow(folder.native())), c.why);
    }
    std::ofstream(base / "file") << "x";
    EXPECT_EQ(WhyNotPrivate(Narrow((base / "file").native())), "it is not a directory");
    EXPECT_EQ(WhyNotPrivate(Narrow((base / "none").native())), "it does not exist");
    fs::remove_all(base);
}

// Another group of users given the right: wine keeps no such ACE (it maps
// a folder's ACL onto its Unix mode), so this runs on Windows only.
TEST(WindowsPrivateFolder, AFolderTheUsersMayWriteIsNotPrivate)
{
    const fs::path folder = fs::temp_directory_path() / "pelmora-users-may-write";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_TRUE(LetWrite(folder.native(), WinBuiltinUsersSid));
    EXPECT_EQ(WhyNotPrivate(Narrow(folder.native())), "other users may write it");
    fs::remove_all(folder);
}

TEST(WindowsInstanceLock, AnotherProcessIsRefusedWhileItIsHeld)
{
    EXPECT_FALSE(childRan);
    {
        const InstanceLock held("PelmoraChildTest");
        ASSERT_TRUE(held.Acquired());
        EXPECT_EQ(ChildTries(L"PelmoraChildTest"), kChildRefused);
    }
    EXPECT_EQ(ChildTries(L"PelmoraChildTest"), kChildAcquired);
}

}  // namespace

#else

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "common/instance_lock.h"

using namespace pelmora;

namespace {

TEST(InstanceLock, OnlyOneHolderAtATime)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    {
        InstanceLock first("Pelmora", dir);
        EXPECT_TRUE(first.Acquired());
        InstanceLock second("Pelmora", dir);
        EXPECT_FALSE(second.Acquired());
        InstanceLock other("Other", dir);
        EXPECT_TRUE(other.Acquired());
    }
    InstanceLock again("Pelmora", dir);  // released with its holder
    EXPECT_TRUE(again.Acquired());
}

// The one refused learns who holds the lock: the holder's id is the file's
// content, written once it holds it.
TEST(InstanceLock, TheOneRefusedNamesTheHoldersProcess)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string name = "pelmora-chip" + LockFileName("/dev/hidraw3");
    EXPECT_EQ(name, "pelmora-chip_dev_hidraw3");
    InstanceLock holder(name, dir, InstanceLock::Unguarded::Silent);
    ASSERT_TRUE(holder.Acquired());
    EXPECT_FALSE(holder.HolderPid());
    std::string content;
    std::getline(std::ifstream(holder.Path()), content);
    EXPECT_EQ(content, std::to_string(getpid()));

    InstanceLock refused(name, dir, InstanceLock::Unguarded::Silent);
    ASSERT_FALSE(refused.Acquired());
    EXPECT_EQ(refused.HolderPid(), getpid());
    std::string command;
    std::getline(std::ifstream("/proc/self/comm"), command);
    EXPECT_EQ(refused.HolderText(), "process " + std::to_string(getpid()) + " (" + command + ")");

    // A holder that has not written its id yet (or a file left by a
    // program of old) is "another process", never a made-up number.
    const int fd = ::open((folder.path().toStdString() + "/Quiet.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    InstanceLock late("Quiet", dir, InstanceLock::Unguarded::Silent);
    EXPECT_FALSE(late.Acquired());
    EXPECT_FALSE(late.HolderPid());
    EXPECT_EQ(late.HolderText(), "another process");
    ::close(fd);
}

// A holder removes its file as it lets go (a folder of chip locks keeps
// no file per chip ever burned); the next one makes it again.
TEST(InstanceLock, TheFileGoesWithItsHolder)
{
    namespace fs = std::filesystem;
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    std::string path;
    {
        InstanceLock lock("Chip", dir, InstanceLock::Unguarded::Silent);
        ASSERT_TRUE(lock.Acquired());
        path = lock.Path();
        EXPECT_TRUE(fs::exists(path));
        InstanceLock refused("Chip", dir, InstanceLock::Unguarded::Silent);
        EXPECT_FALSE(refused.Acquired());
        EXPECT_TRUE(fs::exists(path));  // one refused removes nothing
    }
    EXPECT_FALSE(fs::exists(path));
    InstanceLock next("Chip", dir, InstanceLock::Unguarded::Silent);
    EXPECT_TRUE(next.Acquired());
    InstanceLock second("Chip", dir, InstanceLock::Unguarded::Silent);
    EXPECT_FALSE(second.Acquired());
}

// Silent: a lock for each chip says nothing when it cannot guard.
TEST(InstanceLock, ASilentLockWithoutAPrivateFolderSaysNothing)
{
    QTemporaryDir folder;
    ::testing::internal::CaptureStderr();
    InstanceLock lock("Pelmora", folder.path().toStdString() + "/none", InstanceLock::Unguarded::Silent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(lock.Acquired());
    EXPECT_FALSE(lock.Guarded());
}

TEST(InstanceLock, TheRuntimeFolderHoldsTheLock)
{
    QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    InstanceLock lock("Pelmora");
    EXPECT_EQ(lock.Path(), folder.path().toStdString() + "/Pelmora.lock");
    EXPECT_TRUE(lock.Acquired());
}

struct FolderCase {
    const char* name;
    // Makes the folder under `base` (a fresh folder of this user's).
    std::function<std::string(const std::string& base)> build;
    bool isPrivate;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class LockFolder : public ::testing::TestWithParam<FolderCase> {};

// The lock is taken only in a folder of this user's that nobody else may
// write. Anywhere else another user could hold it first and keep the
// program from ever starting: there the program runs unguarded, leaves no
// file behind and says why on stderr.
TEST_P(LockFolder, OnlyAPrivateFolderHoldsTheLock)
{
    namespace fs = std::filesystem;
    QTemporaryDir base;
    const std::string dir = GetParam().build(base.path().toStdString());
    ::testing::internal::CaptureStderr();
    InstanceLock lock("Pelmora", dir);
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lock.Acquired());
    if (GetParam().isPrivate) {
        EXPECT_TRUE(lock.Guarded());
        EXPECT_EQ(lock.Path(), dir + "/Pelmora.lock");
        EXPECT_EQ(warning, "");
        InstanceLock second("Pelmora", dir);
        EXPECT_FALSE(second.Acquired());
    } else {
        EXPECT_FALSE(lock.Guarded());
        EXPECT_EQ(lock.Path(), "");
        EXPECT_FALSE(fs::exists(fs::path(dir) / "Pelmora.lock"));
        EXPECT_NE(warning.find(dir), std::string::npos) << warning;
        EXPECT_NE(warning.find("starting without it"), std::string::npos) << warning;
        InstanceLock second("Pelmora", dir);
        EXPECT_TRUE(second.Acquired());  // unguarded: a second copy starts too
    }
}

std::string MadeWithMode(const std::string& base, mode_t mode)
{
    const std::string dir = base + "/locks";
    ::mkdir(dir.c_str(), 0700);
    ::chmod(dir.c_str(), mode);
    return dir;
}

INSTANTIATE_TEST_SUITE_P(Folders, LockFolder, ::testing::Values(
    FolderCase{"OwnAndPrivate", [](const std::string& b) { return MadeWithMode(b, 0700); }, true},
    FolderCase{"OwnAndReadableByOthers", [](const std::string& b) { return MadeWithMode(b, 0755); }, true},
    FolderCase{"WritableByTheGroup", [](const std::string& b) { return MadeWithMode(b, 0770); }, false},
    FolderCase{"SharedLikeTmp", [](const std::string& b) { return MadeWithMode(b, 01777); }, false},
    FolderCase{"AnotherUsers", [](const std::string& b) {
        if (::geteuid() != 0)
            return std::string("/");  // root's
        const std::string dir = MadeWithMode(b, 0700);
        ::chown(dir.c_str(), 65534, 65534);
        return dir;
    }, false},
    FolderCase{"Missing", [](const std::string& b) { return b + "/none"; }, false},
    FolderCase{"AFile", [](const std::string& b) { std::ofstream(b + "/file") << "x"; return b + "/file"; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A runtime folder that others may write (a session that set it to /tmp),
// or none at all, never puts the lock into a shared folder.
TEST(InstanceLock, NeverFallsBackToASharedFolder)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    for (const char* runtime : {"/tmp", ""}) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        ::testing::internal::CaptureStderr();
        InstanceLock lock("Pelmora");
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(lock.Acquired());
        EXPECT_EQ(lock.Path().rfind("/tmp", 0), std::string::npos) << lock.Path();
        if (lock.Guarded()) {
            EXPECT_EQ(WhyNotPrivate(lock.Path().substr(0, lock.Path().rfind('/'))), "");
        }
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

// In a shared folder anyone may plant a link at the lock's name; the lock
// must neither create nor lock the file the link points to.
TEST(InstanceLock, DoesNotFollowALinkAtItsName)
{
    namespace fs = std::filesystem;
    QTemporaryDir folder;
    const fs::path dir = folder.path().toStdString();
    fs::create_symlink(dir / "elsewhere", dir / "Pelmora.lock");
    {
        InstanceLock lock("Pelmora", dir.string());
        // Without a lock file of its own the program runs rather than refuses.
        EXPECT_TRUE(lock.Acquired());
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "Pelmora.lock")));

    // Nor does it lock a file that exists behind such a link.
    std::ofstream(dir / "held") << "x";
    fs::create_symlink(dir / "held", dir / "Other.lock");
    InstanceLock other("Other", dir.string());
    EXPECT_TRUE(other.Acquired());
    const int fd = ::open((dir / "held").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // free: the link was not followed
    ::close(fd);
}

// A second start while one runs ends at once, silently, with 0.
TEST(InstanceLock, ASecondCopyOfTheProgramEndsSilently)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    InstanceLock running("Pelmora", folder.path().toStdString());
    ASSERT_TRUE(running.Acquired());

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", folder.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(PELMORA_EXECUTABLE, {});
    // A copy that opened its window would still run after this long.
    const bool ended = second.waitForFinished(60000);
    if (!ended)
        second.kill();
    ASSERT_TRUE(ended);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(second.readAllStandardError().isEmpty());
}

}  // namespace

#endif
