// SPDX-License-Identifier: MIT
// The gang engine on simulated chips: every chip burned and verified on its
// own thread with its own serial, a chip that fails (pulled out, refusing to
// open) failing alone, and every result in the production record.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include "device/hidapi_backend.h"
#endif
#include "image/codecs.h"
#include "production/image_hash.h"
#include "production/sqlite_record.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/simulated_device.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;

namespace {

// The number is the errno value as eight hexadecimal digits: ENODEV is 19 on Linux, which is 0x13.
const std::string kUnplugged = "Failed! \nError code: 0x00000013";  // ENODEV

class GangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = OpenSqliteRecord(store.where);
        ASSERT_TRUE(opened) << opened.error();
        record = std::move(*opened);
        job.image = ProductionImage();
        job.romSize = 2048;
        job.host = "station-7";
    }

    // The image a chip should hold: the job's, with `serial` when given.
    RomImageBytes Expected(std::optional<Serial> serial) const
    {
        RomImageBytes image = job.image;
        if (serial)
            WriteSerial(image, *serial);
        return image;
    }
    static bool Holds(SimulatedChip& chip, const RomImageBytes& image, unsigned size)
    {
        return std::equal(image.begin(), image.begin() + size, chip.Eeprom().begin());
    }
    // Still erased: read at most, never written.
    static bool Unwritten(SimulatedChip& chip)
    {
        return std::all_of(chip.Eeprom().begin(), chip.Eeprom().end(), [](std::uint8_t b) { return b == 0xFF; });
    }
    std::vector<BurnRecord> Burns()
    {
        auto burns = record->Query({});
        EXPECT_TRUE(burns) << burns.error();
        return burns ? *burns : std::vector<BurnRecord>{};
    }

    // Members are destroyed in reverse order, so the record goes before the store it was opened
    // from. The sessions are locals of the test bodies and end before the record, sleeper and
    // observer they were given.
    FreshStore store{Store::Sqlite};
    std::unique_ptr<ProductionRecord> record;
    NoSleep sleeper;
    RecordingGangObserver observer;
    GangJob job;
};

TEST_F(GangTest, EveryChipGetsTheNextSerialIsVerifiedAndRecorded)
{
    SimulatedStation station(8);
    // Starts at 0xA0 in steps of 3, so the eighth chip's serial is 0xA0 + 7 * 3 = 0xB5.
    job.serials = SeriesSpec{0xA0, 3};
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));

    const std::vector<ChipReport> reports = BurnAll(session, station.Targets());

    ASSERT_EQ(reports.size(), 8u);
    // Which chip gets which serial depends on the order in which the threads reserve, so the
    // serials are compared as a set. A serial handed out twice would leave fewer than eight
    // entries.
    std::set<Serial> serials;
    for (const ChipReport& report : reports) {
        EXPECT_TRUE(report.ok) << report.target.path << ": " << report.message;
        EXPECT_TRUE(report.verified);
        EXPECT_TRUE(report.recorded);
        EXPECT_EQ(report.resultCode, 0);
        ASSERT_TRUE(report.serial);
        serials.insert(*report.serial);
        // The chip's content is checked against the serial in its own report, which ties the
        // report to what was really written.
        EXPECT_TRUE(Holds(station.ChipAt(report.target.path), Expected(report.serial), 2048)) << report.target.path;
    }
    EXPECT_EQ(serials, (std::set<Serial>{0xA0, 0xA3, 0xA6, 0xA9, 0xAC, 0xAF, 0xB2, 0xB5}));

    const std::vector<BurnRecord> burns = Burns();
    ASSERT_EQ(burns.size(), 8u);
    // The hash is taken over the job's image before a serial is put in, so the eight burns share
    // one hash although their chips differ.
    const std::string hash = Sha256Hex(std::span(job.image.data(), 2048));
    for (const BurnRecord& burn : burns) {
        EXPECT_EQ(burn.result, BurnResult::Ok);
        EXPECT_TRUE(burn.verified);
        EXPECT_EQ(burn.host, "station-7");
        EXPECT_EQ(burn.imageHash, hash);
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(burn.usbPath.rfind("sim-", 0), 0u) << burn.usbPath;
        EXPECT_EQ(burn.resultCode, 0);
        EXPECT_GE(burn.seconds.value(), 0.0);
    }
}

TEST_F(GangTest, APulledChipFailsAloneWhileTheOthersFinishAndAreRecorded)
{
    SimulatedStation station(5);
    job.serials = SeriesSpec{0x1000, 1};
    const std::string pulled = station.Node(2);
    // Progress runs through the write first and the read back afterwards, so 30 percent is first
    // reached while writing. That is why the failed step below is "write" and not "compare".
    observer.onProgress = [&](const ChipTarget& target, int percent) {
        if (target.path == pulled && percent >= 30)
            station.backend.Detach(station.Chip(2));
    };
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));

    const std::vector<ChipReport> reports = BurnAll(session, station.Targets());

    ASSERT_EQ(reports.size(), 5u);
    std::optional<Serial> spoiled;
    for (const ChipReport& report : reports) {
        if (report.target.path == pulled) {
            EXPECT_FALSE(report.ok);
            EXPECT_EQ(report.failedStep, "write");
            EXPECT_EQ(report.resultCode, 10);  // the idle wait after a write command
            EXPECT_NE(report.message.find(kUnplugged), std::string::npos) << report.message;
            EXPECT_TRUE(report.recorded);
            // The pulled chip's serial depends on the order of the threads, so it is taken from
            // the report and compared with the record later.
            spoiled = report.serial;
        } else {
            EXPECT_TRUE(report.ok) << report.target.path << ": " << report.message;
            EXPECT_TRUE(Holds(station.ChipAt(report.target.path), Expected(report.serial), 2048));
        }
    }
    ASSERT_TRUE(spoiled);
    for (const BurnRecord& burn : Burns()) {
        const bool isPulled = burn.hidrawNode == pulled;
        EXPECT_EQ(burn.result, isPulled ? BurnResult::Failed : BurnResult::Ok) << burn.hidrawNode;
        EXPECT_EQ(burn.SerialSpoiled(), isPulled);
        if (isPulled) {
            EXPECT_EQ(burn.serial, spoiled);
            EXPECT_EQ(burn.failedStep, "write");
        }
    }
    // A chip plugged in next never gets the spoiled serial back.
    SimulatedChip fresh;
    // Attach takes the product ID before the vendor ID, while Enumerate, SelectTargets and
    // ChooseTargets take the vendor ID first.
    const std::string node = station.backend.Attach(fresh, 0x161B, 0x0C76);
    const auto more = BurnAll(session, {{node, "sim-new"}});
    ASSERT_EQ(more.size(), 1u);
    EXPECT_TRUE(more[0].ok) << more[0].message;
    // The five chips used 0x1000 to 0x1004, the failed one included, so the series goes on at
    // 0x1005.
    EXPECT_EQ(more[0].serial, 0x1005u);
    EXPECT_NE(more[0].serial, spoiled);
}

