// SPDX-License-Identifier: MIT
// The gang engine: one image burned into many chips at once, one thread and
// one chip link each (a link's register cache is its own), every chip with
// the next serial number of a series. Each chip's serial is reserved in the
// production record before the chip is touched, and its result is recorded
// after; a chip that fails, pulled out or otherwise, fails alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/hid_device.h"
#include "device/sleeper.h"
#include "image/records.h"
#include "production/chip_run.h"
#include "production/expected.h"
#include "production/gang_job.h"
#include "production/production_record.h"
#include "production/result_journal.h"

namespace pelmora::production {

// A node asked for that is no chip to burn: burning it would only spoil a
// serial, so it is refused before any is reserved.
struct RefusedPath {
    std::string path;
    std::string reason;    // "does not exist", "is not a hidraw node of a chip with 0c76:161b", ...
    bool missing = false;  // nothing is there (yet): a watch may see a chip arrive at it
};

struct TargetChoice {
    std::vector<ChipTarget> targets;
    std::vector<RefusedPath> refused;
};

// The chips to burn: the interfaces at `paths` when some are given, else
// every interface with the IDs. A given path is taken only when it is an
// interface with the IDs that can be opened. A chip with several interfaces
// of these IDs is burned once, through the first one listed, as a
// single-chip write would open it.
TargetChoice ChooseTargets(HidBackend& backend, std::uint16_t vid, std::uint16_t pid,
                           const std::vector<std::string>& paths);
// The targets of ChooseTargets, for a caller that needs no reasons.
std::vector<ChipTarget> SelectTargets(HidBackend& backend, std::uint16_t vid, std::uint16_t pid,
                                      const std::vector<std::string>& paths = {});

// "already burned: serial 0c7600001005"
std::string AlreadyBurnedText(Serial serial);

// Told what the chips do. Calls come from the chips' threads, one at a time
// for the whole gang, so an observer needs no lock of its own.
class GangObserver {
public:
    virtual ~GangObserver() = default;
    virtual void ChipStarted(const ChipTarget& target, const std::optional<Serial>& serial)
    {
        (void)target;
        (void)serial;
    }
    // The transfer's progress text; told when the percentage changes.
    virtual void ChipProgress(const ChipTarget& target, std::string_view text, int percent)
    {
        (void)target;
        (void)text;
        (void)percent;
    }
    virtual void ChipFinished(const ChipReport& report) { (void)report; }
    // The number of results waiting in the journal for the record changed.
    virtual void ResultsWaiting(std::size_t count) { (void)count; }
};

class GangSession {
public:
    // The backend must open interfaces by path (HidBackend::OpenPath); the
    // sleeper is shared by the chips' threads (RealSleeper() is).
    GangSession(HidBackend& backend, ProductionRecord& record, Sleeper& sleeper, GangObserver& observer);
    // Waits for the chips under way.
    ~GangSession();
    GangSession(const GangSession&) = delete;
    GangSession& operator=(const GangSession&) = delete;

    // Checks the job, finds or creates its serial series and replays the
    // results an earlier run left in the record's journal. An image whose
    // format mark is not the chip's is refused: a production line has nobody
    // to answer the question the window asks.
    Status Prepare(const GangJob& job);

    // A result the record cannot take (unreachable, locked, or busy with
    // another step for longer than this) waits in the record's journal and
    // is replayed, in order, once the record answers again: at the next
    // reservation, the next result, or ReplayJournal().
    static constexpr std::chrono::milliseconds kRecordWait{2000};
    ReplayOutcome ReplayJournal();
    std::size_t ResultsWaiting() const { return waiting_; }
    std::string JournalPath() const;
    // The journal's folder; empty: StateFolder()/journal. Before Prepare.
    void SetJournalFolder(std::string folder) { journalFolder_ = std::move(folder); }
    // The SHA-256 of the image's EEPROM bytes, as recorded with each burn.
    const std::string& ImageHash() const;

    // Burns the chip on a thread of its own, which leaves SIGINT and SIGTERM
    // to the program's other threads. False when the session is not
    // prepared or that node or USB device is being burned already. A thread
    // that cannot be made is the chip's failure at step "start", reported
    // as any other.
    bool Start(const ChipTarget& target, BurnMode mode = BurnMode::Once);

    // Where the per-chip locks live (empty: $XDG_RUNTIME_DIR). A chip is
    // burned under an exclusive lock named after its node, so that a second
    // burner on this machine (another station, a `burn --watch` left
    // running) leaves it alone and says who holds it.
    void SetLockFolder(std::string folder) { lockFolder_ = std::move(folder); }

    // Makes a chip's thread; the seam for tests of a thread that cannot be
    // made (std::system_error). It runs in the starting thread.
    using ThreadStarter = ChipRun::ThreadStarter;
    void SetThreadStarter(ThreadStarter starter) { threadStarter_ = std::move(starter); }
    // No chip reserves a serial from now on: one still being read is
    // reported at step "stopped", untouched; the burns under way finish.
    // Safe from any thread.
    void StopStarting() { stopping_.store(true); }
    // Until every chip started has finished.
    void Wait();
    std::size_t Running() const;
    // The reports of the chips finished so far, in the order they finished.
    std::vector<ChipReport> Reports() const;

private:
    ChipReport Burn(const ChipRun& run);
    ChipReport BurnLocked(const ChipRun& run);
    // The OK serial the chip carries, if any; false with the report filled
    // when the chip cannot be read or the record asked.
    // `held` gets what the chip holds: the first block, or the whole EEPROM
    // for a differential burn.
    bool CheckCarried(const ChipRun& run, ChipReport& report, std::optional<Serial>& carried, RomImageBytes& held);
    ChipReport BurnReserved(const ChipRun& run, const Reservation& reservation, const RomImageBytes& held);
    void RunChip(ChipRun& run) noexcept;
    void Finished(const ChipReport& report, ChipRun* run) noexcept;
    void RecordResult(ChipReport& report);
    void Journal(ChipReport& report, const BurnEnd& end, const std::string& why);
    ReplayOutcome ReplayLocked();  // under recordMutex_
    void TellWaiting();
    void RefreshCounts();
    bool Busy(const ChipTarget& target) const;  // under mutex_
    std::size_t RunningLocked() const;          // under mutex_

    HidBackend& backend_;
    ProductionRecord& record_;
    Sleeper& sleeper_;
    GangObserver& observer_;

    std::shared_ptr<const PreparedJob> prepared_;  // under mutex_; each run keeps its own
    std::string lockFolder_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // prepared_, runs_, reports_
    std::condition_variable runDone_;  // a run was marked done
    std::mutex recordMutex_;  // the record serves one thread at a time
    std::unique_ptr<ResultJournal> journal_;
    std::string journalFolder_;
    std::atomic<std::size_t> waiting_{0};
    std::atomic<std::size_t> replayable_{0};  // of waiting_: what a replay could write; it goes first
    std::mutex countMutex_;                   // a count read from the journal and set as one
    std::size_t waitingTold_ = 0;  // under observerMutex_
    std::mutex observerMutex_;  // observers are told one thing at a time
    // The chips started and not yet joined; a done run is let go when the
    // next one starts, or by Wait.
    std::list<std::unique_ptr<ChipRun>> runs_;
    std::vector<ChipReport> reports_;
    ThreadStarter threadStarter_ = [](std::function<void()> run) { return std::thread(std::move(run)); };
};

// Starts every target and waits; the reports in the order the chips finished.
std::vector<ChipReport> BurnAll(GangSession& session, const std::vector<ChipTarget>& targets,
                                BurnMode mode = BurnMode::Once);

}  // namespace pelmora::production
