// SPDX-License-Identifier: MIT
// The station's own write paths against injected faults: the CSV export,
// the chart's PNG and the set-up in station.ini. open, write, fsync and
// rename fail in turn at each of their calls, and each time the path either
// reports success with the new content whole, or reports failure with the
// old content byte-identical. Runs with libfiu's POSIX preload library in
// LD_PRELOAD.
#include <fiu-control.h>
#include <fiu.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "production/record_export.h"
#include "station/burn_chart.h"
#include "station/record_tab.h"
#include "station/station_setup.h"

using namespace pelmora;
using namespace pelmora::station;

namespace {

const std::map<std::string, int> kPointErrors = {
    {"posix/io/oc/open", EIO}, {"posix/io/rw/write", ENOSPC}, {"posix/io/sync/fsync", EIO},
    {"posix/io/sync/fdatasync", EIO}, {"posix/io/dir/rename", EIO},
};

// Fails exactly the k-th call at one point while armed, and counts calls.
struct Injector {
    std::mutex mutex;
    std::map<std::string, int> counts;
    std::string point;
    int k = 0;
    bool armed = false;
    bool failed = false;

    static Injector& Instance()
    {
        static Injector injector;
        return injector;
    }
    void Arm(const std::string& at, int call)
    {
        const std::lock_guard lock(mutex);
        counts.clear();
        point = at;
        k = call;
        failed = false;
        armed = true;
    }
    void Disarm()
    {
        const std::lock_guard lock(mutex);
        armed = false;
    }
    static int Decide(const char* name, int*, void** failinfo, unsigned*)
    {
        Injector& self = Instance();
        const std::lock_guard lock(self.mutex);
        if (!self.armed)
            return 0;
        const int call = ++self.counts[name];
        if (name != self.point || call != self.k)
            return 0;
        self.failed = true;
        *failinfo = reinterpret_cast<void*>(static_cast<intptr_t>(kPointErrors.at(name)));
        return 1;
    }
    static bool Active()
    {
        fiu_enable("posix/io/oc/open", 1, reinterpret_cast<void*>(static_cast<intptr_t>(EIO)), 0);
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        fiu_disable("posix/io/oc/open");
        if (fd >= 0)
            ::close(fd);
        return fd < 0;
    }
};

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

struct WritePath {
    const char* name;
    // Writes the new content at `path`; whether it says it did.
    std::function<bool(const QString& path)> write;
    // Whether `content` is the whole new content.
    std::function<bool(const QByteArray& content)> isNew;
};

class StationWriteFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        fiu_init(0);
        active = Injector::Active();
        for (const auto& [point, error] : kPointErrors)
            fiu_enable_external(point.c_str(), 1, nullptr, 0, &Injector::Decide);
    }
    static void TearDownTestSuite()
    {
        for (const auto& [point, error] : kPointErrors)
            fiu_disable(point.c_str());
    }
    static inline bool active = false;
};

std::vector<production::BurnRecord> SomeBurns()
{
    std::vector<production::BurnRecord> burns(3);
    for (std::size_t i = 0; i < burns.size(); ++i) {
        burns[i].id = static_cast<std::int64_t>(i + 1);
        burns[i].time = *production::ParseUtc("2024-05-01T10:00");
        burns[i].serial = 0x100 + i;
        burns[i].result = i == 1 ? production::BurnResult::Failed : production::BurnResult::Ok;
        burns[i].host = "station-7";
    }
    return burns;
}

TEST_F(StationWriteFaults, EachPathKeepsTheOldContentOrWritesTheNewWhole)
{
    if (!active)
        GTEST_SKIP() << "libfiu's POSIX preload library is not in LD_PRELOAD";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto burns = SomeBurns();
    std::ostringstream csvText;
    production::WriteCsv(csvText, burns);
    const QByteArray csv = QByteArray::fromStdString(csvText.str());
    QChartView view;
    view.setChart(MakeBurnChart(BurnsPerHour(burns)));
    view.resize(320, 200);
    StationSetup setup;
    setup.serialStart = "0c7600abcdef";
    setup.labels["1-1.4"] = "right";

    const WritePath paths[] = {
        {"csv",
         [&](const QString& path) {
             QString error;
             return WriteCsvFile(path, burns, &error);
         },
         [&](const QByteArray& content) { return content == csv; }},
        {"png", [&](const QString& path) { return ExportPng(view, path); },
         [&](const QByteArray& content) { return content.startsWith("\x89PNG") && content.endsWith("IEND\xae\x42\x60\x82"); }},
        {"station.ini", [&](const QString& path) { return SaveSetup(setup, path); },
         [&](const QByteArray& content) { return content.contains("0c7600abcdef") && content.contains("right"); }},
    };
    const QByteArray old = "the old content\n";
    for (const WritePath& path : paths) {
        const QString target = dir.filePath(QString("out-") + path.name);
        // A dry run counts the calls the path makes at each point.
        QFile::remove(target);
        Injector::Instance().Arm("", 0);
        ASSERT_TRUE(path.write(target)) << path.name;
        auto counts = Injector::Instance().counts;
        Injector::Instance().Disarm();
        ASSERT_TRUE(path.isNew(Read(target))) << path.name;
        int injected = 0;
        for (const auto& [point, calls] : counts) {
            if (!kPointErrors.count(point))
                continue;
            for (int k = 1; k <= calls; ++k) {
                SCOPED_TRACE(std::string(path.name) + ": call " + std::to_string(k) + " of " + point);
                QFile::remove(target);
                {
                    QFile seed(target);
                    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
                    seed.write(old);
                }
                Injector::Instance().Arm(point, k);
                const bool said = path.write(target);
                const bool hit = Injector::Instance().failed;
                Injector::Instance().Disarm();
                injected += hit ? 1 : 0;
                const QByteArray now = Read(target);
                if (said)
                    EXPECT_TRUE(path.isNew(now)) << "reported success, but the file is not the new content: " << now.size() << " bytes, starting " << now.left(40).toStdString();
                else
                    EXPECT_EQ(now, old) << "reported failure, but the old content is gone";
            }
        }
        EXPECT_GT(injected, 0) << path.name << ": no fault reached it";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