TEST_F(GangTest, WithoutASeriesEachChipKeepsTheImagesSerial)
{
    SimulatedStation station(2);
    // This serial is part of the image and does not come from a series. The chips hold it, yet the
    // reports and the record show no serial, since none was reserved.
    WriteSerial(job.image, 0x0000DEADBEEF);
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    for (const ChipReport& report : BurnAll(session, station.Targets())) {
        EXPECT_TRUE(report.ok) << report.message;
        EXPECT_EQ(report.serial, std::nullopt);
        EXPECT_TRUE(Holds(station.ChipAt(report.target.path), job.image, 2048));
    }
    for (const BurnRecord& burn : Burns())
        EXPECT_EQ(burn.serial, std::nullopt);
}

TEST_F(GangTest, TheEepromSizeBoundsTheWriteAndTheCompare)
{
    // Simulates chips with an EEPROM of 256 bytes, matching the job's size below, so a write or
    // compare beyond that end would not fit the chip.
    SimulatedStation station(2, 256);
    job.romSize = 256;
    job.serials = SeriesSpec{1, 1};
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    for (const ChipReport& report : BurnAll(session, station.Targets())) {
        EXPECT_TRUE(report.ok) << report.message;
        EXPECT_TRUE(Holds(station.ChipAt(report.target.path), Expected(report.serial), 256));
    }
    // The hash covers the bytes that are burned, not the whole image: 256 here, where the
    // 2048-byte job hashes all 2048.
    EXPECT_EQ(session.ImageHash(), Sha256Hex(std::span(job.image.data(), 256)));
}

TEST_F(GangTest, AJobIsCheckedBeforeAnyChipIsTouched)
{
    SimulatedStation station(1);
    GangSession session(station.backend, *record, sleeper, observer);
    // Start depends on a successful Prepare; without one it refuses and launches nothing.
    EXPECT_FALSE(session.Start(station.Targets()[0])) << "not prepared";

    struct Case {
        const char* name;
        // Changes one thing in a valid job. `says` is the text the refusal must contain, or null
        // when the changed job must still be accepted.
        std::function<void(GangJob&)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"format tag", [](GangJob& j) { j.image[0] = 0xC6; }, "format mark (its first two bytes are C6 61"},
        {"format type", [](GangJob& j) { j.image[1] = 0x51; }, "format mark (its first two bytes are C7 51"},
        {"size", [](GangJob& j) { j.romSize = 300; }, "must be 256, 512, 1024 or 2048 bytes, not 300"},
        {"size zero", [](GangJob& j) { j.romSize = 0; }, "not 0"},
        {"series", [](GangJob& j) { j.serials = SeriesSpec{0, 0}; }, "step from 1"},
        {"the last serial", [](GangJob& j) { j.serials = SeriesSpec{kLastSerial, kLastSerial}; }, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy of the valid job, so one change cannot hide or cause
        // another case's refusal.
        GangJob bad = job;
        c.spoil(bad);
        const Status prepared = session.Prepare(bad);
        // The step would lead past the last serial, but the first serial of that series is still
        // valid. Prepare asks whether a serial is left, not whether there are two.
        if (c.says == nullptr) {
            EXPECT_TRUE(prepared) << c.name;  // one serial is left: the last one
            continue;
        }
        ASSERT_FALSE(prepared) << c.name;
        EXPECT_NE(prepared.error().find(c.says), std::string::npos) << c.name << ": " << prepared.error();
    }
    // No report has reached the chip, neither from the early Start nor from the jobs that were
    // tried.
    EXPECT_EQ(station.Chip(0).ReportCount(), 0);
}

TEST_F(GangTest, ASeriesThatIsUsedUpIsRefusedAtPrepare)
{
    job.serials = SeriesSpec{kLastSerial, 1};
    SimulatedStation station(2);
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const auto reports = BurnAll(session, station.Targets());
    ASSERT_EQ(reports.size(), 2u);
    // The last serial went to one chip; the other chip was not written.
    const ChipReport& refused = reports[0].ok ? reports[1] : reports[0];
    EXPECT_EQ(refused.failedStep, "reserve");
    EXPECT_NE(refused.message.find("used up"), std::string::npos) << refused.message;
    EXPECT_TRUE(Unwritten(station.ChipAt(refused.target.path)));

    const Status again = session.Prepare(job);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("used up"), std::string::npos) << again.error();
}

// The chip is read before its serial is reserved: one that will not open
// fails there and spoils no serial.
TEST_F(GangTest, AChipThatWillNotOpenSpoilsNoSerialAndSaysWhy)
{
    SimulatedStation station(2);
    station.backend.RefuseOpen(station.Chip(0), EACCES);
    job.serials = SeriesSpec{0x20, 1};
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    ASSERT_TRUE(session.Start(station.Targets()[0]));
    session.Wait();
    ASSERT_TRUE(session.Start(station.Targets()[1]));
    session.Wait();

    const auto reports = session.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].failedStep, "read");
    EXPECT_EQ(reports[0].resultCode, 1);
    EXPECT_NE(reports[0].message.find("Can not open the device!"), std::string::npos) << reports[0].message;
    EXPECT_NE(reports[0].message.find(station.Node(0) + ": Permission denied"), std::string::npos);
    EXPECT_FALSE(reports[0].serial);
    EXPECT_EQ(reports[0].burnId, 0);
    EXPECT_TRUE(reports[1].ok);
    EXPECT_EQ(reports[1].serial, 0x20u);
    ASSERT_EQ(Burns().size(), 1u);
    EXPECT_EQ(Burns()[0].hidrawNode, station.Node(1));
}

