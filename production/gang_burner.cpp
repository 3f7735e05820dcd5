// SPDX-License-Identifier: MIT
#include "production/gang_burner.h"

#include <pthread.h>
#ifndef _WIN32
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "common/instance_lock.h"
#include "common/user_services.h"
#include "device/chip_link.h"
#include "device/eeprom_words.h"
#include "image/format_mark.h"
#include "production/image_hash.h"

namespace pelmora::production {

namespace {

constexpr unsigned kBlockBytes = 256;

// A backend that opens one node whatever IDs it is asked for: the chip link
// opens "the device" through it, and the device is the gang's chip.
class NodeBackend : public HidBackend {
public:
    NodeBackend(HidBackend& inner, std::string path) : inner_(inner), path_(std::move(path)) {}
    std::unique_ptr<HidDevice> Open(std::uint16_t, std::uint16_t, std::string* whyNot) override
    {
        return inner_.OpenPath(path_, whyNot);
    }
    std::string LockName(const std::string& node) override { return inner_.LockName(node); }

private:
    HidBackend& inner_;
    std::string path_;
};

// Boxes a chip's link would show, kept for its report: nobody is there to
// read a box, and a question is answered Cancel.
class ChipServices : public UserServices {
public:
    Answer MessageBox(Owner, std::string_view text, Buttons buttons) override
    {
        if (!texts.empty())
            texts += "; ";
        texts += text;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }

    std::string texts;
};

// The link's status line for one chip, handed on when the percentage moves.
class ChipStatus : public StatusSink {
public:
    ChipStatus(const ChipTarget& target, GangObserver& observer, std::mutex& mutex)
        : target_(target), observer_(observer), mutex_(mutex)
    {
    }
    void SetStatusText(std::string_view text) override { text_ = text; }
    void SetProgress(int percent) override
    {
        if (percent == percent_)
            return;
        percent_ = percent;
        const std::lock_guard lock(mutex_);
        observer_.ChipProgress(target_, text_, percent);
    }

private:
    const ChipTarget& target_;
    GangObserver& observer_;
    std::mutex& mutex_;
    std::string text_;
    int percent_ = -1;
};

// The pre-burn read says nothing on the chip's progress.
class QuietStatus : public StatusSink {
public:
    void SetStatusText(std::string_view) override {}
    void SetProgress(int) override {}
};

// Ctrl+C (and a stop by SIGTERM) is for the thread that watches and waits:
// delivered to a chip's thread it would interrupt a report under way
// (EINTR) and fail that chip instead of letting it finish. A new thread
// inherits its creator's mask, so the creator blocks them while it creates
// one: no signal can reach the thread before its first instruction. On
// Windows Ctrl+C runs a handler on a thread of its own and interrupts none.
class StopSignalsBlocked {
public:
#ifdef _WIN32
    StopSignalsBlocked() = default;
#else
    StopSignalsBlocked()
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, &old_);
    }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
#endif
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

#ifndef _WIN32
private:
    sigset_t old_;
#endif
};

bool SameChip(const ChipTarget& a, const ChipTarget& b)
{
    return a.path == b.path || (!a.usbPath.empty() && a.usbPath == b.usbPath);
}

// What the exception being handled says.
std::string WhatFailed()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown failure";
    }
}

std::string FailedStep(const ChipLink::VerifiedWrite& result)
{
    if (result.code != 0)
        return result.readingBack ? "read-back" : "write";
    return result.same ? "" : "compare";
}

}  // namespace

std::string AlreadyBurnedText(Serial serial) { return "already burned: serial " + FormatSerial(serial); }

