// SPDX-License-Identifier: MIT
// burn and log: thin faces over pelmora_production. The gang engine, the
// record and the watch do the work; here are only the options, the lines a
// person or a script reads, and Ctrl+C.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "cli/chip_access.h"
#include "cli/commands.h"
#include "cli/output_guard.h"
#include "cli/stop_on_signals.h"
#include "common/instance_lock.h"
#include "config/json_output.h"
#include "image/image_model.h"
#include "production/chip_watcher.h"
#include "production/conninfo.h"
#include "production/gang_burner.h"
#include "production/production_record.h"
#include "production/record_export.h"
#include "production/record_file.h"
#include "production/serial.h"

namespace pelmora::cli {

namespace {

using namespace pelmora::production;
using Json = nlohmann::json;

// The record named by --db or --db-file. A password on the command line
// is readable by every local user: said, and the safe ways named.
std::string RecordPlace(Console& console, const std::string& db, const std::optional<std::string>& dbFile)
{
    std::string where = db;
    if (dbFile) {
        Expected<std::string> read = ReadRecordFile(*dbFile);
        if (!read)
            Fail("--db-file " + read.error());
        where = std::move(*read);
    } else if (CarriesPassword(db)) {
        console.Warning("the password in --db can be read by every user of this machine; give it in ~/.pgpass, "
                        "PGPASSFILE, PGSERVICE or a --db-file only you may read");
    }
    if (const std::string tls = TlsWarning(where); !tls.empty())
        console.Warning(tls);
    return where;
}

std::unique_ptr<ProductionRecord> OpenRecord(Console& console, const std::string& db,
                                             const std::optional<std::string>& dbFile, OpenMode mode)
{
    auto record = OpenProductionRecord(RecordPlace(console, db, dbFile), mode);
    if (!record)
        Fail(record.error());  // passwords are hidden already
    return std::move(*record);
}

std::string SerialText(const std::optional<Serial>& serial) { return serial ? FormatSerial(*serial) : "-"; }

// "Writing data to EEPROM......45%" is the write, "Load data from
// EEPROM......12%" the read-back.
std::string_view StepOf(std::string_view progressText)
{
    return progressText.starts_with("Writing") ? "writing" : "verifying";
}

std::string ChipColumns(const production::ChipTarget& target, const std::optional<Serial>& serial)
{
    return Format("%-14s  %-12s  %-12s", OneLine(target.path).c_str(),
                  target.usbPath.empty() ? "-" : OneLine(target.usbPath).c_str(), SerialText(serial).c_str());
}

// Progress lines on a terminal, every chip's result on stdout; or one JSON
// line per event. The chips' threads and the watching thread both print, so
// every line is written under one lock.
class BurnLines : public GangObserver {
public:
    BurnLines(CliEnvironment& env, bool json) : env_(env), json_(json) {}

    void ChipStarted(const production::ChipTarget& target, const std::optional<Serial>& serial) override
    {
        const std::lock_guard lock(mutex_);
        serials_[target.path] = serial;
        underWay_[target.path] = serial;
        shown_[target.path] = {"", -1};
        if (json_)
            Emit({{"event", "started"},
                  {"path", target.path},
                  {"usb_path", target.usbPath},
                  {"serial", serial ? Json(FormatSerial(*serial)) : Json(nullptr)}});
    }

    void ChipProgress(const production::ChipTarget& target, std::string_view text, int percent) override
    {
        // A line every quarter, so that a gang of chips stays readable.
        const std::lock_guard lock(mutex_);
        const std::string step(StepOf(text));
        auto& [lastStep, lastQuarter] = shown_[target.path];
        const int quarter = percent / 25;
        if (step == lastStep && quarter == lastQuarter)
            return;
        lastStep = step;
        lastQuarter = quarter;
        if (json_)
            Emit({{"event", "progress"}, {"path", target.path}, {"step", step}, {"percent", percent}});
        else if ((env_.stderrIsTerminal && env_.verbosity == CliEnvironment::Verbosity::Normal) ||
                 env_.verbosity == CliEnvironment::Verbosity::Verbose)
            env_.err << ChipColumns(target, serials_[target.path]) << "  " << Format("%-9s %3d%%", step.c_str(), percent)
                     << std::endl;
    }

