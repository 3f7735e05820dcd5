// SPDX-License-Identifier: MIT
// The station's side of the gang engine: the same GangSession and production
// record as `pelmora-cli burn`, with the chips' events handed from their
// threads to the UI thread through queued signals, so that the UI thread
// never waits for a chip. Sockets appear as chips are plugged (the udev
// watch, on a thread of its own, or Plug() in tests) and say so when they
// are pulled (the same watch, or Unplug()); with auto-burn on a
// plugged chip is burned at once, else by BurnAll(); once per plug.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

#include "common/instance_lock.h"
#include "device/hid_device.h"
#include "device/sleeper.h"
#include "production/chip_watcher.h"
#include "production/gang_burner.h"
#include "station/socket_board.h"
#include "station/station_setup.h"

Q_DECLARE_METATYPE(pelmora::production::ChipReport)

namespace pelmora::station {

class StationEngine : public QObject, public production::GangObserver {
    Q_OBJECT
public:
    StationEngine(HidBackend& backend, Sleeper& sleeper, QObject* parent = nullptr);
    // Stops the watch and waits for the burns under way (the window asks
    // before it lets that happen).
    ~StationEngine() override;

    // Opens the record, takes this machine's lock of it (one station per
    // record: a second one says which process holds it) and prepares the
    // job; from then on chips plugged in are burned. Chips attached before
    // wait for "Burn all": a station restarted with boards in its sockets
    // does not burn them again by itself.
    production::Status Begin(const StationSetup& setup, const LoadedImage& image);
    // The same, with the record opened and the job prepared on a thread of
    // its own, so that the UI thread never waits on the network; begun()
    // says how it went. Refused while burning or connecting.
    production::Status BeginInBackground(const StationSetup& setup, const LoadedImage& image);
    bool Connecting() const { return connecting_; }
    // No chip starts any more; the record closes once the last burn ends.
    void End();
    bool Burning() const { return session_ != nullptr; }
    // Burns under way, as far as the UI thread knows and beyond.
    bool Busy() const;
    QString RecordShown() const { return recordShown_; }
    // Results kept in the record's journal until the record takes them;
    // "3 results waiting for the record", or empty when none wait.
    int ResultsWaiting() const { return waiting_; }
    QString WaitingText() const;

    // Watches for chips with these IDs on a thread of its own, after taking
    // the ones already attached.
    production::Status StartWatch(std::uint16_t vid, std::uint16_t pid);
    void StopWatch();

    // A chip arrived at the target (UI thread).
    void Plug(const production::ChipTarget& target);
    // The chip at hidraw `node` was pulled (UI thread): its socket keeps
    // its last result and says the chip is gone; a burn under way fails
    // by itself, alone.
    void Unplug(const QString& node);
    // Starts every socket whose chip has not been burned since it was
    // plugged; how many started. Each chip is read first: one that carries
    // an OK serial of the record is shown "already burned" and left alone.
    int BurnAll();
    // Burns a socket's chip that was found already burned, with a new
    // serial recorded as replacing the one it carried; false when the
    // socket holds no such chip.
    bool BurnAgain(const QString& socket);
    // Where the chip and record locks live (empty: $XDG_RUNTIME_DIR).
    void SetLockFolder(const QString& folder) { lockFolder_ = folder.toStdString(); }
    void SetAutoBurn(bool on) { autoBurn_ = on; }
    bool AutoBurn() const { return autoBurn_; }
    void SetLabel(const QString& socket, const QString& label);

    const SocketBoard& Board() const { return board_; }

signals:
    // On the UI thread.
    void socketChanged(const QString& socket);
    void burnFailed(const QString& socket);
    void burnsEnded();  // the last burn under way has finished
    void begun(const QString& error);  // BeginInBackground's end; empty: burning
    void notice(const QString& text);
    void resultsWaitingChanged(int count);

    // On the chips' threads, for what must run there (tests pull a chip in
    // the middle of its write); the UI takes them queued.
    void chipStartedOnWorker(const QString& socket, qint64 serial);  // -1: the image's serial
    void chipProgressOnWorker(const QString& socket, const QString& text, int percent);
    void chipFinishedOnWorker(const pelmora::production::ChipReport& report);
    void noticeOnWorker(const QString& text);
    void resultsWaitingOnWorker(int count);

private:
    // What Begin makes before a chip is burned; made on any thread.
    struct Prepared {
        std::unique_ptr<production::ProductionRecord> record;
        std::unique_ptr<production::GangSession> session;
        std::unique_ptr<InstanceLock> recordLock;
        bool autoBurn = true;
    };
    production::Expected<std::shared_ptr<Prepared>> Prepare(const StationSetup& setup, const LoadedImage& image);
    production::Status Install(const production::Expected<std::shared_ptr<Prepared>>& prepared);

    void ChipStarted(const production::ChipTarget& target, const std::optional<production::Serial>& serial) override;
    void ChipProgress(const production::ChipTarget& target, std::string_view text, int percent) override;
    void ChipFinished(const production::ChipReport& report) override;
    void ResultsWaiting(std::size_t count) override;

    void OnStarted(const QString& socket, qint64 serial);
    void OnProgress(const QString& socket, const QString& text, int percent);
    void OnFinished(const production::ChipReport& report);
    bool StartChip(const production::ChipTarget& target, production::BurnMode mode = production::BurnMode::Once);
    void Attach(const production::ChipTarget& target, bool mayBurn);
    void CloseSessionWhenIdle();

    HidBackend& backend_;
    Sleeper& sleeper_;
    SocketBoard board_;
    bool autoBurn_ = true;
    bool ending_ = false;
    std::unique_ptr<production::ProductionRecord> record_;
    std::unique_ptr<production::GangSession> session_;
    std::unique_ptr<InstanceLock> recordLock_;
    std::string lockFolder_;
    QString recordShown_;
    int waiting_ = 0;

    std::unique_ptr<production::StopSignal> stopWatch_;
    std::thread watch_;
    std::thread connector_;  // BeginInBackground's
    bool connecting_ = false;
    bool connectStopped_ = false;  // End() came while it connected
};

}  // namespace pelmora::station
