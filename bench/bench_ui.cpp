// SPDX-License-Identifier: MIT
// The window's own cost, offscreen: one EQ bar move on a 24C16 image, from
// the slider's new value to the image encoded (Modify) and the dump
// refreshed, with and without Synchronize against the simulated chip; the
// register traffic of a move; the building of the whole window; and the
// start-up of a process to its painted window against processes that show a
// bare Qt window of the same size, empty or with one line of text (which
// loads the fonts, as any window with text does), run alternately in the
// same run. The window starts as the desktop program does on any start
// after its first: the page area's size cached, the hidden pages built
// right after the first paint; the time until they exist is printed too.
// Goals: a move with its dump under 1 ms, with its repaint under 4 ms; the
// start-up within 1.2 times the bare one. The figures are printed, never
// checked. --start-up-runs=N sets the start-ups of each kind (default 15).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "widgets/qt_user_services.h"

namespace {

// Runs what is posted (layouts, paints) once, as the event loop would
// between two user events.
void RunPendingEvents()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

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
        dlg->pageHost().selectPage(kEqGainPage);
        page = dlg->pageHost().page(kEqGainPage);
        Button(ids::eq_gain::kAdd)->click();
        findControl<QListWidget>(page, ids::eq_gain::kBankList)->setCurrentRow(0);
        bar = findControl<TrackBar>(page, ids::eq_gain::kGain0);
        RunPendingEvents();
    }

    // Under the page: control numbers repeat across pages.
    QAbstractButton* Button(int id) { return findControl<QAbstractButton>(page, id); }
    void Synchronize()
    {
        Button(ids::eq_gain::kSynchronize)->click();
        if (!static_cast<EqGainPage*>(dlg->pageHost().page(kEqGainPage))->syncEnabled())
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
            RunPendingEvents();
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
    // One move with the log on, for its register traffic, after the window's
    // first paint (which passes every bar once).
    window.Move(modify, paint);
    RunPendingEvents();
    window.chip.ClearLog();
    window.Move(modify, paint);
    if (sync)
        lastMoveTraffic = Count(window.chip.Log());
    window.chip.KeepLog(false);

    const long before = window.chip.ReportCount();
    for (auto _ : state)
        window.Move(modify, paint);
    RunPendingEvents();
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
        RunPendingEvents();
        state.PauseTiming();
        dlg.reset();
        RunPendingEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(WindowStartUp)->Unit(benchmark::kMillisecond);

// --- start-up of a whole process ---------------------------------------------

constexpr const char* kChildOption = "--start-up-child=";

// A child process: the application object, then Pelmora's window or a bare
// one of the size given ("bare", or "text" with a line of text), shown and
// painted once; it prints the window's size and ends without tearing
// anything down.
[[noreturn]] void RunStartUpChild(int argc, char** argv, const char* kind, const char* size)
{
    QApplication application(argc, argv);
    std::unique_ptr<QMainWindow> window;
    const bool ready = std::strcmp(kind, "window-ready") == 0;
    if (ready || std::strcmp(kind, "window") == 0) {
        QApplication::setApplicationName(kApplicationTitle);
        window = std::make_unique<MainWindow>(DesktopWindowOptions());
    } else {
        int width = 640, height = 480;
        std::sscanf(size, "%dx%d", &width, &height);
        window = std::make_unique<QMainWindow>();
        if (std::strcmp(kind, "text") == 0)
            window->setCentralWidget(new QLabel("Pelmora"));
        else
            window->setCentralWidget(new QWidget);
        window->resize(width, height);
    }
    window->show();
    RunPendingEvents();
    // "window-ready": on until the pages built after the first paint exist
    // too, and the page area's size is cached for the next start.
    while (ready && !static_cast<MainWindow*>(window.get())->pageHost().settled())
        RunPendingEvents();
    std::printf("%dx%d\n", window->width(), window->height());
    std::fflush(stdout);
    std::_Exit(0);
}

// Milliseconds from starting a child to its end; its output into `out`.
double TimeChild(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    child.waitForFinished(60000);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (out != nullptr)
        *out = child.readAllStandardOutput().trimmed();
    return ms;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Pelmora's start-up and the bare ones in turn, so that all see the same
// machine; the ratios of the medians.
void CompareStartUps(const char* self, int runs)
{
    const QString program = QString::fromLocal8Bit(self);
    // The window's cache of its page area goes to a folder of this run.
    QTemporaryDir cacheHome;
    qputenv("XDG_CACHE_HOME", cacheHome.path().toLocal8Bit());
    QByteArray size;
    TimeChild(program, {QString(kChildOption) + "window-ready"}, &size);  // warms the caches, gives the size
    std::vector<double> window, ready, bare, text;
    for (int i = 0; i < runs; ++i) {
        window.push_back(TimeChild(program, {QString(kChildOption) + "window"}));
        ready.push_back(TimeChild(program, {QString(kChildOption) + "window-ready"}));
        bare.push_back(TimeChild(program, {QString(kChildOption) + "bare", QString::fromLatin1(size)}));
        text.push_back(TimeChild(program, {QString(kChildOption) + "text", QString::fromLatin1(size)}));
    }
    const double w = Median(window), r = Median(ready), b = Median(bare), t = Median(text);
    std::printf("Start-up of a process to its painted %s window (median of %d): Pelmora %.1f ms; a bare window "
                "%.1f ms, ratio %.2f; a bare window with a line of text %.1f ms, ratio %.2f (goal: under 1.2)\n",
                size.constData(), runs, w, b, b > 0 ? w / b : 0.0, t, t > 0 ? w / t : 0.0);
    std::printf("Start-up until every page is built (the hidden ones follow the first paint): %.1f ms, ratio %.2f "
                "to the window with a line of text\n",
                r, t > 0 ? r / t : 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int startUpRuns = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kChildOption, std::strlen(kChildOption)) == 0)
            RunStartUpChild(argc, argv, argv[i] + std::strlen(kChildOption), i + 1 < argc ? argv[i + 1] : "");
        if (std::sscanf(argv[i], "--start-up-runs=%d", &startUpRuns) == 1)
            argv[i] = const_cast<char*>("");  // not one of Google Benchmark's flags
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("Register accesses of one synchronised EQ bar move's own pass (band 0): %d writes, %d selects, "
                "%d reads (each pass writes 0x120 and 0x121; a repaint passes again, see reports_per_move)\n",
                lastMoveTraffic.writes, lastMoveTraffic.selects, lastMoveTraffic.reads);
    CompareStartUps(argv[0], startUpRuns);
    return 0;
}