// Holds every chip inside its first pause until released.
class GateSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds) override
    {
        std::unique_lock lock(mutex_);
        // Counts calls and is not lowered again. While the gate is closed a chip's thread is held
        // in its first call, so the count equals the number of chips that have arrived.
        ++waiting_;
        changed_.notify_all();
        // Waiting releases the mutex, which lets other chips arrive and lets Open take it. Once
        // the gate is open, later pauses return at once, since it is not closed again.
        changed_.wait(lock, [&] { return open_; });
    }
    void WaitForSleepers(int n)
    {
        std::unique_lock lock(mutex_);
        // The condition is checked before blocking, so chips that arrived earlier are counted and
        // no wake-up can be missed.
        changed_.wait(lock, [&] { return waiting_ >= n; });
    }
    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    // Guards the counter and the flag below. One condition variable serves both the held chips and
    // the waiting test, so notify_all is needed: waking a single thread might pick the wrong kind.
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST_F(GangTest, AChipUnderWayIsNotStartedAgainByNodeOrByPort)
{
    SimulatedStation station(2);
    // A second interface of chip 0: same USB path, another node.
    const std::string secondNode = station.backend.Attach(station.Chip(0), 0x161B, 0x0C76);
    // Declared before the session, so it outlives the session and the chip threads that pause in
    // it.
    GateSleeper gate;
    GangSession session(station.backend, *record, gate, observer);
    ASSERT_TRUE(session.Prepare(job));
    const std::vector<ChipTarget> targets = station.Targets();
    ASSERT_EQ(targets.size(), 2u) << "one target per chip";

    ASSERT_TRUE(session.Start(targets[0]));
    // Only now is the first chip known to be in the middle of its burn; without this wait it could
    // be at any stage when the second start is tried.
    gate.WaitForSleepers(1);
    EXPECT_EQ(session.Running(), 1u);
    EXPECT_FALSE(session.Start(targets[0]));
    // The node is new but the USB path is that of the running chip. Matching nodes alone would
    // start two burns on one chip.
    EXPECT_FALSE(session.Start({secondNode, targets[0].usbPath}));
    EXPECT_TRUE(session.Start(targets[1]));
    gate.Open();
    session.Wait();

    EXPECT_EQ(session.Running(), 0u);
    // The two refused starts leave no report behind.
    EXPECT_EQ(session.Reports().size(), 2u);
    // Done, the same chip may be burned again (a new chip in the same port).
    EXPECT_TRUE(session.Start(targets[0]));
    session.Wait();
    EXPECT_EQ(Burns().size(), 3u);
}

// A chip under way burns the job it started with: a new job waits until
// the gang is idle, and the chips started after it burn the new one.
TEST_F(GangTest, AJobChangesOnlyBetweenBurns)
{
    SimulatedStation station(2);
    const std::vector<ChipTarget> targets = station.Targets();
    GateSleeper gate;
    GangSession session(station.backend, *record, gate, observer);
    ASSERT_TRUE(session.Prepare(job));
    const std::string firstHash = session.ImageHash();
    ASSERT_TRUE(session.Start(targets[0]));
    gate.WaitForSleepers(1);

    GangJob changed = job;
    changed.image[0x40] ^= 0xFF;  // a byte no serial covers
    const Status refused = session.Prepare(changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A gang cannot change its job while chips are being burned.");
    EXPECT_EQ(session.ImageHash(), firstHash);
    gate.Open();
    session.Wait();
    ASSERT_TRUE(session.Reports().at(0).ok);
    EXPECT_TRUE(Holds(station.Chip(0), Expected(std::nullopt), job.romSize));

    ASSERT_TRUE(session.Prepare(changed));
    EXPECT_NE(session.ImageHash(), firstHash);
    ASSERT_TRUE(session.Start(targets[1]));
    session.Wait();
    ASSERT_TRUE(session.Reports().at(1).ok);
    EXPECT_TRUE(Holds(station.Chip(1), changed.image, job.romSize));
    EXPECT_FALSE(Holds(station.Chip(0), changed.image, job.romSize));
}

#ifndef _WIN32
std::atomic<bool> gSigintOnMainThread{false};
std::atomic<int> gSigints{0};
pthread_t gMainThread;
void CountSigint(int)
{
    gSigintOnMainThread = pthread_equal(pthread_self(), gMainThread) != 0;
    ++gSigints;
}

TEST_F(GangTest, CtrlCIsLeftToTheWaitingThreadSoNoChipIsInterrupted)
{
    SimulatedStation station(3);
    GateSleeper gate;
    GangSession session(station.backend, *record, gate, observer);
    ASSERT_TRUE(session.Prepare(job));
    for (const ChipTarget& target : station.Targets())
        ASSERT_TRUE(session.Start(target));
    gate.WaitForSleepers(3);

    struct sigaction action {}, previous{};
    action.sa_handler = CountSigint;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &action, &previous), 0);
    gMainThread = pthread_self();
    // With this thread closed to it, only a chip's thread could take the
    // signal now; none may, so it waits for this thread.
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigint, nullptr);
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gSigints.load(), 0) << "a chip's thread took Ctrl+C";
    pthread_sigmask(SIG_UNBLOCK, &sigint, nullptr);
    EXPECT_EQ(gSigints.load(), 1);
    EXPECT_TRUE(gSigintOnMainThread.load());
    sigaction(SIGINT, &previous, nullptr);

    gate.Open();
    session.Wait();
    for (const ChipReport& report : session.Reports())
        EXPECT_TRUE(report.ok) << report.message;
}
#endif

TEST_F(GangTest, TargetsAreOnePerChipOrTheNodesGiven)
{
    SimulatedStation station(2);
    station.backend.Attach(station.Chip(0), 0x161B, 0x0C76);
    SimulatedChip stranger;
    // The product ID differs from the one wanted, so this chip must not appear among the targets.
    station.backend.Attach(stranger, 0x1234, 0x0C76);

    const std::vector<ChipTarget> all = station.Targets();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, station.Node(0));
    EXPECT_EQ(all[1].path, station.Node(1));
    EXPECT_NE(all[0].usbPath, all[1].usbPath);

    // The same node is named twice and must give one target. Its USB path is filled in although
    // only the node was given, and the session needs it to recognise a port that is in use.
    const std::vector<ChipTarget> given = SelectTargets(station.backend, 0x0C76, 0x161B, {station.Node(1), station.Node(1)});
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].path, station.Node(1));
    EXPECT_EQ(given[0].usbPath, all[1].usbPath);
}