TargetChoice ChooseTargets(HidBackend& backend, std::uint16_t vid, std::uint16_t pid,
                           const std::vector<std::string>& paths)
{
    const std::vector<HidInterfaceInfo> found = backend.Enumerate(vid, pid);
    TargetChoice choice;
    auto add = [&](const ChipTarget& target) {
        if (std::none_of(choice.targets.begin(), choice.targets.end(),
                         [&](const ChipTarget& t) { return SameChip(t, target); }))
            choice.targets.push_back(target);
    };
    if (paths.empty()) {
        for (const HidInterfaceInfo& info : found)
            add({info.node, info.usbPath});
        return choice;
    }
    for (const std::string& path : paths) {
        const auto info = std::find_if(found.begin(), found.end(), [&](const HidInterfaceInfo& i) { return i.node == path; });
        if (info != found.end() && info->accessible) {
            add({path, info->usbPath});
            continue;
        }
        if (std::any_of(choice.refused.begin(), choice.refused.end(), [&](const RefusedPath& r) { return r.path == path; }))
            continue;
        std::error_code error;
        const bool missing = !std::filesystem::exists(path, error) && info == found.end();
        std::string reason = Format("is not a hidraw node of a chip with %04x:%04x", vid, pid);
        if (missing)
            reason = "does not exist";
        else if (info != found.end())
            reason = "cannot be opened (" + info->whyNot + ")";
        choice.refused.push_back({path, reason, missing});
    }
    return choice;
}

std::vector<ChipTarget> SelectTargets(HidBackend& backend, std::uint16_t vid, std::uint16_t pid,
                                      const std::vector<std::string>& paths)
{
    return ChooseTargets(backend, vid, pid, paths).targets;
}

GangSession::GangSession(HidBackend& backend, ProductionRecord& record, Sleeper& sleeper, GangObserver& observer)
    : backend_(backend), record_(record), sleeper_(sleeper), observer_(observer)
{
}

GangSession::~GangSession() { Wait(); }

Status GangSession::Prepare(const GangJob& job)
{
    if (job.romSize < kBlockBytes || job.romSize > kImageBytes || job.romSize % kBlockBytes != 0)
        return Error{"The EEPROM size must be 256, 512, 1024 or 2048 bytes, not " + std::to_string(job.romSize) + "."};
    if (!HasDeviceFormatMark(job.image))
        return Error{Format("The image does not carry the chip's format mark (its first two bytes are %02X %02X, "
                            "not C7 6x); no chip was burned.",
                            job.image[0], job.image[1])};
    auto journal = ResultJournal::Open(record_.Identity(), journalFolder_);
    if (!journal)
        return Error{journal.error()};
    std::optional<std::int64_t> seriesId;
    if (job.serials) {
        const std::lock_guard lock(recordMutex_);
        Expected<SeriesInfo> series = record_.FindOrCreateSeries(*job.serials);
        if (!series)
            return Error{series.error()};
        if (series->next > kLastSerial)
            return Error{"The serial series " + FormatSerial(series->start) + " step " + std::to_string(series->step) +
                         " is used up: no serial number is left in it."};
        seriesId = series->id;
    }
    auto prepared = std::make_shared<PreparedJob>();
    prepared->job = job;
    prepared->seriesId = seriesId;
    prepared->imageHash = Sha256Hex(std::span(job.image.data(), job.romSize));
    prepared->host = job.host.empty() ? HostName() : job.host;
    const std::lock_guard lock(mutex_);
    if (RunningLocked() != 0)
        return Error{"A gang cannot change its job while chips are being burned."};
    prepared_ = std::move(prepared);
    if (!journal_)
        journal_ = std::move(*journal);
    // What an earlier run left; a record that does not take it now is
    // asked again at the next step.
    RefreshCounts();
    ReplayJournal();
    TellWaiting();  // what still waits, even when nothing moved
    return Done{};
}

const std::string& GangSession::ImageHash() const
{
    static const std::string none;
    const std::lock_guard lock(mutex_);
    return prepared_ ? prepared_->imageHash : none;
}

std::string GangSession::JournalPath() const { return journal_ ? journal_->Path() : std::string(); }

ReplayOutcome GangSession::ReplayJournal()
{
    if (!journal_)
        return {};
    const std::lock_guard lock(recordMutex_);
    return ReplayLocked();
}

