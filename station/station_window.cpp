// SPDX-License-Identifier: MIT
#include "station/station_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QFileInfo>
#include <QInputDialog>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "production/conninfo.h"
#include "production/serial.h"
#include "station/setup_panel.h"
#include "station/socket_tile.h"

namespace pelmora::station {

namespace {

// Runs the operator's main window: it turns clicks into calls on the StationEngine and the
// engine's signals back into tiles, counters and the alarm band. StartBurning checks the set-up
// panel and asks the engine to begin; the answer comes later in Begun, which saves the set-up and
// opens or locks the controls. Socket signals carry just a port name, and the window then reads
// the current state from engine_.Board(). The set-up in setup_ is shared by starting, renaming and
// saving. Closing while the engine is busy is put off until burnsEnded.
constexpr int kTileColumns = 4;
// Percentages are gathered for this long before the tiles are redrawn, so about ten rounds a
// second at most.
constexpr int kProgressMs = 100;

// With no burns there is nothing to divide by, so "-" is shown. 100.0 comes first to keep the
// division in floating point: 2 OK and 1 failed give "66.7%".
QString YieldText(int ok, int failed)
{
    return ok + failed == 0 ? "-" : QString::number(100.0 * ok / (ok + failed), 'f', 1) + "%";
}

}  // namespace

// Members are initialised in the order the class declares them, so iniPath_ must be declared
// before setup_, which is loaded through it. The widgets made here without a parent get one when
// the layouts and tabs below take them in.
StationWindow::StationWindow(StationEngine& engine, QString iniPath, QWidget* parent)
    : QMainWindow(parent), engine_(engine), iniPath_(std::move(iniPath)), setup_(LoadSetup(iniPath_)),
      setupPanel_(new SetupPanel), start_(new QPushButton("Start burning")), stop_(new QPushButton("Stop")),
      burnAll_(new QPushButton("Burn all")), autoBurn_(new QCheckBox("Burn each chip when it is plugged in")),
      alarm_(new QLabel), session_(new QLabel), recordCounts_(new QLabel), waiting_(new QLabel), grid_(new QGridLayout),
      tabs_(new QTabWidget), recordTab_(new RecordTab), setupSummary_(new QLabel), progressTimer_(new QTimer(this))
{
    progressTimer_->setSingleShot(true);
    progressTimer_->setInterval(kProgressMs);
    connect(progressTimer_, &QTimer::timeout, this, &StationWindow::ShowPendingProgress);
    setWindowTitle("pelmora-station");
    setupPanel_->Show(setup_);
    // The saved labels are handed over once; afterwards Rename passes each change to both the
    // engine and setup_.
    for (const auto& [port, label] : setup_.labels)
        engine_.SetLabel(QString::fromStdString(port), QString::fromStdString(label));
    // The toggled signal is not connected yet, so ticking the box does not reach the engine; the
    // next line has to tell it.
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

    // True means closing once the burns have ended; any other answer leaves the window open and
    // the line running.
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
    // Cancel gives nullopt and changes nothing, while OK with an empty text gives an empty string,
    // which Rename takes as removing the label.
    labelQuestion_ = [this](const QString& socket, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, "Name the socket", "A short name for the socket at " + socket, QLineEdit::Normal,
                                  current, &ok);
        return ok ? std::optional(text) : std::nullopt;
    };