// A --path that is no chip to burn is refused, with its reason, before any
// serial is reserved for it.
TEST_F(GangTest, NodesThatAreNoChipAreRefusedWithTheirReason)
{
    SimulatedStation station(2);
    station.backend.RefuseOpen(station.Chip(1), EACCES);
    const std::string file = store.where + ".not-a-node";
    // The file must exist, so that it is refused for being no hidraw node and not for being
    // absent.
    std::ofstream(file) << "text";

    struct Case {
        std::string path;
        std::string reason;
        bool missing;
    };
    const std::vector<Case> cases = {
        {"/dev/hidraw77", "does not exist", true},
        {file, "is not a hidraw node of a chip with 0c76:161b", false},
        {station.Node(1), "cannot be opened (" + station.Node(1) + ": Permission denied)", false},
    };
    for (const Case& c : cases) {
        // The bad path is given twice beside a good one. It must be refused once, and the good
        // node must still be chosen.
        const TargetChoice choice = ChooseTargets(station.backend, 0x0C76, 0x161B, {station.Node(0), c.path, c.path});
        ASSERT_EQ(choice.targets.size(), 1u) << c.path;
        EXPECT_EQ(choice.targets[0].path, station.Node(0));
        ASSERT_EQ(choice.refused.size(), 1u) << c.path;
        EXPECT_EQ(choice.refused[0].path, c.path);
        EXPECT_EQ(choice.refused[0].reason, c.reason);
        // Tells a node that does not exist from one that exists but cannot be used.
        EXPECT_EQ(choice.refused[0].missing, c.missing);
    }
    std::filesystem::remove(file);
}

TEST_F(GangTest, TheObserverHearsEachChipStartProgressAndFinish)
{
    SimulatedStation station(3);
    job.serials = SeriesSpec{0x300, 1};
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    BurnAll(session, station.Targets());

    ASSERT_EQ(observer.started.size(), 3u);
    ASSERT_EQ(observer.finished.size(), 3u);
    for (const ChipReport& report : observer.finished) {
        // The serial announced at the start must be the one in the final report, so an observer
        // can show it before the burn ends.
        EXPECT_EQ(observer.started.at(report.target.path), report.serial);
        const auto& steps = observer.progress.at(report.target.path);
        // 0..99 % writing, then 0..99 % reading back, each percentage once.
        ASSERT_EQ(steps.size(), 200u) << report.target.path;
        EXPECT_EQ(steps.front(), std::make_pair(std::string("Writing data to EEPROM......0%"), 0));
        // The two runs of 100 steps follow each other directly: index 99 is the last of the write,
        // and index 100 the first of the read back.
        EXPECT_EQ(steps[99].second, 99);
        EXPECT_EQ(steps[100], std::make_pair(std::string("Load data from EEPROM......0%"), 0));
        EXPECT_EQ(steps.back().second, 99);
    }
}

// A backend of the kind that only opens by IDs: the gang cannot pick its
// chips there, and each chip says so instead of burning some other chip.
class IdsOnlyBackend : public HidBackend {
public:
    // Keeps a reference only, so the wrapped backend must outlive this object. Opening by node is
    // not overridden here, so the base class answers for it.
    explicit IdsOnlyBackend(HidBackend& inner) : inner_(inner) {}
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        return inner_.Open(pid, vid, whyNot);
    }
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return inner_.Enumerate(vid, pid);
    }

private:
    HidBackend& inner_;
};

TEST_F(GangTest, ABackendThatCannotOpenByNodeBurnsNothing)
{
    SimulatedStation station(1);
    IdsOnlyBackend idsOnly(station.backend);
    GangSession session(idsOnly, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const auto reports = BurnAll(session, SelectTargets(idsOnly, 0x0C76, 0x161B));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].resultCode, 1);
    EXPECT_NE(reports[0].message.find(station.Node(0) + ": this backend opens devices by their IDs only"),
              std::string::npos)
        << reports[0].message;
    EXPECT_EQ(station.Chip(0).ReportCount(), 0);
}

#ifndef _WIN32
TEST(NodeBackends, HidapiSaysWhyANodeWillNotOpen)
{
    HidapiBackend backend;
    std::string whyNot;
    EXPECT_EQ(backend.OpenPath("/dev/hidraw-that-is-not-there", &whyNot), nullptr);
    EXPECT_EQ(whyNot, "/dev/hidraw-that-is-not-there: No such file or directory");
    // No chip with these IDs here: an empty list, not an error.
    EXPECT_TRUE(backend.Enumerate(0xFFFE, 0xFFFE).empty());
}
#endif

TEST(NodeBackends, TheSimulatedBackendListsAndOpensByNode)
{
    SimulatedChip chip, other;
    SimulatedHidBackend backend;
    const std::string node = backend.Attach(chip, 0x161B, 0x0C76);
    // Attaching the same chip again gives it a second node on the same port, so the list below has
    // two entries for one chip.
    const std::string second = backend.Attach(chip, 0x161B, 0x0C76);
    // Another product ID, so the list asked for below must leave this chip out.
    backend.Attach(other, 0x161C, 0x0C76);
    const std::vector<HidInterfaceInfo> found = backend.Enumerate(0x0C76, 0x161B);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].node, node);
    EXPECT_EQ(found[1].node, second);
    EXPECT_EQ(found[0].usbPath, found[1].usbPath) << "one chip, one port";
    EXPECT_EQ(found[0].vid, 0x0C76);
    EXPECT_EQ(found[0].pid, 0x161B);

    std::string whyNot;
    // The device is a temporary and is closed at the end of this statement, before the later
    // attempts to open.
    EXPECT_NE(backend.OpenPath(node, &whyNot), nullptr);
    EXPECT_EQ(backend.OpenPath("/dev/hidraw9", &whyNot), nullptr);
    EXPECT_EQ(whyNot, "/dev/hidraw9: No such file or directory");
    // The refusal belongs to the chip, not to a node: it is set through the chip and shows at its
    // second node.
    backend.RefuseOpen(chip, EACCES);
    EXPECT_EQ(backend.OpenPath(second, &whyNot), nullptr);
    EXPECT_EQ(whyNot, second + ": Permission denied");
    // Detaching takes away both of the chip's nodes, so the list becomes empty while the other
    // product stays attached.
    backend.Detach(chip);
    EXPECT_EQ(backend.OpenPath(node, &whyNot), nullptr);
    EXPECT_TRUE(backend.Enumerate(0x0C76, 0x161B).empty());
}

