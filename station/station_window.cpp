// SPDX-License-Identifier: MIT
#include "station/station_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "production/serial.h"
#include "station/setup_panel.h"
#include "station/socket_tile.h"

namespace pelmora::station {

namespace {

constexpr int kTileColumns = 4;
constexpr int kProgressMs = 100;

QString YieldText(int ok, int failed)
{
    return ok + failed == 0 ? "-" : QString::number(100.0 * ok / (ok + failed), 'f', 1) + "%";
}

}  // namespace

StationWindow::StationWindow(StationEngine& engine, QString iniPath, QWidget* parent)
    : QMainWindow(parent), engine_(engine), iniPath_(std::move(iniPath)), setup_(LoadSetup(iniPath_)),
      setupPanel_(new SetupPanel), start_(new QPushButton("Start burning")), stop_(new QPushButton("Stop")),
      burnAll_(new QPushButton("Burn all")), autoBurn_(new QCheckBox("Burn each chip when it is plugged in")),
      alarm_(new QLabel), session_(new QLabel), recordCounts_(new QLabel), grid_(new QGridLayout),
      tabs_(new QTabWidget), recordTab_(new RecordTab), progressTimer_(new QTimer(this))
{
    progressTimer_->setSingleShot(true);
    progressTimer_->setInterval(kProgressMs);
    connect(progressTimer_, &QTimer::timeout, this, &StationWindow::ShowPendingProgress);
    setWindowTitle("pelmora-station");
    setupPanel_->Show(setup_);
    for (const auto& [port, label] : setup_.labels)
        engine_.SetLabel(QString::fromStdString(port), QString::fromStdString(label));
    autoBurn_->setChecked(setup_.autoBurn);
    engine_.SetAutoBurn(setup_.autoBurn);
    QFont big = alarm_->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    alarm_->setFont(big);
    alarm_->setAlignment(Qt::AlignCenter);
    alarm_->setWordWrap(true);
    alarm_->hide();
    alarm_->setStyleSheet("background: #b3121f; color: white; padding: 12px;");

    closeQuestion_ = [this](int burns) {
        return QMessageBox::question(this, "pelmora-station",
                                     QString("%1 burn(s) are under way. No chip starts any more; close the window "
                                             "once they have finished and are recorded?")
                                         .arg(burns)) == QMessageBox::Yes;
    };
    againQuestion_ = [this](const QString& socket, const QString& state) {
        return QMessageBox::question(this, "pelmora-station",
                                     QString("The chip in %1 reads %2. Burn it again? It gets a new serial, and the "
                                             "record notes that it replaces the old one.")
                                         .arg(socket, state)) == QMessageBox::Yes;
    };
    labelQuestion_ = [this](const QString& socket, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, "Name the socket", "A short name for the socket at " + socket, QLineEdit::Normal,
                                  current, &ok);
        return ok ? std::optional(text) : std::nullopt;
    };

