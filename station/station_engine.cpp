// SPDX-License-Identifier: MIT
#include "station/station_engine.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <QMetaObject>

#include <filesystem>

#include "image/image_model.h"
#include "production/image_hash.h"

namespace pelmora::station {

namespace {

// The calling chip thread yields to the window's (nice 5; below normal on
// Windows).
void YieldToTheWindow()
{
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    constexpr int kChipNice = 5;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kChipNice);
#endif
}

// One file per record: an SQLite file by its full path, a server by its URI
// without the password; hashed, since a URI is no file name.
std::string RecordLockName(const std::string& where, const production::ProductionRecord& record)
{
    std::string key = record.Describe();
    if (!production::IsPostgresUri(where)) {
        std::error_code error;
        const auto full = std::filesystem::weakly_canonical(key, error);
        if (!error)
            key = full.string();
    }
    const std::string hash = production::Sha256Hex(
        std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    return "pelmora-record-" + hash.substr(0, 16);
}

}  // namespace

using production::ChipReport;
using production::ChipTarget;

StationEngine::StationEngine(HidBackend& backend, Sleeper& sleeper, QObject* parent)
    : QObject(parent), backend_(backend), sleeper_(sleeper)
{
    qRegisterMetaType<ChipReport>();
    connect(this, &StationEngine::chipStartedOnWorker, this, &StationEngine::OnStarted, Qt::QueuedConnection);
    connect(this, &StationEngine::chipProgressOnWorker, this, &StationEngine::OnProgress, Qt::QueuedConnection);
    connect(this, &StationEngine::chipFinishedOnWorker, this, &StationEngine::OnFinished, Qt::QueuedConnection);
    connect(this, &StationEngine::noticeOnWorker, this, &StationEngine::notice, Qt::QueuedConnection);
    connect(
        this, &StationEngine::resultsWaitingOnWorker, this,
        [this](int count) {
            waiting_ = count;
            emit resultsWaitingChanged(count);
        },
        Qt::QueuedConnection);
}

QString StationEngine::WaitingText() const
{
    return waiting_ == 0 ? QString() : QString::fromStdString(production::WaitingText(static_cast<std::size_t>(waiting_)));
}

StationEngine::~StationEngine()
{
    if (connector_.joinable())
        connector_.join();  // the record answers or gives up (its own timeouts)
    StopWatch();
    session_.reset();  // waits for the chips under way
}

production::Status StationEngine::Begin(const StationSetup& setup, const LoadedImage& image)
{
    if (session_ || connecting_)
        return production::Error{"the station is burning already"};
    return Install(Prepare(setup, image));
}

production::Status StationEngine::BeginInBackground(const StationSetup& setup, const LoadedImage& image)
{
    if (session_ || connecting_)
        return production::Error{"the station is burning already"};
    if (connector_.joinable())
        connector_.join();  // the last one, ended
    connecting_ = true;
    connectStopped_ = false;
    connector_ = std::thread([this, setup, image] {
        const auto prepared = Prepare(setup, image);
        QMetaObject::invokeMethod(
            this,
            [this, prepared] {
                connecting_ = false;
                if (std::exchange(connectStopped_, false)) {
                    emit begun("stopped before the record answered");
                    return;
                }
                const production::Status installed = Install(prepared);
                emit begun(installed ? QString() : QString::fromStdString(installed.error()));
            },
            Qt::QueuedConnection);
    });
    return production::Done{};
}

// Touches no member that the UI thread uses: it runs on the connector.
production::Expected<std::shared_ptr<StationEngine::Prepared>> StationEngine::Prepare(const StationSetup& setup,
                                                                                    const LoadedImage& image)
{
    auto opened = production::OpenProductionRecord(setup.record.toStdString());
    if (!opened)
        return production::Error{opened.error()};
    auto lock = std::make_unique<InstanceLock>(RecordLockName(setup.record.toStdString(), **opened), lockFolder_,
                                               InstanceLock::Unguarded::Silent);
    if (!lock->Acquired())
        return production::Error{"Another station on this machine burns into the record " + (*opened)->Describe() +
                                 " (" + lock->HolderText() + "); one station per record"};
    auto series = SeriesOf(setup, **opened);
    if (!series)
        return production::Error{series.error()};
    production::GangJob job;
    job.image = image.bytes;
    job.romSize = image.size;
    job.serials = *series;
    job.differential = setup.differential;
    auto session = std::make_unique<production::GangSession>(backend_, **opened, sleeper_, *this);
    session->SetLockFolder(lockFolder_);
    // The chips' threads yield to the window's: a chip mostly waits on the
    // protocol's pauses, while a UI thread starved by sixteen of them
    // would stop drawing their progress.
    session->SetThreadStarter([](std::function<void()> run) {
        return std::thread([run = std::move(run)] {
            YieldToTheWindow();
            run();
        });
    });
    (*opened)->SetNoticeSink([this](const std::string& text) { emit noticeOnWorker(QString::fromStdString(text)); });
    if (const production::Status prepared = session->Prepare(job); !prepared)
        return production::Error{prepared.error()};
    auto made = std::make_shared<Prepared>();
    made->record = std::move(*opened);
    made->session = std::move(session);
    made->recordLock = std::move(lock);
    made->autoBurn = setup.autoBurn;
    return made;
}

production::Status StationEngine::Install(const production::Expected<std::shared_ptr<Prepared>>& prepared)
{
    if (!prepared)
        return production::Error{prepared.error()};
    record_ = std::move((*prepared)->record);
    session_ = std::move((*prepared)->session);
    recordLock_ = std::move((*prepared)->recordLock);
    recordShown_ = QString::fromStdString(record_->Describe());
    ending_ = false;
    autoBurn_ = (*prepared)->autoBurn;
    return production::Done{};
}

void StationEngine::End()
{
    connectStopped_ = connecting_;
    ending_ = true;
    CloseSessionWhenIdle();
}

// The board knows a burn from Start() to its queued report; the session
// counts a chip until just after its report, which would race with it.
bool StationEngine::Busy() const { return board_.AnyBusy(); }

void StationEngine::CloseSessionWhenIdle()
{
    if (!ending_ || Busy() || !session_)
        return;
    session_.reset();
    record_.reset();
    recordLock_.reset();
    ending_ = false;
}

production::Status StationEngine::StartWatch(std::uint16_t vid, std::uint16_t pid)
{
    StopWatch();
    auto monitor = production::WatchSystemChips();
    if (!monitor)
        return production::Error{monitor.error()};
    // Listening began before the list, so no chip falls between the two.
    // Those are shown, not burned: only a chip plugged in from now on is.
    for (const ChipTarget& target : production::SelectTargets(backend_, vid, pid))
        Attach(target, false);
    stopWatch_ = std::make_unique<production::StopSignal>();
    watch_ = std::thread([this, vid, pid, source = std::shared_ptr(std::move(*monitor))] {
        const production::Status watched = production::WatchForChipsAndRemovals(
            *source, *stopWatch_, vid, pid,
            [this](const production::HidrawArrival& arrival) {
                const ChipTarget target{arrival.node, arrival.usbPath};
                QMetaObject::invokeMethod(this, [this, target] { Plug(target); }, Qt::QueuedConnection);
            },
            [this](const std::string& node) {
                const QString pulled = QString::fromStdString(node);
                QMetaObject::invokeMethod(this, [this, pulled] { Unplug(pulled); }, Qt::QueuedConnection);
            });
        if (!watched)
            emit noticeOnWorker("the watch for chips stopped: " + QString::fromStdString(watched.error()));
    });
    return production::Done{};
}

void StationEngine::StopWatch()
{
    if (!watch_.joinable())
        return;
    stopWatch_->Request();
    watch_.join();
    stopWatch_.reset();
}

void StationEngine::Plug(const ChipTarget& target) { Attach(target, true); }

void StationEngine::Attach(const ChipTarget& target, bool mayBurn)
{
    const std::string key = SocketKey(target);
    if (!board_.Plugged(target)) {
        emit notice(QString::fromStdString(target.path + " arrived while its socket " + key +
                                           " is still being burned; not burned"));
        return;
    }
    emit socketChanged(QString::fromStdString(key));
    if (mayBurn && autoBurn_ && session_ && !ending_)
        StartChip({target.path, key});
}

void StationEngine::Unplug(const QString& node)
{
    const std::string socket = board_.Removed(node.toStdString());
    if (!socket.empty())
        emit socketChanged(QString::fromStdString(socket));
}

int StationEngine::BurnAll()
{
    if (!session_ || ending_)
        return 0;
    int started = 0;
    for (const ChipTarget& target : board_.Unburned())
        started += StartChip(target) ? 1 : 0;
    return started;
}

bool StationEngine::BurnAgain(const QString& socket)
{
    const std::optional<ChipTarget> target = board_.AlreadyBurned(socket.toStdString());
    if (!session_ || ending_ || !target)
        return false;
    return StartChip(*target, production::BurnMode::Again);
}

bool StationEngine::StartChip(const ChipTarget& target, production::BurnMode mode)
{
    const std::string key = SocketKey(target);
    board_.Starting(key);
    emit socketChanged(QString::fromStdString(key));
    // A thread that cannot be made is reported as the chip's failure, on
    // this thread, and arrives queued like any other.
    if (session_->Start(target, mode))
        return true;
    // The session still counts the port's last chip, whose report has just
    // come: the chip waits for "Burn all" instead of showing a burn that
    // never runs.
    board_.StartRefused(key);
    emit socketChanged(QString::fromStdString(key));
    emit notice(QString::fromStdString(target.path + " was not started: its port " + key +
                                       " was still being burned; Burn all starts it"));
    return false;
}

void StationEngine::SetLabel(const QString& socket, const QString& label)
{
    board_.SetLabel(socket.toStdString(), label.trimmed().toStdString());
    emit socketChanged(socket);
}

// --- the chips' threads --------------------------------------------------------

void StationEngine::ChipStarted(const ChipTarget& target, const std::optional<production::Serial>& serial)
{
    emit chipStartedOnWorker(QString::fromStdString(SocketKey(target)),
                             serial ? static_cast<qint64>(*serial) : qint64{-1});
}

void StationEngine::ChipProgress(const ChipTarget& target, std::string_view text, int percent)
{
    emit chipProgressOnWorker(QString::fromStdString(SocketKey(target)), QString::fromUtf8(text.data(), text.size()),
                              percent);
}

void StationEngine::ChipFinished(const ChipReport& report) { emit chipFinishedOnWorker(report); }

void StationEngine::ResultsWaiting(std::size_t count) { emit resultsWaitingOnWorker(static_cast<int>(count)); }

// --- back on the UI thread -------------------------------------------------------

void StationEngine::OnStarted(const QString& socket, qint64 serial)
{
    board_.Started(socket.toStdString(),
                   serial < 0 ? std::nullopt : std::optional<production::Serial>(static_cast<production::Serial>(serial)));
    emit socketChanged(socket);
}

void StationEngine::OnProgress(const QString& socket, const QString& text, int percent)
{
    board_.Progress(socket.toStdString(), text.toStdString(), percent);
    emit socketChanged(socket);
}

void StationEngine::OnFinished(const ChipReport& report)
{
    board_.Finished(report);
    const QString socket = QString::fromStdString(SocketKey(report.target));
    emit socketChanged(socket);
    if (const SocketView* view = board_.Socket(socket.toStdString()); view && view->state == SocketState::Failed)
        emit burnFailed(socket);
    if (!Busy()) {
        CloseSessionWhenIdle();
        emit burnsEnded();
    }
}

}  // namespace pelmora::station