// A record that fails where a test says, around a real one.
class FailingRecord : public ProductionRecord {
public:
    explicit FailingRecord(ProductionRecord& inner) : inner_(inner) {}
    std::string Describe() const override { return "failing"; }
    std::string Identity() const override { return inner_.Identity(); }
    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& series) override { return inner_.FindOrCreateSeries(series); }
    Expected<std::vector<SeriesInfo>> ListSeries() override { return inner_.ListSeries(); }
    Expected<Reservation> Reserve(const BurnStart& start) override
    {
        if (failReserve)
            return Error{"the disk is full"};
        return inner_.Reserve(start);
    }
    Status Finish(std::int64_t burnId, const BurnEnd& end) override
    {
        if (failFinish)
            return Error{"the connection dropped"};
        return inner_.Finish(burnId, end);
    }
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override { return inner_.Query(filter); }
    Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) override { return inner_.CountPerHour(filter); }

    // Plain flags that the chips' threads read without a lock, so set them before a chip is
    // started.
    bool failReserve = false;
    bool failFinish = false;

private:
    ProductionRecord& inner_;
};

TEST_F(GangTest, AChipWhoseSerialCannotBeReservedIsNotTouched)
{
    SimulatedStation station(1);
    FailingRecord failing(*record);
    failing.failReserve = true;
    job.serials = SeriesSpec{5, 1};
    GangSession session(station.backend, failing, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const auto reports = BurnAll(session, station.Targets());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].ok);
    EXPECT_EQ(reports[0].failedStep, "reserve");
    EXPECT_EQ(reports[0].burnId, 0);
    EXPECT_EQ(reports[0].message, "the disk is full");
    EXPECT_TRUE(Unwritten(station.Chip(0)));
    EXPECT_TRUE(observer.started.empty());
}

// A thread that cannot be made fails its chip alone: nothing is reserved,
// the slot is free again, and the next start of that chip burns it.
TEST_F(GangTest, AChipWhoseThreadCannotStartFailsAloneAndLeavesNoSlotBusy)
{
    SimulatedStation station(2);
    job.serials = SeriesSpec{0x40, 1};
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const std::string refused = station.Node(1);  // the second chip started
    int starts = 0;
    session.SetThreadStarter([&](std::function<void()> run) {
        if (starts++ == 1)
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
        return std::thread(std::move(run));
    });

    const auto reports = BurnAll(session, station.Targets());
    ASSERT_EQ(reports.size(), 2u);
    const auto failed = std::find_if(reports.begin(), reports.end(), [](const ChipReport& r) { return !r.ok; });
    ASSERT_NE(failed, reports.end());
    EXPECT_EQ(failed->target.path, refused);
    EXPECT_EQ(failed->failedStep, "start");
    EXPECT_EQ(failed->burnId, 0);
    EXPECT_NE(failed->message.find("no thread"), std::string::npos) << failed->message;
    EXPECT_EQ(session.Running(), 0u);
    ASSERT_EQ(observer.finished.size(), 2u);  // told as any other
    ASSERT_EQ(Burns().size(), 1u);            // no serial was taken for it

    const auto again = BurnAll(session, {failed->target});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].ok) << again[0].message;
    EXPECT_EQ(again[0].serial, 0x41u);  // the next serial: none was lost
}

// The creator blocks Ctrl+C around the thread's creation, so the new thread
// has it blocked from its first instruction, and then unblocks it again.
#ifndef _WIN32
TEST_F(GangTest, AChipThreadIsBornWithCtrlCBlocked)
{
    SimulatedStation station(1);
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    sigset_t atCreation, before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    session.SetThreadStarter([&](std::function<void()> run) {
        pthread_sigmask(SIG_BLOCK, nullptr, &atCreation);
        return std::thread(std::move(run));
    });
    ASSERT_TRUE(session.Start(station.Targets()[0]));
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    session.Wait();
    EXPECT_TRUE(sigismember(&atCreation, SIGINT));
    EXPECT_TRUE(sigismember(&atCreation, SIGTERM));
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
}
#endif

// An observer that throws once a serial is reserved (output that cannot be
// written) fails that chip and records it, instead of ending the program
// with the serial reserved for ever.
class ThrowingObserver : public RecordingGangObserver {
public:
    void ChipStarted(const ChipTarget&, const std::optional<Serial>&) override
    {
        // Start is announced after the reservation, so at this point a serial is already taken and
        // the burn has to be closed as failed.
        throw std::runtime_error("invalid UTF-8 byte");
    }
};

TEST_F(GangTest, AFailureAfterTheReservationIsRecordedAndFreesTheSlot)
{
    SimulatedStation station(1);
    job.serials = SeriesSpec{0x60, 1};
    ThrowingObserver throwing;
    GangSession session(station.backend, *record, sleeper, throwing);
    ASSERT_TRUE(session.Prepare(job));
    const auto reports = BurnAll(session, station.Targets());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].ok);
    // A step name of its own: the failure lies neither in the reservation nor in a step on the
    // chip.
    EXPECT_EQ(reports[0].failedStep, "error");
    EXPECT_TRUE(reports[0].recorded);
    EXPECT_NE(reports[0].message.find("invalid UTF-8 byte"), std::string::npos) << reports[0].message;
    EXPECT_EQ(session.Running(), 0u);
    const auto burns = Burns();
    // One burn in a finished state: the reservation was completed as failed instead of being left
    // open.
    ASSERT_EQ(burns.size(), 1u);
    EXPECT_EQ(burns[0].result, BurnResult::Failed);
    EXPECT_TRUE(burns[0].SerialSpoiled());
}