ReplayOutcome GangSession::ReplayLocked()
{
    ReplayOutcome outcome = journal_->Replay(record_, [this](const std::string& text) { record_.Notice(text); });
    if (outcome.written != 0)
        record_.Notice(std::to_string(outcome.written) + (outcome.written == 1 ? " result" : " results") +
                       " from the journal written into the record");
    RefreshCounts();
    TellWaiting();
    return outcome;
}

// Read from the journal itself, and the read and the counts taken as one:
// a chip's thread may add to it while another replays, and the last to
// count sees both.
void GangSession::RefreshCounts()
{
    const std::lock_guard lock(countMutex_);
    std::size_t unreadable = 0;
    const auto entries = journal_->Entries(&unreadable);
    replayable_ = entries ? entries->size() : 0;
    waiting_ = entries ? entries->size() + unreadable : std::max<std::size_t>(waiting_, 1);
}

// The count as it is when told: the last to tell tells the latest.
void GangSession::TellWaiting()
{
    const std::lock_guard lock(observerMutex_);
    const std::size_t count = waiting_;
    if (count == waitingTold_)
        return;
    waitingTold_ = count;
    observer_.ResultsWaiting(count);
}

bool GangSession::Start(const ChipTarget& target, BurnMode mode)
{
    std::string failure;
    {
        const std::lock_guard lock(mutex_);
        if (!prepared_ || Busy(target))
            return false;
        // A watching station runs for a shift: runs long done are let go as
        // new ones start (their threads are returning, so the join is short).
        std::erase_if(runs_, [](const std::unique_ptr<ChipRun>& run) { return run->Done(); });
        runs_.push_back(std::make_unique<ChipRun>(target, mode, prepared_));
        try {
            const StopSignalsBlocked blocked;
            runs_.back()->Start(threadStarter_, [this](ChipRun& run) { RunChip(run); });
            return true;
        } catch (const std::exception& e) {
            runs_.pop_back();
            failure = e.what();
        }
    }
    // Nothing was reserved yet: the chip fails alone, its slot is free, and
    // it is reported (outside mutex_, as every report is) like any other.
    ChipReport report;
    report.target = target;
    report.failedStep = "start";
    report.message = "Cannot start a thread for the chip: " + failure;
    Finished(report, nullptr);
    return true;
}

bool GangSession::Busy(const ChipTarget& target) const
{
    return std::any_of(runs_.begin(), runs_.end(), [&](const std::unique_ptr<ChipRun>& run) {
        return !run->Done() && SameChip(run->Target(), target);
    });
}

std::size_t GangSession::RunningLocked() const
{
    return static_cast<std::size_t>(std::count_if(runs_.begin(), runs_.end(),
                                                  [](const std::unique_ptr<ChipRun>& run) { return !run->Done(); }));
}

// The top of a chip's thread: nothing leaves it, so every chip hands in a
// report and frees its slot.
void GangSession::RunChip(ChipRun& run) noexcept
{
    ChipReport& report = run.Report();
    try {
        report = Burn(run);
    } catch (...) {
        report = ChipReport{};
        report.target = run.Target();
        report.failedStep = "error";
        report.message = "The burn stopped: " + WhatFailed();
    }
    Finished(report, &run);
}

void GangSession::Wait()
{
    // Let go outside the lock, each run's join with it: a run marked done
    // has handed in its report and is returning.
    while (true) {
        std::list<std::unique_ptr<ChipRun>> done;
        {
            std::unique_lock lock(mutex_);
            runDone_.wait(lock, [this] { return RunningLocked() == 0; });
            done.swap(runs_);
        }
        if (done.empty())
            return;
    }
}

std::size_t GangSession::Running() const
{
    const std::lock_guard lock(mutex_);
    return RunningLocked();
}

std::vector<ChipReport> GangSession::Reports() const
{
    const std::lock_guard lock(mutex_);
    return reports_;
}