    void ChipFinished(const ChipReport& report) override
    {
        const std::lock_guard lock(mutex_);
        underWay_.erase(report.target.path);
        if (json_) {
            Emit(ToJson(report));
            return;
        }
        if (report.Skipped()) {
            env_.out << ChipColumns(report.target, report.alreadyBurned) << "  "
                     << AlreadyBurnedText(*report.alreadyBurned) << "; left as it is" << std::endl;
            return;
        }
        env_.out << ChipColumns(report.target, report.serial) << "  ";
        if (report.ok)
            env_.out << Format("ok        %.1f s", report.seconds);
        else
            env_.out << "FAILED " << report.failedStep << (report.resultCode != 0 ? Format(" (%d)", report.resultCode) : "")
                     << ": " << OneLine(report.message);
        if (!report.recorded)
            env_.out << (report.journalled ? " (journalled)" : " (not recorded)");
        if (report.replacesSerial)
            env_.out << " (burned again; replaces " << FormatSerial(*report.replacesSerial) << ")";
        if (report.ok && report.wordsWritten)
            env_.out << Format(" (wrote %u words)", *report.wordsWritten);
        env_.out << std::endl;
    }

    // The journal's count, from a chip's thread or this one.
    void ResultsWaiting(std::size_t count) override
    {
        const std::lock_guard lock(mutex_);
        if (json_)
            Emit({{"event", "waiting"}, {"results", count}});
        else
            env_.err << "pelmora-cli: " << WaitingText(count) << std::endl;
    }

    // A chip attached before a watch began: the watch burns only arrivals.
    void AttachedBefore(const std::string& node)
    {
        const std::lock_guard lock(mutex_);
        if (json_)
            Emit({{"event", "attached"}, {"path", node}});
        else
            env_.err << "pelmora-cli: " << OneLine(node)
                     << " was attached before the watch began; not burned (burn without --watch checks and burns it)"
                     << std::endl;
    }

    // Events of the watch, told from the watching thread.
    void Busy(const std::string& node)
    {
        const std::lock_guard lock(mutex_);
        if (json_)
            Emit({{"event", "busy"}, {"path", node}});
        else
            env_.err << "pelmora-cli: " << OneLine(node) << " arrived while its port is still being burned; not burned"
                     << std::endl;
    }

    // A --path that is no chip, told before any chip starts.
    void Refused(const RefusedPath& refused)
    {
        const std::lock_guard lock(mutex_);
        if (json_)
            Emit({{"event", "refused"}, {"path", refused.path}, {"reason", refused.reason}});
        env_.err << "pelmora-cli: --path " << OneLine(refused.path) << " " << refused.reason << "; not burned"
                 << std::endl;
    }

    // What the record did of its own accord; from a chip's thread.
    void Notice(const std::string& text)
    {
        const std::lock_guard lock(mutex_);
        env_.err << "pelmora-cli: " << OneLine(text) << std::endl;
    }

    // The first Ctrl+C: what happens next.
    void Stopping()
    {
        const std::lock_guard lock(mutex_);
        const std::size_t n = underWay_.size();
        std::string text = "no burn is under way";
        if (n == 1)
            text = "the burn under way finishes first; Ctrl+C again ends at once and leaves its serial reserved";
        else if (n > 1)
            text = "the " + std::to_string(n) +
                   " burns under way finish first; Ctrl+C again ends at once and leaves their serials reserved";
        env_.err << "pelmora-cli: stopping: " << text << std::endl;
    }

    // The second: the burns under way are given up; their rows stay
    // "reserved", and the person at the station learns which.
    void Abandoned()
    {
        const std::lock_guard lock(mutex_);
        std::string text = "stopped at once";
        if (underWay_.empty())
            text += "; no burn was under way";
        else
            text += "; these burns were cut off and stay reserved in the record:";
        for (const auto& [path, serial] : underWay_)
            text += " " + OneLine(path) + " (serial " + SerialText(serial) + ")";
        env_.out.flush();
        env_.err << "pelmora-cli: " << text << std::endl;
    }

    void Emit(const Json& line) { env_.out << config::DumpJson(line) << std::endl; }  // under mutex_ while chips run

private:
    CliEnvironment& env_;
    bool json_;
    std::mutex mutex_;
    std::map<std::string, std::optional<Serial>> serials_;
    std::map<std::string, std::optional<Serial>> underWay_;  // started, not finished
    std::map<std::string, std::pair<std::string, int>> shown_;
};

std::uint64_t ParseStep(const std::string& text)
{
    std::uint64_t step = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), step);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || step == 0 || step > kLastSerial)
        UsageError("--serial-step: \"" + text + "\" is not a whole number from 1 to " + std::to_string(kLastSerial));
    return step;
}

std::optional<SeriesSpec> SeriesOf(const BurnOptions& options)
{
    if (options.serialStep && !options.serialStart)
        UsageError("--serial-step needs --serial-start");
    if (!options.serialStart)
        return std::nullopt;
    const auto start = ParseSerial(*options.serialStart);
    if (!start)
        UsageError("--serial-start: \"" + *options.serialStart + "\" is not a serial number of 1 to 12 hex digits");
    return SeriesSpec{*start, options.serialStep ? ParseStep(*options.serialStep) : 1};
}