// After the server restarts, a station watching for chips goes on: the
// next chips are burned with the next serials, none lost or given twice.
TEST(GangOnPostgres, ABurnAfterAServerRestartSucceedsWithTheNextSerials)
{
    PELMORA_NEED_POSTGRES();
    FreshStore store(Store::Postgres);
    auto opened = OpenProductionRecord(store.where);
    ASSERT_TRUE(opened) << opened.error();
    std::vector<std::string> notices;
    (*opened)->SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
    SimulatedStation station(2);
    NoSleep sleeper;
    RecordingGangObserver observer;
    GangJob job;
    job.image = ProductionImage();
    job.serials = SeriesSpec{0x500, 1};
    GangSession session(station.backend, **opened, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));

    std::vector<ChipReport> reports = BurnAll(session, station.Targets());
    ASSERT_TRUE(ThrowawayPostgres::Shared().Restart());
    // The burned boards went; two new ones came.
    station.backend.Detach(station.Chip(0));
    station.backend.Detach(station.Chip(1));
    SimulatedChip fresh[2];
    for (SimulatedChip& chip : fresh)
        station.backend.Attach(chip, 0x161B, 0x0C76);
    const std::vector<ChipReport> later = BurnAll(session, SelectTargets(station.backend, 0x0C76, 0x161B));
    reports.insert(reports.end(), later.begin(), later.end());

    std::set<Serial> serials;
    for (const ChipReport& report : reports) {
        EXPECT_TRUE(report.ok && report.recorded) << report.failedStep << ": " << report.message;
        if (report.serial)
            serials.insert(*report.serial);
    }
    EXPECT_EQ(serials, (std::set<Serial>{0x500, 0x501, 0x502, 0x503}));
    EXPECT_EQ(notices.size(), 1u);  // the first step after the restart made the connection again
}

// What a chip holds when it meets the line, and what the line does with it.
struct CarriedCase {
    const char* name;
    // The chip's first bytes, given the image and the serials the record
    // holds as OK and as spoiled; none: erased.
    std::function<std::optional<RomImageBytes>(RomImageBytes image, Serial ok, Serial spoiled)> holds;
    BurnMode mode;
    bool burned;
    bool replacesOk;  // recorded as replacing the OK serial
};

// The chip is read before a serial is reserved: only a chip that carries
// an OK serial of this record is left as it is, and burned again only when
// asked, recorded as such.
TEST_F(GangTest, AChipIsBurnedUnlessItCarriesAnOkSerialOfTheRecord)
{
    job.serials = SeriesSpec{0x0c7600001000, 1};
    // The record's history: one chip burned OK, one pulled during its write.
    SimulatedStation before(2);
    before.Chip(1).FailFromReport(1400);
    Serial ok = 0, spoiled = 0;
    {
        GangSession session(before.backend, *record, sleeper, observer);
        ASSERT_TRUE(session.Prepare(job));
        for (const ChipReport& r : BurnAll(session, before.Targets()))
            (r.ok ? ok : spoiled) = r.serial.value();
        ASSERT_NE(ok, 0u);
        ASSERT_NE(spoiled, 0u);
    }
    auto withSerial = [](RomImageBytes image, Serial serial) {
        WriteSerial(image, serial);
        return image;
    };
    const CarriedCase cases[] = {
        {"Erased", [](RomImageBytes, Serial, Serial) { return std::optional<RomImageBytes>(); }, BurnMode::Once,
         true, false},
        {"CarriesAnOkSerial", [&](RomImageBytes i, Serial o, Serial) { return std::optional(withSerial(i, o)); },
         BurnMode::Once, false, false},
        {"CarriesAnOkSerialBurnedAgain",
         [&](RomImageBytes i, Serial o, Serial) { return std::optional(withSerial(i, o)); }, BurnMode::Again, true,
         true},
        {"CarriesASpoiledSerial", [&](RomImageBytes i, Serial, Serial s) { return std::optional(withSerial(i, s)); },
         BurnMode::Once, true, false},
        {"CarriesASerialTheRecordNeverGave",
         [&](RomImageBytes i, Serial, Serial) { return std::optional(withSerial(i, 0xdead)); }, BurnMode::Once, true,
         false},
        {"HasTheOkSerialsBytesButNoImageOfOurs",
         [&](RomImageBytes i, Serial o, Serial) {
             RomImageBytes bytes = withSerial(i, o);
             bytes[0] = 0x00;
             return std::optional(bytes);
         },
         BurnMode::Once, true, false},
        {"ErasedBurnedAgainIsAPlainBurn", [](RomImageBytes, Serial, Serial) { return std::optional<RomImageBytes>(); },
         BurnMode::Again, true, false},
    };
    for (const CarriedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStation station(1);
        if (const auto bytes = c.holds(job.image, ok, spoiled))
            std::copy(bytes->begin(), bytes->end(), station.Chip(0).Eeprom().begin());
        const std::vector<std::uint8_t> held = station.Chip(0).Eeprom();
        const std::size_t rows = Burns().size();
        RecordingGangObserver seen;
        GangSession session(station.backend, *record, sleeper, seen);
        ASSERT_TRUE(session.Prepare(job));
        ASSERT_TRUE(session.Start(station.Targets()[0], c.mode));
        session.Wait();
        const std::vector<ChipReport> reports = session.Reports();
        ASSERT_EQ(reports.size(), 1u);
        const ChipReport& report = reports[0];
        if (!c.burned) {
            EXPECT_EQ(report.alreadyBurned, ok);
            EXPECT_EQ(report.message, "already burned: serial " + FormatSerial(ok));
            EXPECT_FALSE(report.serial);
            EXPECT_EQ(report.burnId, 0);
            EXPECT_EQ(station.Chip(0).Eeprom(), held);
            EXPECT_EQ(Burns().size(), rows);
            EXPECT_TRUE(seen.started.empty());
            continue;
        }
        EXPECT_TRUE(report.ok) << report.failedStep << ": " << report.message;
        EXPECT_FALSE(report.Skipped());
        EXPECT_TRUE(Holds(station.Chip(0), Expected(report.serial), 2048));
        const std::vector<BurnRecord> burns = Burns();
        ASSERT_EQ(burns.size(), rows + 1);
        EXPECT_EQ(burns.back().serial, report.serial);
        EXPECT_NE(report.serial, ok);
        EXPECT_EQ(report.replacesSerial, c.replacesOk ? std::optional(ok) : std::nullopt);
        EXPECT_EQ(burns.back().replacesSerial, report.replacesSerial);
    }
}

