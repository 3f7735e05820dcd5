// SPDX-License-Identifier: MIT
// The station's speed: N simulated chips (16 by default) plugged at once,
// with the protocol's real pauses, burned and verified through the station's
// engine while its window shows every tile's progress, against one chip
// alone (goal: within 1.15 times). A 5 ms timer on the UI thread measures
// the longest gap between two of its events (goal: under 50 ms): the UI
// thread never waits for a chip. Then the Record tab on a record of many
// rows (a million by default): the longest gap of the UI thread while it
// counts, reads and pages the record, and the process's peak memory (goals:
// under 50 ms, under 200 MB). Prints the figures; fails only when a chip
// fails or the record cannot be made.
//
//   bench_station [--chips N] [--size BYTES] [--record-rows N]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <QTableView>

#include "image/defaults.h"
#include "production/sqlite_loader.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "station/station_engine.h"
#include "station/station_window.h"

namespace {

using namespace pelmora;
using namespace pelmora::station;

// The result of one timed run: the seconds from plugging to the last burn's end, the longest pause
// between two timer events, and the chips that ended well.
struct Run {
    double seconds = 0;
    double longestGapMs = 0;
    int ok = 0;
};

// Turns a size in bytes into the type number the set-up stores. A size not listed gives 0, so 256
// and 300 give the same type.
int EepromTypeOf(unsigned size)
{
    switch (size) {
    case 512: return 1;
    case 1024: return 2;
    case 2048: return 3;
    default: return 0;
    }
}

Run Burn(int chips, unsigned size, const QTemporaryDir& dir, const QString& name)
{
    SimulatedHidBackend backend;
    std::vector<std::unique_ptr<SimulatedChip>> simulated;
    for (int i = 0; i < chips; ++i) {
        simulated.push_back(std::make_unique<SimulatedChip>(size));
        simulated.back()->KeepLog(false);
        backend.Attach(*simulated.back(), 0x161B, 0x0C76);
    }
    StationSetup setup;
    setup.imagePath = dir.filePath("image.bin");
    setup.eepromType = EepromTypeOf(size);
    setup.record = dir.filePath(name + ".db");
    setup.autoBurn = true;
    const QString ini = dir.filePath(name + ".ini");
    SaveSetup(setup, ini);

    StationEngine engine(backend, RealSleeper());
    StationWindow window(engine, ini);
    window.show();
    QString error = window.StartBurning();
    // The record is connected to on a thread of its own.
    if (error.isEmpty() && QTest::qWaitFor([&] { return !window.Starting(); }, 60000))
        error = window.StartError();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        std::exit(1);
    }
    Run run;
    QElapsedTimer sinceTick, wall;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = sinceTick.nsecsElapsed() / 1e6;
        if (gap > 50 && qEnvironmentVariableIsSet("BENCH_STATION_TRACE"))
            std::fprintf(stderr, "gap %.1f ms at %.3f s\n", gap, wall.nsecsElapsed() / 1e9);
        run.longestGapMs = std::max(run.longestGapMs, gap);
        sinceTick.restart();
    });
    tick.start(5);
    sinceTick.start();

    wall.start();
    for (const production::ChipTarget& target : production::SelectTargets(backend, 0x0C76, 0x161B))
        engine.Plug(target);
    if (qEnvironmentVariableIsSet("BENCH_STATION_TRACE"))
        std::fprintf(stderr, "plugged in %.1f ms\n", wall.nsecsElapsed() / 1e6);
    if (!QTest::qWaitFor([&] { return !engine.Busy(); }, 600000)) {
        std::fprintf(stderr, "the burns did not end within 10 minutes\n");
        std::exit(1);
    }
    run.seconds = wall.nsecsElapsed() / 1e9;
    tick.stop();
    run.ok = engine.Board().Counters().ok;
    for (const auto& [port, socket] : engine.Board().Sockets())
        if (socket.state != SocketState::Ok)
            std::fprintf(stderr, "%s: %s\n", port.c_str(), socket.StateText().c_str());
    return run;
}