    connect(start_, &QPushButton::clicked, this, [this] {
        if (const QString error = StartBurning(); !error.isEmpty())
            QMessageBox::warning(this, "pelmora-station", error);
    });
    connect(stop_, &QPushButton::clicked, this, &StationWindow::StopBurning);
    connect(burnAll_, &QPushButton::clicked, this, [this] { engine_.BurnAll(); });
    connect(autoBurn_, &QCheckBox::toggled, this, [this](bool on) {
        engine_.SetAutoBurn(on);
        setup_.autoBurn = on;
        UpdateLocks();
    });
    connect(&engine_, &StationEngine::socketChanged, this, &StationWindow::SocketChanged);
    connect(&engine_, &StationEngine::burnFailed, this, [this] { QApplication::beep(); });
    connect(&engine_, &StationEngine::notice, this, [this](const QString& text) { statusBar()->showMessage(text); });
    connect(&engine_, &StationEngine::burnsEnded, this, [this] {
        UpdateLocks();
        recordTab_->Refresh();
        if (closeWhenDone_)
            close();
    });
    connect(recordTab_, &RecordTab::countsRead, this, [this](RecordCounts counts) {
        recordCounts_->setText(QString("Record: %1 OK, %2 failed, yield %3")
                                   .arg(counts.ok)
                                   .arg(counts.failed)
                                   .arg(YieldText(counts.ok, counts.failed)));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(burnAll_);
    buttons->addWidget(autoBurn_);
    buttons->addStretch();
    auto* setupBox = new QGroupBox("Set-up");
    auto* setupLayout = new QVBoxLayout(setupBox);
    setupLayout->addWidget(setupPanel_);
    auto* tiles = new QWidget;
    auto* tilesLayout = new QVBoxLayout(tiles);
    tilesLayout->addLayout(grid_);
    tilesLayout->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(tiles);
    scroll->setWidgetResizable(true);
    auto* station = new QWidget;
    auto* layout = new QVBoxLayout(station);
    layout->addWidget(setupBox);
    layout->addLayout(buttons);
    layout->addWidget(alarm_);
    layout->addWidget(session_);
    layout->addWidget(recordCounts_);
    layout->addWidget(scroll, 1);
    tabs_->addTab(station, "Station");
    tabs_->addTab(recordTab_, "Record");
    setCentralWidget(tabs_);
    resize(1000, 760);

    since_.start();
    recordTab_->SetRecord(setup_.record);
    ShowCounters();
    UpdateLocks();
}

QString StationWindow::StartBurning()
{
    if (const QString problem = setupPanel_->Problem(); !problem.isEmpty())
        return problem;
    setup_ = setupPanel_->Entered(setup_);
    if (const QString error = setupPanel_->ShowImage(); !error.isEmpty())
        return error;
    if (const production::Status begun = engine_.Begin(setup_, *setupPanel_->Image()); !begun)
        return QString::fromStdString(begun.error());  // the record hides the password
    Save();
    recordTab_->SetRecord(setup_.record);
    // A restart with boards in their sockets: they are burned only when asked.
    const auto waiting = engine_.Board().Unburned().size();
    statusBar()->showMessage("Burning into the record " + engine_.RecordShown() +
                             (waiting == 0 ? QString()
                                           : QString("; %1 chip(s) already in their sockets wait for Burn all")
                                                 .arg(waiting)));
    if (watched_ && *watched_ != std::pair(setup_.vid, setup_.pid)) {
        if (const QString error = Watch(); !error.isEmpty())
            statusBar()->showMessage(error);
    }
    UpdateLocks();
    return {};
}

QString StationWindow::Watch()
{
    watched_ = std::pair(setup_.vid, setup_.pid);
    const production::Status watching = engine_.StartWatch(setup_.vid, setup_.pid);
    if (watching)
        return {};
    return "Chips being plugged in cannot be seen: " + QString::fromStdString(watching.error()) +
           "; plug them in before Start burning, or use Burn all";
}

void StationWindow::StopBurning()
{
    engine_.End();
    UpdateLocks();
}

// The set-up cannot change under a run: it is locked from Start to Stop.
void StationWindow::UpdateLocks()
{
    const bool burning = engine_.Burning();
    setupPanel_->setEnabled(!burning);
    start_->setEnabled(!burning && !closeWhenDone_);
    stop_->setEnabled(burning);
    burnAll_->setEnabled(burning && !closeWhenDone_);
}

// A new state shows at once; a percentage waits for the next round.
void StationWindow::SocketChanged(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    const bool moving = view && (view->state == SocketState::Writing || view->state == SocketState::Verifying);
    if (moving && tiles_.count(socket) && tiles_[socket]->StateText().startsWith(QString::fromUtf8(ToText(view->state)))) {
        pendingProgress_.insert(socket);
        if (!progressTimer_->isActive())
            progressTimer_->start();
        return;
    }
    pendingProgress_.erase(socket);
    ShowSocket(socket);
}

void StationWindow::ShowPendingProgress()
{
    for (const QString& socket : std::exchange(pendingProgress_, {}))
        ShowSocket(socket);
}

void StationWindow::ShowSocket(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    if (!view)
        return;
    SocketTile*& tile = tiles_[socket];
    if (!tile) {
        tile = new SocketTile;
        connect(tile, &SocketTile::renameAsked, this, [this, socket] { Rename(socket); });
        connect(tile, &SocketTile::burnAgainAsked, this, [this, socket] { BurnAgain(socket); });
        // Tiles keep the order of their ports: lay them all out again.
        int i = 0;
        for (const auto& [name, each] : tiles_)
            grid_->addWidget(each, i / kTileColumns, i % kTileColumns), ++i;
    }
    tile->Show(*view);
    ShowCounters();
    ShowAlarm();
    UpdateLocks();
}

void StationWindow::ShowCounters()
{
    const SessionCounters& counters = engine_.Board().Counters();
    const auto elapsed = std::chrono::seconds(since_.elapsed() / 1000);
    session_->setText(
        QString("This station: %1 OK, %2 failed, yield %3, last serial %4, %5 burns/hour")
            .arg(counters.ok)
            .arg(counters.failed)
            .arg(YieldText(counters.ok, counters.failed))
            .arg(counters.lastSerial ? QString::fromStdString(production::FormatSerial(*counters.lastSerial)) : "-")
            .arg(BurnsPerHour(counters.Burns(), elapsed), 0, 'f', 0));
}

// A failure turns a band across the window red, in words as well: a socket
// that shows FAILED is named until a new chip is plugged there.
void StationWindow::ShowAlarm()
{
    QStringList failed;
    for (const auto& [key, socket] : engine_.Board().Sockets())
        if (socket.state == SocketState::Failed)
            failed << QString::fromStdString(socket.Title());
    alarm_->setVisible(!failed.isEmpty());
    alarm_->setText(failed.isEmpty() ? QString() : "FAILED: " + failed.join(", ") + " — take the chip out");
}

QString StationWindow::AlarmText() const { return alarm_->text(); }
bool StationWindow::Alarmed() const { return !alarm_->isHidden(); }
QString StationWindow::SessionText() const { return session_->text(); }
QString StationWindow::RecordCountsText() const { return recordCounts_->text(); }

void StationWindow::BurnAgain(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    if (!view || !view->alreadyBurned)
        return;
    if (againQuestion_(QString::fromStdString(view->Title()), QString::fromStdString(view->StateText())))
        engine_.BurnAgain(socket);
}

void StationWindow::Rename(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    const auto label = labelQuestion_(socket, view ? QString::fromStdString(view->label) : QString());
    if (!label)
        return;
    engine_.SetLabel(socket, *label);
    setup_.labels[socket.toStdString()] = label->trimmed().toStdString();
    if (label->trimmed().isEmpty())
        setup_.labels.erase(socket.toStdString());
    Save();
}

void StationWindow::Save()
{
    if (!SaveSetup(setup_, iniPath_))
        statusBar()->showMessage("The set-up cannot be saved in " + iniPath_);
}

void StationWindow::closeEvent(QCloseEvent* event)
{
    if (!engine_.Busy()) {
        engine_.StopWatch();
        engine_.End();
        Save();
        event->accept();
        return;
    }
    event->ignore();
    if (closeWhenDone_)
        return;
    int burns = 0;
    for (const auto& [key, socket] : engine_.Board().Sockets())
        burns += socket.state == SocketState::Writing || socket.state == SocketState::Verifying ? 1 : 0;
    if (closeQuestion_(burns))
        CloseWhenBurnsEnd();
}

// Like the command line's first Ctrl+C: nothing new starts, the burns
// under way finish and are recorded, then the window goes.
void StationWindow::CloseWhenBurnsEnd()
{
    if (!engine_.Busy()) {
        close();
        return;
    }
    closeWhenDone_ = true;
    engine_.StopWatch();
    engine_.End();
    statusBar()->showMessage("Closing once the burns under way have finished…");
    UpdateLocks();
}

}  // namespace pelmora::station
