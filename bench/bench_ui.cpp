// The window's own cost, offscreen: one EQ bar move on a 24C16 image, from
// the slider's new value to the image encoded (Modify) and the dump text
// refreshed, with and without Synchronize against the simulated chip; the
// register traffic of a move; and the start-up of the whole window.
// Goal: under 2 ms a move. The figures are printed, never checked.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>

#include "app/page_host.h"
#include "app/main_window.h"
#include "pages/control_ids.h"
#include "pages/eq_gain_page.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "support/find_control.h"
#include "widgets/controls.h"

namespace {

using namespace pelmora;

class Quiet : public UserServices, public Sleeper {
public:
    Answer MessageBox(Owner, std::string_view, Buttons) override
    {
        ++boxes;
        return Answer::Ok;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
    void Sleep(std::chrono::milliseconds) override {}
    int boxes = 0;
};

// The register accesses in a chip's report log.
struct Traffic {
    int selects = 0, writes = 0, reads = 0;
};

Traffic Count(const std::vector<ReportLogEntry>& log)
{
    Traffic t;
    for (const ReportLogEntry& e : log) {
        if (e.kind == ReportLogEntry::Input)
            ++t.reads;
        else if (e.bytes.size() > 4 && e.bytes[4] == 0x10)
            ++t.selects;
        else if (e.bytes.size() > 4 && e.bytes[4] == 0x20)
            ++t.writes;
    }
    return t;
}

// The window on a 24C16 image with one EQ bank (selected, so that Modify
// stores the working bank), the EQ page shown and the chip attached.
struct Window {
    Window()
    {
        const std::string settings = folder.filePath("pelmora.ini").toStdString();
        std::ofstream(settings) << "[SETTING]\nI2CTypeIndex=3\n";
        backend.Attach(chip, 0x161B, 0x0C76);
        MainWindowOptions options;
        options.services = &quiet;
        options.sleeper = &quiet;
        options.backend = &backend;
        options.settingsPath = settings;
        dlg = std::make_unique<MainWindow>(options);
        dlg->show();
        dlg->TabCtrl().SelectPage(kEqGainPage);
        page = dlg->TabCtrl().Page(kEqGainPage);
        Button(ids::eq_gain::kAdd)->click();
        findControl<QListWidget>(page, ids::eq_gain::kBankList)->setCurrentRow(0);
        bar = findControl<TrackBar>(page, ids::eq_gain::kGain0);
        QApplication::processEvents();
    }

    // Under the page: control numbers repeat across pages.
    QAbstractButton* Button(int id) { return findControl<QAbstractButton>(page, id); }
    void Synchronize()
    {
        Button(ids::eq_gain::kSynchronize)->click();
        if (!static_cast<EqGainPage*>(dlg->TabCtrl().Page(kEqGainPage))->SyncOn())
            std::fprintf(stderr, "Synchronize did not start\n");
    }

    // One move: the next position, then Modify; with `paint` the event loop
    // then paints what changed (offscreen).
    void Move(bool modify, bool paint)
    {
        position = position == 600 ? 1400 : 600;
        bar->setValue(position);
        if (modify)
            Button(ids::eq_gain::kModify)->click();
        if (paint)
            QApplication::processEvents();
    }

    QTemporaryDir folder;
    Quiet quiet;
    SimulatedChip chip{2048};
    SimulatedHidBackend backend;
    std::unique_ptr<MainWindow> dlg;
    QWidget* page = nullptr;
    TrackBar* bar = nullptr;
    int position = 600;
};

Traffic lastMoveTraffic;

void RunMoves(benchmark::State& state, bool sync, bool modify, bool paint)
{
    Window window;
    if (sync)
        window.Synchronize();
    // One move with the log on, for its register traffic.
    window.chip.ClearLog();
    window.Move(modify, paint);
    if (sync)
        lastMoveTraffic = Count(window.chip.Log());
    window.chip.KeepLog(false);

    const long before = window.chip.ReportCount();
    for (auto _ : state)
        window.Move(modify, paint);
    QApplication::processEvents();
    const auto moves = static_cast<double>(state.iterations());
    state.counters["reports_per_move"] = static_cast<double>(window.chip.ReportCount() - before) / moves;
    state.counters["boxes"] = window.quiet.boxes;
}

// From the slider's new value to the image encoded and the dump text set.
void EqMoveToImageAndDump(benchmark::State& state) { RunMoves(state, false, true, false); }
void EqMoveToImageAndDumpSynchronized(benchmark::State& state) { RunMoves(state, true, true, false); }
// The same, and the event loop's repaint of the page that follows.
void EqMoveToImageAndDumpPainted(benchmark::State& state) { RunMoves(state, false, true, true); }
void EqMoveToImageAndDumpSynchronizedPainted(benchmark::State& state) { RunMoves(state, true, true, true); }
// A move alone (the image stays as it is): the gain text and the chip.
void EqMoveOnlySynchronized(benchmark::State& state) { RunMoves(state, true, false, true); }

BENCHMARK(EqMoveToImageAndDump)->Unit(benchmark::kMillisecond);
BENCHMARK(EqMoveToImageAndDumpSynchronized)->Unit(benchmark::kMillisecond);
BENCHMARK(EqMoveToImageAndDumpPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(EqMoveToImageAndDumpSynchronizedPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(EqMoveOnlySynchronized)->Unit(benchmark::kMillisecond);

// The whole window with all its pages, shown and painted once.
void WindowStartUp(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::string settings = folder.filePath("pelmora.ini").toStdString();
    std::ofstream(settings) << "[SETTING]\nI2CTypeIndex=3\n";
    Quiet quiet;
    SimulatedHidBackend backend;
    for (auto _ : state) {
        MainWindowOptions options;
        options.services = &quiet;
        options.sleeper = &quiet;
        options.backend = &backend;
        options.settingsPath = settings;
        auto dlg = std::make_unique<MainWindow>(options);
        dlg->show();
        QApplication::processEvents();
        state.PauseTiming();
        dlg.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(WindowStartUp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Register accesses of one synchronised EQ bar move (band 0): %d writes, %d selects, %d reads "
                "(the page writes 0x120 and 0x121)\n",
                lastMoveTraffic.writes, lastMoveTraffic.selects, lastMoveTraffic.reads);
    return 0;
}