    connect(start_, &QPushButton::clicked, this, [this] {
        const QString error = StartBurning();
        // Remembers that this button asked for the start, so that Begun opens a message box if the
        // record refuses later. A start asked for in another way is answered through startFinished
        // and the status line.
        startAskedHere_ = error.isEmpty();
        if (!error.isEmpty())
            QMessageBox::warning(this, "pelmora-station", error);
    });
    connect(&engine_, &StationEngine::begun, this, &StationWindow::Begun);
    connect(stop_, &QPushButton::clicked, this, &StationWindow::StopBurning);
    connect(burnAll_, &QPushButton::clicked, this, [this] { engine_.BurnAll(); });
    connect(autoBurn_, &QCheckBox::toggled, this, [this](bool on) {
        engine_.SetAutoBurn(on);
        setup_.autoBurn = on;
        UpdateLocks();
    });
    connect(&engine_, &StationEngine::socketChanged, this, &StationWindow::SocketChanged);
    connect(&engine_, &StationEngine::burnFailed, this, [this](const QString& socket) {
        QApplication::beep();
        LogFailure(socket);
    });
    connect(&engine_, &StationEngine::notice, this, [this](const QString& text) { statusBar()->showMessage(text); });
    connect(&engine_, &StationEngine::resultsWaitingChanged, this, [this](int count) {
        waiting_->setText(engine_.WaitingText());
        waiting_->setVisible(count != 0);
    });
    // The close() here passes through closeEvent again, which accepts it once the engine is no
    // longer busy.
    connect(&engine_, &StationEngine::burnsEnded, this, [this] {
        UpdateLocks();
        recordTab_->Refresh();
        if (closeWhenDone_)
            close();
    });
    // These counts come from the record as the record tab read it; ShowCounters shows the engine's
    // own session counters beside them.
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
    setupLayout->addWidget(setupSummary_);
    setupSummary_->setWordWrap(true);
    setupSummary_->hide();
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
    layout->addWidget(waiting_);
    waiting_->setVisible(false);
    // The stretch of 1 gives spare height to the tiles rather than to the labels above them.
    layout->addWidget(scroll, 1);
    tabs_->addTab(station, "Station");
    tabs_->addTab(recordTab_, "Record");
    setCentralWidget(tabs_);
    statusBar();  // the status line is there from the start: the fit counts it
    FitScreen();

    // Must run before ShowCounters, which reads the elapsed time for the hourly rate.
    since_.start();
    recordTab_->SetRecord(setup_.record);
    ShowCounters();
    UpdateLocks();
}

// Returns an error that is known at once. An empty string means only that the engine took the
// request; whether the record answered is told by Begun.
QString StationWindow::StartBurning()
{
    if (const QString problem = setupPanel_->Problem(); !problem.isEmpty())
        return problem;
    // From here setup_ holds the new entries even if a later step refuses them, and closing the
    // window saves them.
    setup_ = setupPanel_->Entered(setup_);
    // Has to succeed before BeginInBackground, where the panel's image is dereferenced without a
    // further check.
    if (const QString error = setupPanel_->ShowImage(); !error.isEmpty())
        return error;
    if (const production::Status begun = engine_.BeginInBackground(setup_, *setupPanel_->Image()); !begun)
        return QString::fromStdString(begun.error());
    startError_.clear();
    statusBar()->showMessage("Connecting to the record " + ShownRecord(setup_.record) + "…");
    UpdateLocks();
    return {};
}

// The record answered (or did not): the line runs, or the set-up opens again.
void StationWindow::Begun(const QString& error)
{
    startError_ = error;
    UpdateLocks();
    if (!error.isEmpty()) {
        statusBar()->showMessage("Not burning: " + error);  // the record hides the password
        // Sent before the message box, which would otherwise hold up the listeners until the
        // operator dismisses it.
        emit startFinished(error);
        if (std::exchange(startAskedHere_, false))
            QMessageBox::warning(this, "pelmora-station", error);
        return;
    }
    startAskedHere_ = false;
    // Starting writes station.ini only after the record has answered, not when the start is merely
    // asked for.
    Save();
    recordTab_->SetRecord(setup_.record);
    QString burning = "Burning into the record " + engine_.RecordShown();
    // A restart with boards in their sockets: they are burned only when asked.
    if (const auto waiting = engine_.Board().Unburned().size(); waiting != 0)
        burning += QString("; %1 chip(s) already in their sockets wait for Burn all").arg(waiting);
    if (const std::string tls = production::TlsWarning(setup_.record.toStdString()); !tls.empty())
        burning += " — warning: " + QString::fromStdString(tls);
    statusBar()->showMessage(burning);
    // Only a watch that Watch() set up before is renewed, and only when the chip IDs differ from
    // those it was given. A watch error takes the place of the burning message, as the status line
    // shows one message at a time.
    if (watched_ && *watched_ != std::pair(setup_.vid, setup_.pid)) {
        if (const QString watchError = Watch(); !watchError.isEmpty())
            statusBar()->showMessage(watchError);
    }
    UpdateLocks();
    emit startFinished({});
}

