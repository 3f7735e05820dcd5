#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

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