// A record of `rows` burns, three seconds apart, one in fifty failed, made
// by SQLite itself in one statement: the record's own writes would take hours.
bool MakeRecord(const std::string& path, long rows)
{
    if (!production::OpenProductionRecord(path))
        return false;
    const auto sqlite = production::SystemSqlite();
    if (!sqlite)
        return false;
    const production::Sqlite& sq = **sqlite;
    sqlite3* db = nullptr;
    if (sq.sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
        ") INSERT INTO burns (burned_at, host, hidraw_node, usb_path, serial, image_hash, result, failed_step,"
        " result_code, verified, seconds)"
        " SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 1714521600 + i * 3, 'unixepoch'), 'line-1',"
        " '/dev/hidraw' || (i % 16), '1-2.' || (i % 16), i,"
        " 'f3a1c0de5e7b9a2d4c6e8f0a1b3c5d7e9f1a3b5c7d9e1f3a5b7c9d1e3f5a7b9c',"
        " CASE WHEN i % 50 = 0 THEN 'failed' ELSE 'ok' END, CASE WHEN i % 50 = 0 THEN 'compare' ELSE '' END,"
        " CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 50 = 0 THEN 0 ELSE 1 END, 4.2 FROM n";
    const bool made = sq.sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sq.sqlite3_close_v2(db);
    return made;
}

struct RecordRun {
    double longestGapMs = 0;
    int rowsShown = 0;
};

// The Record tab shown on the record: it counts it, reads its first page,
// is refreshed three times and scrolled to the end of the pages read, ten
// times, while a 5 ms timer measures the UI thread's longest gap.
RecordRun BrowseRecord(const QString& path)
{
    RecordTab tab;
    tab.resize(1200, 700);
    tab.show();
    RecordRun run;
    QElapsedTimer sinceTick;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        run.longestGapMs = std::max(run.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    tick.start(5);
    sinceTick.start();
    tab.SetRecord(path);
    const auto idle = [&] { return QTest::qWaitFor([&] { return !tab.Reading(); }, 600000); };
    idle();
    for (int round = 0; round < 3; ++round) {
        tab.Refresh();
        idle();
    }
    for (int page = 0; page < 10; ++page) {
        tab.Table()->scrollToBottom();
        QTest::qWait(20);
        idle();
    }
    tick.stop();
    run.rowsShown = tab.Table()->model()->rowCount();
    return run;
}

double PeakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int chips = 16;
    unsigned size = 2048;
    long recordRows = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--chips") == 0)
            chips = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--record-rows") == 0)
            recordRows = std::max(1L, std::atol(argv[i + 1]));
    }
    QTemporaryDir dir;
    QFile image(dir.filePath("image.bin"));
    if (!dir.isValid() || !image.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    image.write(reinterpret_cast<const char*>(DefaultHeader.data()), static_cast<qint64>(DefaultHeader.size()));
    image.close();

    const Run one = Burn(1, size, dir, "one");
    const Run gang = Burn(chips, size, dir, "gang");
    std::printf("station, %u-byte chips with real pauses\n", size);
    std::printf("  one chip:   %.2f s\n", one.seconds);
    std::printf("  %2d chips:   %.2f s  (%.2fx one chip; goal <= 1.15x)\n", chips, gang.seconds,
                gang.seconds / one.seconds);
    std::printf("  longest gap between two UI events while %d chips burned: %.1f ms (goal < 50 ms)\n", chips,
                gang.longestGapMs);

    const QString record = dir.filePath("big.db");
    if (!MakeRecord(record.toStdString(), recordRows)) {
        std::fprintf(stderr, "cannot make a record of %ld rows\n", recordRows);
        return 1;
    }
    const RecordRun browsed = BrowseRecord(record);
    std::printf("Record tab, a record of %ld rows (%d of them read into the table)\n", recordRows, browsed.rowsShown);
    std::printf("  longest gap between two UI events: %.1f ms (goal < 50 ms)\n", browsed.longestGapMs);
    std::printf("  peak memory of the process: %.0f MB (goal < 200 MB)\n", PeakRssMb());
    return one.ok == 1 && gang.ok == chips ? 0 : 1;
}