QString StationWindow::Watch()
{
    // Noted before the result is known: after a failed watch, Begun calls Watch() again only if
    // the IDs change.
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

// A window that a 1366x768 screen holds whole, with room for a title bar
// and a panel: the status line stays on the screen.
void StationWindow::FitScreen()
{
    constexpr int kFrameAllowance = 40;
    QSize size(1000, 760);
    // Each side is cut down on its own. With 1366x768 available, the height becomes 768 - 40 = 728
    // and the width stays 1000; with 1080 available, 760 fits and is kept.
    if (const QScreen* shown = screen())
        size = size.boundedTo(shown->availableGeometry().size() - QSize(0, kFrameAllowance));
    resize(size);
}

// The set-up cannot change under a run: it is locked from Start to Stop,
// and folded to one line so that the tiles have the height.
void StationWindow::UpdateLocks()
{
    // Worked out afresh from the engine on each call, so it may be called at any time. Connecting
    // counts as burning: the set-up given to the engine stays locked and Stop is usable while the
    // record has yet to answer.
    const bool burning = engine_.Burning() || engine_.Connecting();
    setupPanel_->setEnabled(!burning);
    setupPanel_->setHidden(burning);
    setupSummary_->setHidden(!burning);
    // One arg() call fills all the places in a single pass, so a file name that itself contains
    // "%2" is shown as it is.
    if (burning)
        setupSummary_->setText(QString("%1 (%2%3) into the record %4; Stop to change the set-up")
                                   .arg(QFileInfo(setup_.imagePath).fileName(), EepromName(setup_.eepromType),
                                        setup_.differential ? ", only the words that differ" : "",
                                        engine_.RecordShown()));
    // While the window waits to close, neither Start nor Burn all may bring in new work.
    start_->setEnabled(!burning && !closeWhenDone_);
    stop_->setEnabled(burning);
    burnAll_->setEnabled(engine_.Burning() && !closeWhenDone_);
}

// A new state shows at once; a percentage waits for the next round.
void StationWindow::SocketChanged(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    const bool moving = view && (view->state == SocketState::Writing || view->state == SocketState::Verifying);
    // count() comes first because tiles_[socket] would insert a null tile for an unknown socket.
    // The tile's text is compared by its beginning: Writing after Writing waits for the timer,
    // while Writing to Verifying is drawn at once.
    if (moving && tiles_.count(socket) && tiles_[socket]->StateText().startsWith(QString::fromUtf8(ToText(view->state)))) {
        pendingProgress_.insert(socket);
        // A running timer is not restarted; otherwise a steady stream of changes could keep
        // pushing the redraw away.
        if (!progressTimer_->isActive())
            progressTimer_->start();
        return;
    }
    // The draw below already shows the newest state, so a waiting percentage for this socket is
    // dropped.
    pendingProgress_.erase(socket);
    ShowSocket(socket);
}

void StationWindow::ShowPendingProgress()
{
    // The set is emptied before the drawing starts, so a socket added meanwhile goes into a fresh
    // set and not the one being walked. Several changes of one socket end in one draw of its
    // current state.
    for (const QString& socket : std::exchange(pendingProgress_, {}))
        ShowSocket(socket);
}

void StationWindow::ShowSocket(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    if (!view)
        return;
    // A reference to the map's own entry: a new socket starts as null, and the assignment below
    // stores the tile in tiles_.
    SocketTile*& tile = tiles_[socket];
    if (!tile) {
        tile = new SocketTile;
        connect(tile, &SocketTile::renameAsked, this, [this, socket] { Rename(socket); });
        connect(tile, &SocketTile::burnAgainAsked, this, [this, socket] { BurnAgain(socket); });
        // Tiles keep the order of their ports: lay them all out again.
        int i = 0;
        // A new port may sort before existing ones and shift them. The fifth tile has i = 4 and
        // lands in row 1, column 0.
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
    // Counted from the building of the window, not from Start, so idle time lowers the hourly
    // rate.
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
// that shows FAILED is named until a new chip is plugged there. Only a chip
// still in its socket is asked to be taken out.
void StationWindow::ShowAlarm()
{
    // Rebuilt from all sockets each time, so the band disappears by itself when the last one
    // leaves the Failed state.
    QStringList present, gone;
    for (const auto& [key, socket] : engine_.Board().Sockets())
        if (socket.state == SocketState::Failed)
            (socket.removed || socket.pulledOut ? gone : present) << QString::fromStdString(socket.Title());
    QStringList parts;
    if (!present.isEmpty())
        parts << present.join(", ") + " — take the chip out";
    if (!gone.isEmpty())
        parts << gone.join(", ") + " — the chip is out: plug one in to burn it again";
    alarm_->setVisible(!parts.isEmpty());
    alarm_->setText(parts.isEmpty() ? QString() : "FAILED: " + parts.join("; "));
}

// The tile says it in the operator's words; the log keeps the link's own
// words and codes.
void StationWindow::LogFailure(const QString& socket) const
{
    if (const SocketView* view = engine_.Board().Socket(socket.toStdString()))
        std::fprintf(stderr, "pelmora-station: %s: FAILED %s: %s\n", view->Title().c_str(), view->failedStep.c_str(),
                     view->reason.c_str());
}

QString StationWindow::AlarmText() const { return alarm_->text(); }
// Asks for the label's own hidden flag; isVisible() would also be false while the window itself is
// not shown.
bool StationWindow::Alarmed() const { return !alarm_->isHidden(); }
QString StationWindow::SessionText() const { return session_->text(); }
QString StationWindow::RecordCountsText() const { return recordCounts_->text(); }

QString StationWindow::WaitingShown() const { return waiting_->isHidden() ? QString() : waiting_->text(); }

void StationWindow::BurnAgain(const QString& socket)
{
    const SocketView* view = engine_.Board().Socket(socket.toStdString());
    if (!view || !view->alreadyBurned)
        return;
    // The texts are copied before the dialog opens and view is not used after it, since engine
    // signals can run while the question is open.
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
    // The label is stored trimmed, so one of blanks only counts as empty and its entry is taken
    // out again before saving.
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
        // The watch ends first, so no newly plugged chip is reported while the engine is being
        // ended.
        engine_.StopWatch();
        engine_.End();
        Save();
        event->accept();
        return;
    }
    event->ignore();
    // The operator has already agreed to wait, so a further try to close does not ask again.
    if (closeWhenDone_)
        return;
    int burns = 0;
    // Two sockets writing, one verifying and one failed give 3 in the question.
    for (const auto& [key, socket] : engine_.Board().Sockets())
        burns += socket.state == SocketState::Writing || socket.state == SocketState::Verifying ? 1 : 0;
    if (closeQuestion_(burns))
        CloseWhenBurnsEnd();
}

// Like the command line's first Ctrl+C: nothing new starts, the burns
// under way finish and are recorded, then the window goes.
void StationWindow::CloseWhenBurnsEnd()
{
    // The burns may have ended while the question was open. burnsEnded then came before
    // closeWhenDone_ was set and will not close the window, so it is closed here.
    if (!engine_.Busy()) {
        close();
        return;
    }
    // Set before End(), so that a burnsEnded arriving during that call already finds it.
    closeWhenDone_ = true;
    engine_.StopWatch();
    engine_.End();
    statusBar()->showMessage("Closing once the burns under way have finished…");
    UpdateLocks();
}

}  // namespace pelmora::station
