// SPDX-License-Identifier: MIT
// pelmora-station's window: the set-up, a tile per socket, the counters and
// the "Record" tab, over a StationEngine. Closing while burns run asks, and
// lets them finish before the window goes.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <map>
#include <set>

#include "station/record_tab.h"
#include "station/station_engine.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace pelmora::station {

class SetupPanel;
class SocketTile;

class StationWindow : public QMainWindow {
    Q_OBJECT
public:
    StationWindow(StationEngine& engine, QString iniPath, QWidget* parent = nullptr);

    // Starts burning with the set-up as entered: the set-up's error, or
    // empty when the record is being connected to (on a thread of its own);
    // startFinished() then tells how that went.
    QString StartBurning();
    bool Starting() const { return engine_.Connecting(); }
    // The last start's error from the record; empty when it burns.
    QString StartError() const { return startError_; }
    // No chip starts any more; the window closes once the burns under way
    // have finished and are recorded (at once when none is).
    void CloseWhenBurnsEnd();
    // Watches for chips with the set-up's IDs (again, when they changed);
    // the error, or empty.
    QString Watch();
    void StopBurning();

    // The question asked when the window closes while `burns` run: true to
    // close once they have finished. Tests answer it.
    using CloseQuestion = std::function<bool(int burns)>;
    void SetCloseQuestion(CloseQuestion question) { closeQuestion_ = std::move(question); }
    // The name asked for a socket; none: cancelled. Tests answer it.
    using LabelQuestion = std::function<std::optional<QString>(const QString& socket, const QString& current)>;
    void SetLabelQuestion(LabelQuestion question) { labelQuestion_ = std::move(question); }
    // Asked before a chip found already burned is burned again: its OK
    // serial is then replaced by a new one. True: burn it.
    using AgainQuestion = std::function<bool(const QString& socket, const QString& state)>;
    void SetAgainQuestion(AgainQuestion question) { againQuestion_ = std::move(question); }

    const std::map<QString, SocketTile*>& Tiles() const { return tiles_; }
    SetupPanel* Setup() const { return setupPanel_; }
    RecordTab* Record() const { return recordTab_; }
    QString SessionText() const;
    QString RecordCountsText() const;
    // "3 results waiting for the record" while the journal holds some.
    QString WaitingShown() const;
    QString AlarmText() const;
    bool Alarmed() const;
    QPushButton* BurnAllButton() const { return burnAll_; }
    QTabWidget* Tabs() const { return tabs_; }
    bool ClosingWhenDone() const { return closeWhenDone_; }

signals:
    void startFinished(const QString& error);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SocketChanged(const QString& socket);
    void ShowSocket(const QString& socket);
    void ShowPendingProgress();
    void ShowCounters();
    void ShowAlarm();
    void LogFailure(const QString& socket) const;
    void Rename(const QString& socket);
    void BurnAgain(const QString& socket);
    void UpdateLocks();
    void Begun(const QString& error);
    void FitScreen();
    void Save();

    StationEngine& engine_;
    QString iniPath_;
    StationSetup setup_;
    SetupPanel* setupPanel_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* burnAll_;
    QCheckBox* autoBurn_;
    QLabel* alarm_;
    QLabel* session_;
    QLabel* recordCounts_;
    QLabel* waiting_;
    QGridLayout* grid_;
    QTabWidget* tabs_;
    RecordTab* recordTab_;
    QLabel* setupSummary_;  // the set-up in a line, while it is folded
    std::map<QString, SocketTile*> tiles_;
    // Progress is drawn a few times a second: a gang's thousands of
    // percentages would otherwise hold the UI thread.
    std::set<QString> pendingProgress_;
    QTimer* progressTimer_;
    QElapsedTimer since_;
    bool closeWhenDone_ = false;
    QString startError_;
    bool startAskedHere_ = false;  // by the button: a failure is said in a box
    std::optional<std::pair<std::uint16_t, std::uint16_t>> watched_;
    CloseQuestion closeQuestion_;
    LabelQuestion labelQuestion_;
    AgainQuestion againQuestion_;
};

}  // namespace pelmora::station
