// SPDX-License-Identifier: MIT
// The station's own write paths against injected faults: the CSV export,
// the chart's PNG and the set-up in station.ini. open, write, fsync and
// rename fail in turn at each of their calls, and each time the path either
// reports success with the new content whole, or reports failure with the
// old content byte-identical. Runs with libfiu's POSIX preload library in
// LD_PRELOAD.
#include <gtest/gtest.h>

#include <QChartView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <sstream>

#include "production/record_export.h"
#include "station/burn_chart.h"
#include "station/record_tab.h"
#include "station/station_setup.h"
#include "support/fiu_injector.h"
#include "support/qt_write_faults.h"

using namespace pelmora;
using namespace pelmora::station;
using namespace pelmora::test;

namespace {

class StationWriteFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FiuInjector::Init();
        active = FiuInjector::Active();
        FiuInjector::EnableAll();
    }
    static void TearDownTestSuite() { FiuInjector::DisableAll(); }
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
    for (const WritePath& path : paths)
        CheckUnderFaults(path, dir.filePath(QString("out-") + path.name));
}

}  // namespace