// A private folder of this user's for the chips' locks, gone at the end.
struct LockFolder {
    LockFolder()
    {
#ifdef _WIN32
        static int made = 0;
        path = std::string(PELMORA_TEST_SCRATCH) + "/locks-" + std::to_string(ProcessId()) + "-" +
               std::to_string(made++);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
#else
        char name[] = "/tmp/pelmora-locks-XXXXXX";
        path = ::mkdtemp(name) != nullptr ? name : "";
#endif
    }
    ~LockFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

// Burns the chips of `station` in a session of its own, as a second
// burner on this machine would.
struct SecondBurner {
    SecondBurner(SimulatedStation& station, const std::string& where, const GangJob& job, const std::string& locks)
        : record(std::move(*OpenProductionRecord(where))), session(station.backend, *record, sleeper, observer)
    {
        session.SetLockFolder(locks);
        prepared = session.Prepare(job).ok();
    }
    std::unique_ptr<ProductionRecord> record;
    NoSleep sleeper;
    RecordingGangObserver observer;
    GangSession session;
    bool prepared = false;
};

// Two burners on the same chips: the chip's node lock lets one burn it;
// the other touches nothing, reserves nothing, and names the holder.
TEST_F(GangTest, TwoBurnersOnTheSameChipsBurnEachChipOnce)
{
    const LockFolder locks;
    ASSERT_FALSE(locks.path.empty());
    SimulatedStation station(3);
    job.serials = SeriesSpec{0x300, 1};
    GateSleeper gate;
    GangSession first(station.backend, *record, gate, observer);
    first.SetLockFolder(locks.path);
    ASSERT_TRUE(first.Prepare(job));
    for (const ChipTarget& target : station.Targets())
        ASSERT_TRUE(first.Start(target));
    gate.WaitForSleepers(3);  // every chip of the first burner is under its lock

    SecondBurner second(station, store.where, job, locks.path);
    ASSERT_TRUE(second.prepared);
    const std::vector<ChipReport> refused = BurnAll(second.session, station.Targets());
    // Another backend's chips go by the same node names, and are other chips.
    SimulatedStation elsewhere(3);
    GangJob otherJob = job;
    otherJob.serials = SeriesSpec{0x900, 1};
    SecondBurner third(elsewhere, store.where, otherJob, locks.path);
    ASSERT_TRUE(third.prepared);
    ASSERT_EQ(elsewhere.Targets()[0].path, station.Targets()[0].path);
    for (const ChipReport& r : BurnAll(third.session, elsewhere.Targets()))
        EXPECT_TRUE(r.ok) << r.failedStep << ": " << r.message;
    gate.Open();
    first.Wait();

    // The holder by its process ID where the lock tells it; Windows' lock
    // (a named mutex) knows no holder.
#ifdef _WIN32
    const std::string holder = " is being burned by another process";
#else
    const std::string holder = " is being burned by process " + std::to_string(ProcessId());
#endif
    ASSERT_EQ(refused.size(), 3u);
    for (const ChipReport& r : refused) {
        EXPECT_EQ(r.failedStep, "lock");
        EXPECT_EQ(r.burnId, 0);
        EXPECT_NE(r.message.find(r.target.path + holder), std::string::npos) << r.message;
    }
    EXPECT_TRUE(second.observer.started.empty());
    std::set<Serial> serials;
    for (const ChipReport& r : first.Reports()) {
        EXPECT_TRUE(r.ok) << r.message;
        serials.insert(r.serial.value());
        EXPECT_TRUE(Holds(station.ChipAt(r.target.path), Expected(r.serial), 2048));
    }
    EXPECT_EQ(serials, (std::set<Serial>{0x300, 0x301, 0x302}));
    EXPECT_EQ(Burns().size(), 6u);  // three of each station

    // Released with the burn: the second burner now finds them burned.
    for (const ChipReport& r : BurnAll(second.session, station.Targets()))
        EXPECT_TRUE(r.Skipped()) << r.failedStep << ": " << r.message;
}

TEST_F(GangTest, AResultThatCannotBeRecordedIsSaid)
{
    SimulatedStation station(1);
    FailingRecord failing(*record);
    failing.failFinish = true;
    GangSession session(station.backend, failing, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const auto reports = BurnAll(session, station.Targets());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].ok);
    EXPECT_FALSE(reports[0].recorded);
    EXPECT_NE(reports[0].message.find("the connection dropped"), std::string::npos);
    EXPECT_EQ(Burns()[0].result, BurnResult::Reserved);
    // Kept in the journal, counted, and written once the record answers.
    EXPECT_TRUE(reports[0].journalled) << reports[0].message;
    EXPECT_EQ(observer.waiting, (std::vector<std::size_t>{1}));
    EXPECT_EQ(session.ResultsWaiting(), 1u);
    failing.failFinish = false;
    const ReplayOutcome replayed = session.ReplayJournal();
    EXPECT_EQ(replayed.written, 1u);
    EXPECT_EQ(session.ResultsWaiting(), 0u);
    EXPECT_EQ(observer.waiting, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(Burns()[0].result, BurnResult::Ok);
    EXPECT_TRUE(Burns()[0].Late());
    std::filesystem::remove(session.JournalPath());
}

// While earlier results wait, a new one waits behind them (the record
// takes them in the order they came), and all go in at the next answer.
TEST_F(GangTest, ANewResultWaitsBehindTheEarlierOnes)
{
    SimulatedStation station(3);
    FailingRecord failing(*record);
    failing.failFinish = true;
    job.serials = SeriesSpec{0x900, 1};
    GangSession session(station.backend, failing, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    BurnAll(session, {station.Targets()[0]});
    BurnAll(session, {station.Targets()[1]});
    EXPECT_EQ(session.ResultsWaiting(), 2u);
    failing.failFinish = false;
    const auto last = BurnAll(session, {station.Targets()[2]});  // its reservation replays the others first
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].recorded) << last[0].message;
    EXPECT_EQ(session.ResultsWaiting(), 0u);
    for (const BurnRecord& burn : Burns()) {
        EXPECT_EQ(burn.result, BurnResult::Ok) << burn.id;
        EXPECT_EQ(burn.Late(), burn.serial != 0x902u) << burn.id;
    }
    std::filesystem::remove(session.JournalPath());
}

}  // namespace

// --- writing only the words that differ ----------------------------------------------

namespace {

// The words whose two bytes differ between what a chip held and what it
// holds now, counted from the bytes themselves.
std::vector<unsigned> WordsBetween(const std::vector<std::uint8_t>& before, const RomImageBytes& after, unsigned size)
{
    std::vector<unsigned> words;
    for (unsigned w = 0; w < size / 2; ++w)
        if (before[2 * w] != after[2 * w] || before[2 * w + 1] != after[2 * w + 1])
            words.push_back(w);
    return words;
}

// The reports of a whole read of `size` bytes, as a fresh chip counts them.
long ReportsOfARead(unsigned size)
{
    SimulatedChip twin{2048};
    NoSleep pauses;
    TwinLink face(twin, pauses);
    RomImageBytes bytes{};
    EXPECT_EQ(face.link.ReadEeprom(kPid, kVid, bytes, size), 0);
    return twin.ReportCount();
}

}  // namespace