// Which --path nodes to burn: the refused ones are told, and with none left
// the run is refused before the record is opened. A watch waits for a
// missing node: a chip may yet be plugged in there.
struct PathChoice {
    std::vector<production::ChipTarget> targets;
    std::vector<std::string> watched;  // the nodes a watch takes arrivals at; empty: any
    std::size_t refused = 0;
};

PathChoice ChoosePaths(CliEnvironment& env, BurnLines& lines, const BurnOptions& options, const cli::ChipTarget& ids)
{
    const TargetChoice choice = ChooseTargets(env.backend, ids.vid, ids.pid, options.paths);
    PathChoice paths;
    paths.targets = choice.targets;
    for (const production::ChipTarget& target : choice.targets)
        paths.watched.push_back(target.path);
    std::vector<RefusedPath> refused;
    std::string reasons;
    for (const RefusedPath& r : choice.refused) {
        if (options.watch && r.missing) {
            paths.watched.push_back(r.path);
            continue;
        }
        refused.push_back(r);
        reasons += (reasons.empty() ? "" : "; ") + OneLine(r.path) + " " + r.reason;
    }
    if (!options.paths.empty() && paths.watched.empty())
        UsageError("no --path is a chip with " + ids.Name() + " (" + reasons + "); nothing was reserved");
    for (const RefusedPath& r : refused)
        lines.Refused(r);
    paths.refused = refused.size();
    return paths;
}

// A result in the journal is kept as surely as one in the record; it is
// only late.
bool Kept(const ChipReport& r) { return r.recorded || r.journalled; }

void Summarize(CliEnvironment& env, BurnLines& lines, bool json, const std::vector<ChipReport>& reports,
               std::size_t refusedPaths, std::size_t waiting, const std::string& journal)
{
    std::size_t burned = 0;
    std::size_t skipped = 0;
    std::vector<std::string> spoiled;
    for (const ChipReport& r : reports) {
        if (r.Skipped())
            ++skipped;
        else if (r.ok && Kept(r))
            ++burned;
        else if (!r.ok && r.serial && Kept(r))
            spoiled.push_back(FormatSerial(*r.serial));
    }
    if (json) {
        lines.Emit({{"event", "done"},
                    {"chips", reports.size()},
                    {"burned", burned},
                    {"already_burned", skipped},
                    {"spoiled", spoiled},
                    {"refused_paths", refusedPaths},
                    {"waiting", waiting}});
        return;
    }
    if (waiting != 0)
        env.err << "pelmora-cli: " << WaitingText(waiting) << " in the journal " << journal
                << "; the next burn or station start writes them\n";
    const std::size_t tried = reports.size() - skipped;
    std::string text = std::to_string(burned) + " of " + std::to_string(tried) + " chips burned";
    if (skipped != 0)
        text += "; " + std::to_string(skipped) + (skipped == 1 ? " was" : " were") + " burned already and left as " +
                (skipped == 1 ? "it is" : "they are");
    if (!spoiled.empty()) {
        text += spoiled.size() == 1 ? "; serial " : "; serials ";
        for (std::size_t i = 0; i < spoiled.size(); ++i)
            text += (i == 0 ? "" : ", ") + spoiled[i];
        text += spoiled.size() == 1 ? " is spoiled" : " are spoiled";
    }
    if (refusedPaths != 0)
        text += "; " + std::to_string(refusedPaths) + " --path " + (refusedPaths == 1 ? "was" : "were") + " refused";
    const bool allWell = burned == tried && refusedPaths == 0 && waiting == 0;
    (allWell ? env.out : env.err) << (allWell ? "" : "pelmora-cli: ") << text << ".\n";
}

}  // namespace

// --- burn ------------------------------------------------------------------------

