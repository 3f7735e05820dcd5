// SPDX-License-Identifier: MIT
// The window's own write paths against injected faults: the page area's size
// cache and the state file of the last file loaded or saved. open, write,
// fsync and rename fail in turn at each of their calls, and each time the
// path either reports it wrote the new content whole, or reports failure
// with the old file byte-identical and still readable. Runs with libfiu's
// POSIX preload library in LD_PRELOAD.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include "app/last_file_state.h"
#include "app/page_area_cache.h"
#include "support/fiu_injector.h"
#include "support/qt_write_faults.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kKey = "1.2.3.4 | 6.4.2 | fusion | de_DE | Allgemein | Sans/13px | Mono/12px";
const QSize kOldSize(812, 604);
const QSize kNewSize(1017, 733);
const std::string kOldFile = "/home/user/images/old.bin";
const std::string kNewFile = "/home/user/images/new board.hex";

class WindowWriteFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FiuInjector::Init();
        active = FiuInjector::Active();
        FiuInjector::EnableAll();
    }
    static void TearDownTestSuite() { FiuInjector::DisableAll(); }

    void SetUp() override
    {
        if (!active)
            GTEST_SKIP() << "libfiu's POSIX preload library is not in LD_PRELOAD";
        ASSERT_TRUE(dir.isValid());
    }

    // The size a file with `content` holds for the key, read back the way
    // the window reads it.
    std::optional<QSize> ReadBack(const QByteArray& content) const
    {
        const QString scratch = dir.filePath("read-back");
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return std::nullopt;
        file.close();
        return PageAreaCache(scratch, kKey).read();
    }

    // The cache's write of the new size at any path.
    WritePath NewSizeWrite() const
    {
        return {"page-area cache",
                [](const QString& path) { return PageAreaCache(path, kKey).write(kNewSize); },
                [this](const QByteArray& content) { return ReadBack(content) == kNewSize; }};
    }

    // The file a state file with `content` names, read the way the window
    // reads it at start-up.
    std::string LastFileIn(const QByteArray& content) const
    {
        const QString scratch = dir.filePath("read-back");
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return {};
        file.close();
        return LastFileState(scratch.toStdString()).lastFile();
    }

    WritePath NewLastFileWrite() const
    {
        return {"last-file state",
                [](const QString& path) {
                    return NewContentInPlace(LastFileState(path.toStdString()).remember(kNewFile).result);
                },
                [this](const QByteArray& content) { return LastFileIn(content) == kNewFile; }};
    }

    static inline bool active = false;
    QTemporaryDir dir;
};

TEST_F(WindowWriteFaults, TheCacheKeepsTheOldContentOrWritesTheNewWhole)
{
    const FaultTally tally = CheckUnderFaults(NewSizeWrite(), dir.filePath("cache/page-area"));
    EXPECT_GT(tally.cases, 0);
}

// Over a cache the window wrote before, a failed write leaves that cache
// answering with its old size, and a write that says it worked answers with
// the new one.
TEST_F(WindowWriteFaults, AFailedWriteLeavesTheOldCacheReadable)
{
    const QString path = dir.filePath("cache/page-area");
    const PageAreaCache cache(path, kKey);
    ASSERT_TRUE(cache.write(kOldSize));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray old = written.readAll();
    written.close();
    ASSERT_EQ(cache.read(), kOldSize);

    int failures = 0;
    CheckUnderFaults(NewSizeWrite(), path, old, [&](bool reported) {
        EXPECT_EQ(cache.read(), reported ? kNewSize : kOldSize)
            << (reported ? "the write said it worked" : "the write said it failed");
        failures += reported ? 0 : 1;
    });
    EXPECT_GT(failures, 0) << "no fault made the write fail";
}

// The next run opens its dialogs beside the old file or the new one, never
// beside nothing because a write broke the state file.
TEST_F(WindowWriteFaults, TheLastFileStateNamesTheOldFileOrTheNew)
{
    const QString path = dir.filePath("state/pelmora/last-file");
    ASSERT_TRUE(LastFileState(path.toStdString()).remember(kOldFile).ok());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray old = written.readAll();
    written.close();

    int failures = 0;
    CheckUnderFaults(NewLastFileWrite(), path, old, [&](bool reported) {
        EXPECT_EQ(LastFileState(path.toStdString()).lastFile(), reported ? kNewFile : kOldFile)
            << (reported ? "the write said it worked" : "the write said it failed");
        failures += reported ? 0 : 1;
    });
    EXPECT_GT(failures, 0) << "no fault made the write fail";
}

}  // namespace
