// SPDX-License-Identifier: MIT
// Takes pelmora-station's screenshots: four sockets in different states
// (OK, FAILED, writing, waiting) and the Record tab with its chart over a
// shift of burns. Usage: pelmora-station-screenshots OUTPUT_FOLDER (on a
// desktop-like platform, e.g. under xvfb-run).
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "image/defaults.h"
#include "production/production_record.h"
#include "production/serial.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "station/burn_chart.h"
#include "station/record_tab.h"
#include "station/station_window.h"

using namespace pelmora;
using namespace pelmora::station;

namespace {

// No pauses, except for a chip told to stop where it is: it waits until
// the screenshots are taken.
class HoldingSleeper : public Sleeper {
public:
    // Thread-local, so setting it stops just the thread that sets it; burns on other threads go
    // on.
    static thread_local bool holdThisThread;
    void Sleep(std::chrono::milliseconds) override
    {
        std::unique_lock lock(mutex_);
        // The requested pause is ignored. A thread without the flag passes straight through, and a
        // held one sleeps until Release(), after which release_ stays true and later pauses pass
        // too.
        released_.wait(lock, [&] { return !holdThisThread || release_; });
    }
    void Release()
    {
        // Changed under the mutex, so a thread that has just tested the condition but not yet gone
        // to sleep cannot miss the notification.
        const std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
};
thread_local bool HoldingSleeper::holdThisThread = false;

// A shift of eight hours of two stations, a few failures an hour.
void FillShift(const std::string& where)
{
    // Without a record the shift is left out, and main carries on regardless.
    auto record = production::OpenProductionRecord(where);
    if (!record)
        return;
    auto series = (*record)->FindOrCreateSeries({0x0C7600000F00, 1});
    // Cut down to the full hour first, so the eight hours lie wholly in the past: at 14:25 UTC
    // they run from 06:00 to 14:00.
    const auto start = std::chrono::floor<std::chrono::hours>(std::chrono::system_clock::now()) - std::chrono::hours(8);
    for (int hour = 0; hour < 8; ++hour) {
        // Fixed arithmetic gives uneven but repeatable bars: hour 0 has 38 burns and no failure,
        // hour 5 has 38 + 35 % 15 = 43 burns and 1 + 4 = 5 failures.
        const int burns = 38 + (hour * 7) % 15, failures = (hour * 5) % 4 + (hour == 5 ? 4 : 0);
        for (int i = 0; i < burns; ++i) {
            // Burns are spread evenly and stay inside their hour: with 43 of them the second
            // starts at 83 s and the last at 3516 s. Without a series they are stored with no
            // series ID.
            production::BurnStart begin{start + std::chrono::hours(hour) + std::chrono::seconds(i * 3600 / burns),
                                        i % 2 ? "station-2" : "station-1", "/dev/hidraw3", i % 2 ? "1-1.2" : "1-1.1",
                                        std::string(64, 'a'), series ? std::optional(series->id) : std::nullopt};
            // Reserving comes first because Finish needs the burn ID it returns.
            auto reserved = (*record)->Reserve(begin);
            if (!reserved)
                return;
            // The failures are the first burns of an hour; in hour 5 those are i = 0 to 4.
            const bool ok = i >= failures;
            (void)(*record)->Finish(reserved->burnId, {ok, ok ? "" : "write", ok ? 0 : 10, ok, 4.4});
        }
    }
}

bool Save(QWidget& widget, const QString& path)
{
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

// A wait that ran out: the pictures would not show what they should.
int Fail(const char* condition)
{
    std::fprintf(stderr, "screenshots: gave up waiting for %s\n", condition);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-station-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    // The folder is not created here, so it must exist beforehand.
    const QDir out(argv[1]);
    // Declared before the engine and the window, so it is destroyed after them and their files
    // stay available while they run.
    QTemporaryDir dir;
    QFile image(dir.filePath("board-v3.bin"));
    if (!image.open(QIODevice::WriteOnly))
        return 1;
    image.write(reinterpret_cast<const char*>(DefaultHeader.data()), static_cast<qint64>(DefaultHeader.size()));
    image.close();
    const QString record = dir.filePath("production.db");
    // FillShift closes its record on return, before the window starts on the same file.
    FillShift(record.toStdString());

    StationSetup setup;
    setup.imagePath = image.fileName();
    setup.serialMode = SerialMode::Continue;
    setup.record = record;
    setup.labels["sim-0"] = "Left front";
    const QString ini = dir.filePath("station.ini");
    // The window is given just the path of this file, so the setup has to be saved before it is
    // constructed.
    SaveSetup(setup, ini);

    SimulatedHidBackend backend;
    // Held by pointer, so the chips passed to Attach keep their addresses when the vector grows.
    std::vector<std::unique_ptr<SimulatedChip>> chips;
    for (int i = 0; i < 4; ++i) {
        chips.push_back(std::make_unique<SimulatedChip>(2048));
        backend.Attach(*chips.back(), 0x161B, 0x0C76);
    }
    const auto targets = production::SelectTargets(backend, 0x0C76, 0x161B);
    // Byte 0x40 reads back with its lowest bit flipped, e.g. 0xFF as 0xFE, whatever was written.
    // This is what makes the second socket show FAILED.
    chips[1]->CorruptOnRead(0x40, 0x01);
    HoldingSleeper sleeper;
    StationEngine engine(backend, sleeper);
    // The direct connection runs the handler on the thread that emits the signal, which is where
    // the thread-local flag has to be set. A queued one would flag the main thread instead. The
    // third socket's burn then stops at its next Sleep.
    QObject::connect(
        &engine, &StationEngine::chipProgressOnWorker, &engine,
        [&](const QString& socket, const QString&, int percent) {
            if (socket.toStdString() == targets[2].usbPath && percent >= 45)
                HoldingSleeper::holdThisThread = true;
        },
        Qt::DirectConnection);
    StationWindow window(engine, ini);
    window.resize(1366, 728);  // a 1366x768 screen less its title bar and panel
    window.show();
    // A problem found at once comes back here; one met while connecting is read from StartError()
    // when Starting() has ended.
    QString error = window.StartBurning();
    // The record is connected to on a thread of its own.
    if (error.isEmpty() && QTest::qWaitFor([&] { return !window.Starting(); }, 60000))
        error = window.StartError();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    engine.Plug(targets[0]);
    engine.Plug(targets[1]);
    // The good and the corrupted burn must both be over before the third socket is plugged in.
    if (!QTest::qWaitFor([&] { return engine.Board().Counters().Burns() == 2; }, 60000))
        return Fail("engine.Board().Counters().Burns() == 2");
    engine.Plug(targets[2]);
    // The same 45 percent as in the handler above, so the burn is about to be held and the picture
    // stays still.
    if (!QTest::qWaitFor([&] { return engine.Board().Socket(targets[2].usbPath)->percent >= 45; }, 60000))
        return Fail("engine.Board().Socket(targets[2].usbPath)->percent >= 45");
    // Switched off before the fourth chip is plugged in, so that it stays waiting instead of being
    // burned.
    engine.SetAutoBurn(false);
    engine.Plug(targets[3]);
    QTest::qWait(300);
    bool ok = Save(window, out.filePath("station_sockets.png"));

    window.Tabs()->setCurrentWidget(window.Record());
    // The record is read in the background, so the tab is grabbed after Reading() turns false.
    window.Record()->Refresh();
    if (!QTest::qWaitFor([&] { return !window.Record()->Reading(); }, 60000))
        return Fail("!window.Record()->Reading()");
    QTest::qWait(300);
    // Save stands before ok, so this picture is taken even if an earlier one failed.
    ok = Save(window, out.filePath("station_record.png")) && ok;
    ok = ExportPng(*window.Record()->Chart(), out.filePath("station_chart.png")) && ok;
    std::printf("wrote %s\n", out.filePath("station_chart.png").toUtf8().constData());

    // Must come before the wait below: the held burn cannot finish until it is released, and
    // Busy() would stay true.
    sleeper.Release();
    if (!QTest::qWaitFor([&] { return !engine.Busy(); }, 60000))
        return Fail("!engine.Busy()");
    return ok ? 0 : 1;
}