TEST_F(GangTest, ADifferentialBurnWritesOnlyTheWordsThatDifferAndReadsEveryByteBack)
{
    job.serials = SeriesSpec{0x0c7600002000, 1};
    job.differential = true;
    // A board of the record's, burned OK once.
    Serial ok = 0;
    {
        SimulatedStation before(1);
        GangJob whole = job;
        whole.differential = false;
        GangSession session(before.backend, *record, sleeper, observer);
        ASSERT_TRUE(session.Prepare(whole));
        ok = BurnAll(session, before.Targets()).at(0).serial.value();
    }
    auto withSerial = [&](Serial serial) {
        RomImageBytes image = job.image;
        WriteSerial(image, serial);
        return std::optional(image);
    };
    struct Case {
        const char* name;
        std::optional<RomImageBytes> holds;  // none: erased
        BurnMode mode;
        std::size_t fewest, most;  // words written
    };
    const Case cases[] = {
        {"ReworkedUnderASerialOfAnotherLine", withSerial(0x0c7600000777), BurnMode::Once, 1, 4},
        {"BurnedAgainOnTheOperatorsWord", withSerial(ok), BurnMode::Again, 1, 4},
        {"Blank", std::nullopt, BurnMode::Once, 1000, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStation station(1);
        SimulatedChip& chip = station.Chip(0);
        chip.KeepLog(true);
        if (c.holds)
            std::copy(c.holds->begin(), c.holds->end(), chip.Eeprom().begin());
        const std::vector<std::uint8_t> held = chip.Eeprom();
        GangSession session(station.backend, *record, sleeper, observer);
        ASSERT_TRUE(session.Prepare(job));
        ASSERT_TRUE(session.Start(station.Targets()[0], c.mode));
        session.Wait();
        const ChipReport report = session.Reports().at(0);
        ASSERT_TRUE(report.ok) << report.message;
        EXPECT_TRUE(report.verified);
        ASSERT_TRUE(report.serial);
        EXPECT_TRUE(Holds(chip, Expected(report.serial), 2048));

        const std::vector<unsigned> expected = WordsBetween(held, Expected(report.serial), 2048);
        EXPECT_GE(expected.size(), c.fewest);
        EXPECT_LE(expected.size(), c.most);
        const EngineWork work = WorkIn(chip.Log());
        EXPECT_EQ(work.written, expected);
        EXPECT_EQ(work.reads, 1024u + 1024u) << "the whole EEPROM before, every byte after";
        EXPECT_EQ(report.wordsWritten, expected.size());
        const std::vector<BurnRecord> burns = Burns();
        EXPECT_EQ(burns.back().serial, report.serial);
        EXPECT_EQ(burns.back().wordsWritten, expected.size());
        EXPECT_EQ(burns.back().replacesSerial, c.mode == BurnMode::Again ? std::optional(ok) : std::nullopt);
    }
    EXPECT_EQ(Burns().front().wordsWritten, std::nullopt) << "the whole write of before";
}

TEST_F(GangTest, ADifferentialBurnThatFailsNamesTheChipAndTheStep)
{
    job.serials = SeriesSpec{0x300, 1};
    job.differential = true;
    const long readReports = ReportsOfARead(2048);
    struct Case {
        const char* name;
        std::function<void(SimulatedChip&)> fault;
        const char* step;
        bool coded;  // the transfer's code says it
    };
    const Case cases[] = {
        {"AWornCell", [](SimulatedChip& chip) { chip.CorruptOnRead(600, 0x10); }, "compare", false},
        {"PulledDuringTheWrite", [&](SimulatedChip& chip) { chip.FailFromReport(readReports + 40); }, "write", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStation station(2);
        c.fault(station.Chip(1));
        GangSession session(station.backend, *record, sleeper, observer);
        ASSERT_TRUE(session.Prepare(job));
        const std::vector<ChipReport> reports = BurnAll(session, station.Targets());
        ASSERT_EQ(reports.size(), 2u);
        for (const ChipReport& report : reports) {
            const bool faulty = report.target.path == station.Node(1);
            EXPECT_EQ(report.ok, !faulty) << report.target.path << ": " << report.message;
            EXPECT_EQ(report.failedStep, faulty ? c.step : "") << report.target.path;
            EXPECT_EQ(report.resultCode != 0, faulty && c.coded) << report.target.path;
            EXPECT_TRUE(report.recorded);
        }
        const std::vector<BurnRecord> burns = Burns();
        ASSERT_GE(burns.size(), 2u);
        for (auto burn = burns.end() - 2; burn != burns.end(); ++burn) {
            const bool faulty = burn->hidrawNode == station.Node(1);
            EXPECT_EQ(burn->result, faulty ? BurnResult::Failed : BurnResult::Ok) << burn->hidrawNode;
            EXPECT_EQ(burn->failedStep, faulty ? c.step : "") << burn->hidrawNode;
            EXPECT_TRUE(burn->wordsWritten) << "the record says the burn was differential";
        }
    }
}

// Off, a burn is what it was: the first block read, then the whole write and
// read-back a single-chip write sends, report for report.
TEST_F(GangTest, WithoutDifferentialTheBurnSendsTheWholeWritesReports)
{
    job.serials = SeriesSpec{0x500, 1};
    SimulatedStation station(1);
    station.Chip(0).KeepLog(true);
    GangSession session(station.backend, *record, sleeper, observer);
    ASSERT_TRUE(session.Prepare(job));
    const ChipReport report = BurnAll(session, station.Targets()).at(0);
    ASSERT_TRUE(report.ok) << report.message;
    EXPECT_EQ(report.wordsWritten, std::nullopt);
    EXPECT_EQ(Burns().at(0).wordsWritten, std::nullopt);

    SimulatedChip twin{2048};
    TwinLink face(twin, sleeper);
    RomImageBytes firstBlock{};
    ASSERT_EQ(face.link.ReadEeprom(kPid, kVid, firstBlock, 256), 0);
    const RomImageBytes image = Expected(report.serial);
    ASSERT_TRUE(face.link.WriteAndVerify(kPid, kVid, std::span(image.data(), 2048)).same);
    ExpectSameReports(station.Chip(0).Log(), twin.Log());
    EXPECT_EQ(WorkIn(twin.Log()).written.size(), 1024u);
}