int RunBurn(CliEnvironment& env, const BurnOptions& options)
{
    if (options.device && !options.paths.empty())
        UsageError("--device and --path name the chips twice; give one");
    if (!options.db.empty())
        RefuseOutputOntoInput(env, {{"--db", options.db}}, {{"FILE", options.file}});
    // Burning again replaces a good serial: only for the chips named.
    if (options.again && options.paths.empty())
        UsageError("--again needs --path: name the chips to burn again");
    const BurnMode mode = options.again ? BurnMode::Again : BurnMode::Once;
    GangJob job;
    job.serials = SeriesOf(options);
    Console console(env);
    const cli::ChipTarget ids = ChooseTarget(env, DeviceOptions{options.device, std::nullopt}, true);
    const LoadedImage image = LoadImageForChip(env, console, options.file, options.format, options.type);
    job.image = image.bytes;
    job.romSize = ImageModel::RomSizeOf(image.eepromType);
    job.differential = options.differential;

    // Listening starts before the chips already attached are listed, so
    // that none plugged in between is missed.
    std::unique_ptr<ArrivalSource> monitor;
    if (options.watch) {
        auto created = WatchSystemChips();
        if (!created)
            Fail("--watch: " + created.error());
        monitor = std::move(*created);
    }
    BurnLines lines(env, options.json);
    const PathChoice paths = ChoosePaths(env, lines, options, ids);
    const std::unique_ptr<ProductionRecord> record = OpenRecord(console, options.db, options.dbFile, OpenMode::CreateIfMissing);
    record->SetNoticeSink([&lines](const std::string& text) { lines.Notice(text); });
    GangSession session(env.backend, *record, env.sleeper, lines);
    if (Status prepared = session.Prepare(job); !prepared)
        Fail(prepared.error());

    if (paths.targets.empty() && !options.watch)
        Fail("no chip with " + ids.Name() + " is attached; nothing was burned");
    std::string noLocks;
    if (PrivateLockFolder({}, &noLocks).empty())
        console.Note("no private folder for the chips' locks (" + noLocks +
                     "); a second burner on this machine is not kept off these chips");

    // From here until every burn has ended, Ctrl+C and SIGTERM are ours.
    StopSignal stop;
    bool watchFailed = false;
    {
        const StopOnSignals signals(
            [&](int) {
                stop.Request();
                session.StopStarting();
                lines.Stopping();
            },
            [&](int signal) {
                lines.Abandoned();
                std::fflush(nullptr);
                std::_Exit(128 + signal);
            });
        // A watch burns what is plugged in from now on: a board left in its
        // socket from an earlier run is not burned by being there.
        for (const production::ChipTarget& target : paths.targets) {
            if (options.watch)
                lines.AttachedBefore(target.path);
            else if (!stop.Requested())
                session.Start(target, mode);
        }

        if (options.watch) {
            if (!options.json)
                console.Note("waiting for chips being plugged in; Ctrl+C stops after the burns under way");
            const Status watched = WatchForChips(*monitor, stop, ids.vid, ids.pid, [&](const HidrawArrival& a) {
                if (!options.paths.empty() &&
                    std::find(paths.watched.begin(), paths.watched.end(), a.node) == paths.watched.end())
                    return;
                if (!session.Start({a.node, a.usbPath}))
                    lines.Busy(a.node);
            });
            session.Wait();
            if (!watched) {
                console.Note("--watch stopped: " + watched.error());
                watchFailed = true;
            }
        }
        session.Wait();
    }

    // A last try for what waits: the record may answer again by now.
    session.ReplayJournal();
    const std::size_t waiting = session.ResultsWaiting();
    const std::vector<ChipReport> reports = session.Reports();
    Summarize(env, lines, options.json, reports, paths.refused, waiting, session.JournalPath());
    if (watchFailed || paths.refused != 0 || waiting != 0)
        return kExitFailed;
    for (const ChipReport& r : reports)
        if (!r.Skipped() && (!r.ok || !Kept(r)))
            return kExitFailed;
    return kExitOk;
}

// --- log -------------------------------------------------------------------------

int RunLog(CliEnvironment& env, const LogOptions& options)
{
    if (options.csv && options.json)
        UsageError("--csv and --json: choose one");
    BurnFilter filter;
    if (options.serial && !(filter.serial = ParseSerial(*options.serial)))
        UsageError("--serial: \"" + *options.serial + "\" is not a serial number of 1 to 12 hex digits");
    if (options.result && !(filter.result = ParseBurnResult(*options.result)))
        UsageError("--result: \"" + *options.result + "\" is not ok, failed or reserved");
    const auto time = [](const std::optional<std::string>& text, const char* name) -> std::optional<TimePoint> {
        if (!text)
            return std::nullopt;
        const auto parsed = ParseUtc(*text);
        if (!parsed)
            UsageError(std::string(name) + ": \"" + *text +
                       "\" is not a UTC time such as 2024-05-01, 2024-05-01T10:30 or 2024-05-01 10:30:15");
        return parsed;
    };
    filter.from = time(options.from, "--from");
    filter.until = time(options.until, "--until");

    // Only burn starts a record: a mistyped --db is an error, not an empty log.
    Console console(env);
    const std::unique_ptr<ProductionRecord> record = OpenRecord(console, options.db, options.dbFile, OpenMode::ExistingOnly);
    const auto burns = record->Query(filter);
    if (!burns)
        Fail(burns.error());
    if (options.csv)
        WriteCsv(env.out, *burns);
    else if (options.json)
        WriteJsonLines(env.out, *burns);
    else
        WriteTable(env.out, *burns);
    return kExitOk;
}

}  // namespace pelmora::cli