// The lock file of a chip is named after its node: a node is one chip
// while it is plugged, and both burners find the chip by it.
ChipReport GangSession::Burn(const ChipRun& run)
{
    const ChipTarget& target = run.Target();
    const InstanceLock lock("pelmora-chip" + LockFileName(backend_.LockName(target.path)), lockFolder_,
                            InstanceLock::Unguarded::Silent);
    if (lock.Acquired())
        return BurnLocked(run);
    ChipReport report;
    report.target = target;
    report.failedStep = "lock";
    report.message = target.path + " is being burned by " + lock.HolderText() + "; not burned";
    return report;
}

bool GangSession::CheckCarried(const ChipRun& run, ChipReport& report, std::optional<Serial>& carried,
                               RomImageBytes& chip)
{
    const GangJob& job = run.Job().job;
    NodeBackend node(backend_, run.Target().path);
    ChipServices services;
    QuietStatus quiet;
    ChipLink link(node, services, quiet, sleeper_);
    // The serial lies in the first block; reading it alone keeps the check
    // short, unless the write needs to know every word.
    const int code = link.ReadEeprom(0, 0, chip, job.differential ? job.romSize : kBlockBytes);
    if (code != 0) {
        report.failedStep = "read";
        report.resultCode = code;
        report.message = services.texts;
        return false;
    }
    // A chip without the format mark holds no image of ours, so no serial.
    if (!HasDeviceFormatMark(chip))
        return true;
    Expected<bool> held = Error{};
    {
        const std::lock_guard lock(recordMutex_);
        held = record_.HoldsOkSerial(ReadSerial(chip));
    }
    if (!held) {
        report.failedStep = "read";
        report.message = held.error();
        return false;
    }
    if (*held)
        carried = ReadSerial(chip);
    return true;
}

ChipReport GangSession::BurnLocked(const ChipRun& run)
{
    const ChipTarget& target = run.Target();
    const PreparedJob& job = run.Job();
    ChipReport checked;
    checked.target = target;
    std::optional<Serial> carried;
    RomImageBytes held{};
    if (!CheckCarried(run, checked, carried, held))
        return checked;
    if (carried && run.Mode() == BurnMode::Once) {
        checked.alreadyBurned = carried;
        checked.message = AlreadyBurnedText(*carried);
        return checked;
    }
    if (stopping_.load()) {
        checked.failedStep = "stopped";
        checked.message = "stopped before its serial was reserved; not burned";
        return checked;
    }
    BurnStart start{std::chrono::system_clock::now(), job.host, target.path, target.usbPath, job.imageHash, job.seriesId,
                    carried};
    Expected<Reservation> reservation = Error{};
    {
        const std::lock_guard lock(recordMutex_);
        reservation = record_.Reserve(start);
        // The record answers again: what waits for it goes first.
        if (reservation && replayable_ > 0)
            ReplayLocked();
    }
    if (!reservation) {
        ChipReport report;
        report.target = target;
        report.failedStep = "reserve";
        report.message = reservation.error();
        return report;
    }
    try {
        ChipReport report = BurnReserved(run, *reservation, held);
        report.replacesSerial = carried;
        return report;
    } catch (...) {
        // The serial is taken: record the burn as failed, as for any failure.
        ChipReport report;
        report.target = target;
        report.burnId = reservation->burnId;
        report.serial = reservation->serial;
        report.replacesSerial = carried;
        report.failedStep = "error";
        report.message = "The burn stopped: " + WhatFailed();
        RecordResult(report);
        return report;
    }
}

