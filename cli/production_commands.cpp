// burn and log: thin faces over pelmora_production. The gang engine, the
// record and the watch do the work; here are only the options, the lines a
// person or a script reads, and Ctrl+C.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <mutex>

#include "cli/chip_access.h"
#include "cli/commands.h"
#include "image/image_model.h"
#include "production/chip_watcher.h"
#include "production/gang_burner.h"
#include "production/production_record.h"
#include "production/record_export.h"
#include "production/serial.h"

namespace pelmora::cli {

namespace {

using namespace pelmora::production;
using Json = nlohmann::json;

std::unique_ptr<ProductionRecord> OpenRecord(const std::string& db)
{
    auto record = OpenProductionRecord(db);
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
    return Format("%-14s  %-12s  %-12s", target.path.c_str(), target.usbPath.empty() ? "-" : target.usbPath.c_str(),
                  SerialText(serial).c_str());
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
        else if (env_.stderrIsTerminal)
            env_.err << ChipColumns(target, serials_[target.path]) << "  " << Format("%-9s %3d%%", step.c_str(), percent)
                     << std::endl;
    }

    void ChipFinished(const ChipReport& report) override
    {
        const std::lock_guard lock(mutex_);
        if (json_) {
            Emit(ToJson(report));
            return;
        }
        env_.out << ChipColumns(report.target, report.serial) << "  ";
        if (report.ok)
            env_.out << Format("ok        %.1f s", report.seconds);
        else
            env_.out << "FAILED " << report.failedStep << (report.resultCode != 0 ? Format(" (%d)", report.resultCode) : "")
                     << ": " << report.message;
        if (!report.recorded)
            env_.out << " (not recorded)";
        env_.out << std::endl;
    }

    // Events of the watch, told from the watching thread.
    void Busy(const std::string& node)
    {
        const std::lock_guard lock(mutex_);
        if (json_)
            Emit({{"event", "busy"}, {"path", node}});
        else
            env_.err << "pelmora-cli: " << node << " arrived while its port is still being burned; not burned"
                     << std::endl;
    }

    void Emit(const Json& line) { env_.out << line.dump() << std::endl; }  // under mutex_ while chips run

private:
    CliEnvironment& env_;
    bool json_;
    std::mutex mutex_;
    std::map<std::string, std::optional<Serial>> serials_;
    std::map<std::string, std::pair<std::string, int>> shown_;
};

// Ctrl+C and SIGTERM only raise the watch's stop signal: the watching thread
// returns, and the burns under way finish before the program ends.
std::atomic<StopSignal*> activeStop{nullptr};

extern "C" void RequestStop(int)
{
    if (StopSignal* stop = activeStop.load())
        stop->Request();
}

class StopOnSignals {
public:
    explicit StopOnSignals(StopSignal& stop)
    {
        activeStop.store(&stop);
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopOnSignals()
    {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        activeStop.store(nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// udevd announces a node after its rules have set the access; a system
// without it (a container, a small VM) has only the kernel's events.
UdevHidrawMonitor::Events EventsHere()
{
    return access("/run/udev/control", F_OK) == 0 ? UdevHidrawMonitor::Events::Udev
                                                  : UdevHidrawMonitor::Events::Kernel;
}

std::uint64_t ParseStep(const std::string& text)
{
    std::uint64_t step = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), step);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || step == 0)
        UsageError("--serial-step: \"" + text + "\" is not a whole number of at least 1");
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

void Summarize(CliEnvironment& env, BurnLines& lines, bool json, const std::vector<ChipReport>& reports)
{
    std::size_t burned = 0;
    std::vector<std::string> spoiled;
    for (const ChipReport& r : reports) {
        if (r.ok && r.recorded)
            ++burned;
        else if (!r.ok && r.serial && r.recorded)
            spoiled.push_back(FormatSerial(*r.serial));
    }
    if (json) {
        lines.Emit({{"event", "done"}, {"chips", reports.size()}, {"burned", burned}, {"spoiled", spoiled}});
        return;
    }
    std::string text = std::to_string(burned) + " of " + std::to_string(reports.size()) + " chips burned";
    if (!spoiled.empty()) {
        text += spoiled.size() == 1 ? "; serial " : "; serials ";
        for (std::size_t i = 0; i < spoiled.size(); ++i)
            text += (i == 0 ? "" : ", ") + spoiled[i];
        text += spoiled.size() == 1 ? " is spoiled" : " are spoiled";
    }
    (burned == reports.size() ? env.out : env.err) << (burned == reports.size() ? "" : "pelmora-cli: ") << text
                                                   << ".\n";
}

}  // namespace

// --- burn ------------------------------------------------------------------------

int RunBurn(CliEnvironment& env, const BurnOptions& options)
{
    if (options.device && !options.paths.empty())
        UsageError("--device and --path name the chips twice; give one");
    GangJob job;
    job.serials = SeriesOf(options);
    Console console(env);
    const cli::ChipTarget ids = ChooseTarget(env, DeviceOptions{options.device, std::nullopt}, true);
    LoadOptions load;
    load.format = options.format ? std::optional(ParseFormatName(*options.format)) : std::nullopt;
    load.type = options.type ? std::optional(ParseTypeName(*options.type)) : std::nullopt;
    load.fallbackType = LoadSettings(env).I2CTypeIndex;
    const LoadedImage image = LoadImage(env, console, options.file, load);
    job.image = image.bytes;
    job.romSize = ImageModel::RomSizeOf(image.eepromType);

    // Listening starts before the chips already attached are listed, so
    // that none plugged in between is missed.
    std::unique_ptr<UdevHidrawMonitor> monitor;
    if (options.watch) {
        auto created = UdevHidrawMonitor::Create(EventsHere());
        if (!created)
            Fail("--watch: " + created.error());
        monitor = std::move(*created);
    }
    const std::unique_ptr<ProductionRecord> record = OpenRecord(options.db);
    BurnLines lines(env, options.json);
    GangSession session(env.backend, *record, env.sleeper, lines);
    if (Status prepared = session.Prepare(job); !prepared)
        Fail(prepared.error());

    const auto targets = SelectTargets(env.backend, ids.vid, ids.pid, options.paths);
    if (targets.empty() && !options.watch)
        Fail(options.paths.empty() ? "no chip with " + ids.Name() + " is attached; nothing was burned"
                                   : "none of the --path nodes is attached; nothing was burned");
    for (const production::ChipTarget& target : targets)
        session.Start(target);

    bool watchFailed = false;
    if (options.watch) {
        StopSignal stop;
        const StopOnSignals signals(stop);
        if (!options.json)
            console.Note("waiting for chips being plugged in; Ctrl+C stops after the burns under way");
        const Status watched = WatchForChips(*monitor, stop, ids.vid, ids.pid, [&](const HidrawArrival& a) {
            if (!options.paths.empty() &&
                std::find(options.paths.begin(), options.paths.end(), a.node) == options.paths.end())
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

    const std::vector<ChipReport> reports = session.Reports();
    Summarize(env, lines, options.json, reports);
    if (watchFailed)
        return kExitFailed;
    for (const ChipReport& r : reports)
        if (!r.ok || !r.recorded)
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

    const std::unique_ptr<ProductionRecord> record = OpenRecord(options.db);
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
