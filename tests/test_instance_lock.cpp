#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/instance_lock.h"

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

TEST(InstanceLock, TheRuntimeFolderHoldsTheLock)
{
    QTemporaryDir folder;
    qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
    InstanceLock lock("Pelmora");
    EXPECT_EQ(lock.Path(), folder.path().toStdString() + "/Pelmora.lock");
    EXPECT_TRUE(lock.Acquired());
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