ChipReport GangSession::BurnReserved(const ChipRun& run, const Reservation& reservation, const RomImageBytes& held)
{
    const ChipTarget& target = run.Target();
    const GangJob& job = run.Job().job;
    const auto began = std::chrono::steady_clock::now();
    ChipReport report;
    report.target = target;
    report.burnId = reservation.burnId;
    report.serial = reservation.serial;

    RomImageBytes image = job.image;
    if (reservation.serial)
        WriteSerial(image, *reservation.serial);
    {
        const std::lock_guard lock(observerMutex_);
        observer_.ChipStarted(target, reservation.serial);
    }

    NodeBackend node(backend_, target.path);
    ChipServices services;
    ChipStatus status(target, observer_, observerMutex_);
    ChipLink link(node, services, status, sleeper_);
    const auto bytes = std::span<const std::uint8_t>(image.data(), job.romSize);
    ChipLink::VerifiedWrite result;
    if (job.differential) {
        // A chip changed since it was read is caught by the whole read-back.
        const std::vector<unsigned> words = DifferingWords(bytes, std::span(held.data(), job.romSize));
        result = link.WriteWordsAndVerify(0, 0, bytes, words, ChipLink::VerifyScope::WholeImage);
        report.wordsWritten = static_cast<unsigned>(words.size());
    } else {
        result = link.WriteAndVerify(0, 0, bytes);
    }

    report.failedStep = FailedStep(result);
    report.ok = report.failedStep.empty();
    report.resultCode = result.code;
    report.verified = result.readingBack && result.code == 0 && result.same;
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report.message = services.texts;
    if (report.failedStep == "compare")
        report.message = "Data compare fail!";
    RecordResult(report);
    return report;
}

namespace {

// Tried in short steps rather than through std::timed_mutex, whose timed
// wait (pthread_mutex_clocklock) ThreadSanitizer does not see: it would
// take every access under the lock for a race. A result waits seconds, so
// a millisecond's step costs nothing.
bool TryLockFor(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::duration wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

void GangSession::RecordResult(ChipReport& report)
{
    BurnEnd end{report.ok, report.failedStep, report.resultCode, report.verified, report.seconds};
    end.wordsWritten = report.wordsWritten;
    end.finishedAt = std::chrono::system_clock::now();
    std::unique_lock lock(recordMutex_, std::defer_lock);
    std::string why = "the record is busy with another step (a lock wait, a reconnection)";
    if (TryLockFor(lock, kRecordWait)) {
        if (replayable_ > 0)
            ReplayLocked();  // results wait in order: the earlier ones first
        if (replayable_ == 0) {
            const Status recorded = record_.Finish(report.burnId, end);
            if (recorded || recorded.refused()) {
                report.recorded = recorded.ok();
                if (!recorded)
                    report.message += (report.message.empty() ? "" : "; ") + recorded.error();
                return;
            }
            why = recorded.error();
        } else {
            why = "earlier results still wait for the record";
        }
        lock.unlock();
    }
    Journal(report, end, why);
}

void GangSession::Journal(ChipReport& report, const BurnEnd& end, const std::string& why)
{
    const ResultJournal::Added added = journal_->Add({report.burnId, report.serial, end});
    report.journalled = added.kept;
    std::string text = why + "; ";
    if (added.kept && added.problem.empty())
        text += "the result waits in the journal " + journal_->Path() + " for the record";
    else if (added.kept)
        text += "the result is in the journal, but not safe on the disk yet: " + added.problem;
    else
        text += "the result could not be kept in the journal either (" + added.problem +
                "): it is in neither; the burn stays reserved in the record";
    report.message += (report.message.empty() ? "" : "; ") + text;
    if (added.kept) {
        RefreshCounts();
        TellWaiting();
    }
}

void GangSession::Finished(const ChipReport& report, ChipRun* run) noexcept
{
    {
        const std::lock_guard lock(observerMutex_);
        try {
            observer_.ChipFinished(report);
        } catch (...) {  // an observer that cannot show the report leaves it as it is
        }
    }
    {
        const std::lock_guard lock(mutex_);
        reports_.push_back(report);
        if (run)
            run->MarkDone();
    }
    runDone_.notify_all();
}

std::vector<ChipReport> BurnAll(GangSession& session, const std::vector<ChipTarget>& targets, BurnMode mode)
{
    const std::size_t before = session.Reports().size();
    for (const ChipTarget& target : targets)
        session.Start(target, mode);
    session.Wait();
    const std::vector<ChipReport> all = session.Reports();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
}

}  // namespace pelmora::production
