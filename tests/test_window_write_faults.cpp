// SPDX-License-Identifier: MIT
// The window's own write path against injected faults: the page area's size
// cache. open, write, fsync and rename fail in turn at each of their calls,
// and each time the cache either reports it wrote the new size whole, or
// reports failure with the old file byte-identical and still readable. Runs
// with libfiu's POSIX preload library in LD_PRELOAD.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include "app/page_area_cache.h"
#include "support/fiu_injector.h"
#include "support/qt_write_faults.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kKey = "1.2.3.4 | 6.4.2 | fusion | de_DE | Allgemein | Sans/13px | Mono/12px";
const QSize kOldSize(812, 604);
const QSize kNewSize(1017, 733);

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

}  // namespace
