// SPDX-License-Identifier: MIT
// The station's speed: N simulated chips (16 by default) plugged at once,
// with the protocol's real pauses, burned and verified through the station's
// engine while its window shows every tile's progress, against one chip
// alone (goal: within 1.15 times). A 5 ms timer on the UI thread measures
// the longest gap between two of its events (goal: under 50 ms): the UI
// thread never waits for a chip. Prints the figures; fails only when a chip
// fails.
//
//   bench_station [--chips N] [--size BYTES]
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

#include "image/defaults.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "station/station_engine.h"
#include "station/station_window.h"

namespace {

using namespace pelmora;
using namespace pelmora::station;

struct Run {
    double seconds = 0;
    double longestGapMs = 0;
    int ok = 0;
};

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

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int chips = 16;
    unsigned size = 2048;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--chips") == 0)
            chips = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = static_cast<unsigned>(std::atoi(argv[i + 1]));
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
    return one.ok == 1 && gang.ok == chips ? 0 : 1;
}
