// SPDX-License-Identifier: MIT
// Waiting for chips being plugged in: the loop over an event source and the
// stop signal (also from a real SIGINT handler), the reading of udev's HID
// IDs and USB paths, and a gang that burns each chip as it arrives. The udev
// monitor itself is exercised with real devices in the VM.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#ifndef _WIN32
#include "device/hidraw_sysfs.h"
#endif
#include "production/chip_watcher.h"
#include "production/listed_arrivals.h"
#include "production/sqlite_record.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;

namespace {

constexpr std::uint16_t kVid = 0x0C76;
constexpr std::uint16_t kPid = 0x161B;

// Events a test feeds in; its descriptor is readable while one is queued,
// as a netlink socket is. On Windows the wait asks the source at every tick.
class FakeArrivals : public ArrivalSource {
public:
#ifndef _WIN32
    FakeArrivals() { EXPECT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0); }
    ~FakeArrivals() override
    {
        close(pipe_[0]);
        close(pipe_[1]);
    }
#endif
    // nullopt: an event that is no arrival (a removal, another subsystem).
    void Push(std::optional<HidrawArrival> event)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(event));
        }
#ifndef _WIN32
        const char byte = 1;
        EXPECT_EQ(write(pipe_[1], &byte, 1), 1);
#endif
    }
#ifndef _WIN32
    int Fd() const override { return pipe_[0]; }
#endif
    std::optional<HidrawArrival> Receive() override
    {
#ifdef _WIN32
        // An event that is no arrival is passed over, as a tick would.
        const std::lock_guard lock(mutex_);
        while (!queue_.empty()) {
            auto event = std::move(queue_.front());
            queue_.pop_front();
            if (event)
                return event;
        }
        return std::nullopt;
#else
        char byte;
        if (read(pipe_[0], &byte, 1) != 1)
            return std::nullopt;
        const std::lock_guard lock(mutex_);
        auto event = std::move(queue_.front());
        queue_.pop_front();
        return event;
#endif
    }

private:
#ifndef _WIN32
    int pipe_[2];
#endif
    std::mutex mutex_;
    std::deque<std::optional<HidrawArrival>> queue_;
};

TEST(ChipWatch, OnlyArrivalsWithTheIdsAreHandedOnUntilStopped)
{
    FakeArrivals source;
    StopSignal stop;
    source.Push(HidrawArrival{"/dev/hidraw1", kVid, kPid, "1-1"});
    source.Push(std::nullopt);
    source.Push(HidrawArrival{"/dev/hidraw2", kVid, 0x1234, "1-2"});
    source.Push(HidrawArrival{"/dev/hidraw3", 0x1234, kPid, "1-3"});
    source.Push(HidrawArrival{"/dev/hidraw4", kVid, kPid, "1-4"});

    std::vector<std::string> seen;
    const Status watched = WatchForChips(source, stop, kVid, kPid, [&](const HidrawArrival& arrival) {
        seen.push_back(arrival.node + " " + arrival.usbPath);
        if (seen.size() == 2)
            stop.Request();
    });
    EXPECT_TRUE(watched) << watched.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"/dev/hidraw1 1-1", "/dev/hidraw4 1-4"}));
}

TEST(ChipWatch, AStopRequestedBeforeEndsTheWatchAtOnce)
{
    FakeArrivals source;
    StopSignal stop;
    stop.Request();
    source.Push(HidrawArrival{"/dev/hidraw1", kVid, kPid, "1-1"});
    int calls = 0;
    EXPECT_TRUE(WatchForChips(source, stop, kVid, kPid, [&](const HidrawArrival&) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(ChipWatch, AStopFromAnotherThreadWakesTheWait)
{
    FakeArrivals source;
    StopSignal stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Request();
    });
    EXPECT_TRUE(WatchForChips(source, stop, kVid, kPid, [](const HidrawArrival&) {}));
    EXPECT_TRUE(stop.Requested());
    stopper.join();
}

#ifndef _WIN32
StopSignal* gStopOnSigint = nullptr;
void OnSigint(int) { gStopOnSigint->Request(); }

TEST(ChipWatch, ASigintHandlerStopsTheWait)
{
    FakeArrivals source;
    StopSignal stop;
    gStopOnSigint = &stop;
    struct sigaction action {}, previous{};
    action.sa_handler = OnSigint;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &action, &previous), 0);
    const pthread_t watcher = pthread_self();
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(watcher, SIGINT);  // lands in the watcher's poll(), as Ctrl+C does
    });
    errno = 0;
    const Status watched = WatchForChips(source, stop, kVid, kPid, [](const HidrawArrival&) {});
    interrupter.join();
    sigaction(SIGINT, &previous, nullptr);
    gStopOnSigint = nullptr;
    EXPECT_TRUE(watched) << watched.error();
    EXPECT_TRUE(stop.Requested());
}

TEST(ChipWatch, ASourceThatClosesEndsTheWatchWithAnError)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    class Closed : public ArrivalSource {
    public:
        explicit Closed(int fd) : fd_(fd) {}
        int Fd() const override { return fd_; }
        std::optional<HidrawArrival> Receive() override { return std::nullopt; }
        int fd_;
    } source(fds[0]);
    close(fds[1]);  // the read end now reports a hang-up
    StopSignal stop;
    const Status watched = WatchForChips(source, stop, kVid, kPid, [](const HidrawArrival&) {});
    // A pipe at EOF reads as POLLHUP (and, on Linux, without POLLIN).
    EXPECT_FALSE(watched);
    EXPECT_NE(watched.error().find("closed"), std::string::npos) << watched.error();
    close(fds[0]);
}

#endif

TEST(UdevText, HidIdGivesVendorAndProduct)
{
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint16_t, std::uint16_t>> ids;
    };
    const Case cases[] = {
        {"0003:00000C76:0000161B", std::make_pair(std::uint16_t{0x0C76}, std::uint16_t{0x161B})},
        {"0003:00000c76:0000161b", std::make_pair(std::uint16_t{0x0C76}, std::uint16_t{0x161B})},
        {"0005:0000046D:0000B01A", std::make_pair(std::uint16_t{0x046D}, std::uint16_t{0xB01A})},
        {"0003:00010C76:0000161B", std::nullopt},  // wider than 16 bits
        {"0003:00000C76", std::nullopt},
        {"0003::0000161B", std::nullopt},
        {"0003:0000XC76:0000161B", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseHidId(c.text), c.ids) << c.text;
}

#ifndef _WIN32
TEST(UdevText, UsbPathIsTheDeepestUsbDeviceOnTheWay)
{
    struct Case {
        const char* devicePath;
        const char* usbPath;
    };
    const Case cases[] = {
        {"/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/0003:0C76:161B.0005", "1-1.2"},
        {"/sys/devices/pci0000:00/0000:00:14.0/usb3/3-4/3-4:1.3/0003:0C76:161B.0001/hidraw/hidraw2", "3-4"},
        {"/sys/devices/pci0000:00/0000:00:1d.0/usb2/2-1/2-1.4/2-1.4.3/2-1.4.3:1.0/0003:0C76:161B.0009", "2-1.4.3"},
        {"/sys/devices/virtual/misc/uhid/0003:0C76:161B.0001", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsbPathFromSysfsDevice(c.devicePath), c.usbPath) << c.devicePath;
    EXPECT_EQ(UsbPathOfHidraw("/dev/hidraw999"), "");
    EXPECT_EQ(UsbPathOfHidraw("/dev/null"), "");
}
#endif

// The shape `burn --watch` takes: chips attached before are burned first,
// then each one that arrives, once, until Ctrl+C; burns under way finish.
TEST(ChipWatch, AGangBurnsEachChipAsItArrivesAndFinishesAfterTheStop)
{
    FreshStore store(Store::Sqlite);
    auto record = OpenSqliteRecord(store.where);
    ASSERT_TRUE(record) << record.error();
    SimulatedStation station(1);
    NoSleep sleeper;
    RecordingGangObserver observer;
    GangSession session(station.backend, **record, sleeper, observer);
    GangJob job;
    job.image = ProductionImage();
    job.serials = SeriesSpec{0x40, 1};
    ASSERT_TRUE(session.Prepare(job));

    FakeArrivals source;
    StopSignal stop;
    for (const ChipTarget& target : station.Targets())
        ASSERT_TRUE(session.Start(target));

    SimulatedChip late1, late2;
    const std::string node1 = station.backend.Attach(late1, kPid, kVid);
    const std::string node2 = station.backend.Attach(late2, kPid, kVid);
    source.Push(HidrawArrival{node1, kVid, kPid, "late-1"});
    source.Push(HidrawArrival{node2, kVid, kPid, "late-2"});
    int arrivals = 0;
    ASSERT_TRUE(WatchForChips(source, stop, kVid, kPid, [&](const HidrawArrival& arrival) {
        EXPECT_TRUE(session.Start({arrival.node, arrival.usbPath}));
        if (++arrivals == 2)
            stop.Request();  // as Ctrl+C would, while the last chip is under way
    }));
    session.Wait();

    const auto reports = session.Reports();
    ASSERT_EQ(reports.size(), 3u);
    std::set<Serial> serials;
    for (const ChipReport& report : reports) {
        EXPECT_TRUE(report.ok) << report.message;
        serials.insert(report.serial.value());
    }
    EXPECT_EQ(serials, (std::set<Serial>{0x40, 0x41, 0x42}));
    EXPECT_EQ((*record)->Query({})->size(), 3u);
}

#ifndef _WIN32
TEST(ChipWatch, TheUdevMonitorStartsOrSaysWhy)
{
    auto monitor = UdevHidrawMonitor::Create();
    if (!monitor) {
        EXPECT_NE(monitor.error().find("Cannot watch for chips"), std::string::npos) << monitor.error();
        GTEST_SKIP() << "no device event monitor here: " << monitor.error();
    }
    EXPECT_GE((*monitor)->Fd(), 0);
    // Nothing was plugged in: a stop ends the watch without an arrival.
    StopSignal stop;
    stop.Request();
    int calls = 0;
    EXPECT_TRUE(WatchForChips(**monitor, stop, kVid, kPid, [&](const HidrawArrival&) { ++calls; }));
    EXPECT_EQ(calls, 0);
}
#endif

#ifdef _WIN32
// The Windows wait over a listing: a chip plugged in while it runs is handed
// on, one pulled is told, and a stop from another thread ends it.
TEST(ChipWatch, AListingWatchTellsArrivalsAndRemovalsUntilStopped)
{
    auto backend = std::make_shared<SimulatedHidBackend>();
    SimulatedChip chip, stranger;
    ListedArrivals source(InterfacesOf(backend));
    StopSignal stop;
    std::vector<std::string> told;
    std::string node;  // read after the join
    std::thread plugger([&] {
        backend->Attach(stranger, 0x1234, kVid);  // not the chip's IDs: no arrival
        node = backend->Attach(chip, kPid, kVid);
    });
    const Status watched = WatchForChipsAndRemovals(
        source, stop, kVid, kPid,
        [&](const HidrawArrival& arrival) {
            told.push_back("+" + arrival.node);
            backend->Detach(chip);
        },
        [&](const std::string& pulled) {
            told.push_back("-" + pulled);
            stop.Request();
        });
    plugger.join();
    EXPECT_TRUE(watched) << watched.error();
    EXPECT_EQ(told, (std::vector<std::string>{"+" + node, "-" + node}));
}
#endif

// --- changes between listings ---------------------------------------------

// A listing that gives the next of `listings` at each call, then the last
// again.
ListedArrivals::Listing Scripted(std::vector<std::vector<HidrawArrival>> listings)
{
    auto calls = std::make_shared<std::size_t>(0);
    return [listings = std::move(listings), calls] {
        const std::size_t at = std::min(*calls, listings.size() - 1);
        ++*calls;
        return listings[at];
    };
}

std::string Told(const HidrawEvent& event)
{
    return (event.kind == HidrawEvent::Kind::Arrived ? "+" : "-") + event.device.node;
}

// Each change a listing shows once, then nothing until the next change.
std::vector<std::string> EventsOfEachListing(ListedArrivals& source, std::size_t listings)
{
    std::vector<std::string> told;
    for (std::size_t i = 0; i < listings; ++i) {
        while (const std::optional<HidrawEvent> event = source.ReceiveEvent())
            told.push_back(Told(*event));
        told.push_back("|");
    }
    return told;
}

TEST(ListedArrivals, EachChangeBetweenListingsIsToldOnce)
{
    const HidrawArrival a{"node-a", kVid, kPid, "1-1"}, b{"node-b", kVid, kPid, "1-2"}, c{"node-c", 1, 2, ""};
    struct Case {
        const char* what;
        std::vector<std::vector<HidrawArrival>> listings;  // the first is the one at the start
        std::vector<std::string> told;                     // "|" ends each later listing
    };
    const Case cases[] = {
        {"attached before the start: no arrival", {{a, b}, {a, b}}, {"|"}},
        {"one plugged in", {{a}, {a, b}, {a, b}}, {"+node-b", "|", "|"}},
        {"one pulled", {{a, b}, {b}}, {"-node-a", "|"}},
        {"pulled and another plugged in at one tick: removal first", {{a}, {b}}, {"-node-a", "+node-b", "|"}},
        {"any IDs are told", {{}, {c}}, {"+node-c", "|"}},
        {"plugged in again after a pull", {{a}, {}, {a}}, {"-node-a", "|", "+node-a", "|"}},
    };
    for (const Case& c : cases) {
        ListedArrivals source(Scripted(c.listings));
        EXPECT_EQ(EventsOfEachListing(source, c.listings.size() - 1), c.told)
            << c.what;
    }
}

TEST(ListedArrivals, AnArrivalCarriesItsIdsAndUsbPathAndReceiveSkipsRemovals)
{
    const HidrawArrival a{"node-a", kVid, kPid, "1-1"}, b{"node-b", 0x1234, 0x5678, "2-3.1"};
    ListedArrivals source(Scripted({{a}, {b}}));
    const std::optional<HidrawArrival> arrival = source.Receive();  // the removal of node-a comes first
    ASSERT_TRUE(arrival);
    EXPECT_EQ(arrival->node, "node-b");
    EXPECT_EQ(arrival->vid, 0x1234);
    EXPECT_EQ(arrival->pid, 0x5678);
    EXPECT_EQ(arrival->usbPath, "2-3.1");
    EXPECT_FALSE(source.Receive());
}

// The listing of a backend: the simulated chips as the system's listing
// would show real ones.
TEST(ListedArrivals, ChipsPluggedIntoABackendArriveAndGo)
{
    auto backend = std::make_shared<SimulatedHidBackend>();
    SimulatedChip before, later;
    const std::string beforeNode = backend->Attach(before, kPid, kVid);
    ListedArrivals source(InterfacesOf(backend));
    EXPECT_FALSE(source.ReceiveEvent());

    const std::string laterNode = backend->Attach(later, kPid, kVid);
    const std::optional<HidrawEvent> arrived = source.ReceiveEvent();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(Told(*arrived), "+" + laterNode);
    EXPECT_EQ(arrived->device.vid, kVid);
    EXPECT_EQ(arrived->device.pid, kPid);
    EXPECT_FALSE(arrived->device.usbPath.empty());
    EXPECT_FALSE(source.ReceiveEvent());

    backend->Detach(before);
    const std::optional<HidrawEvent> went = source.ReceiveEvent();
    ASSERT_TRUE(went);
    EXPECT_EQ(Told(*went), "-" + beforeNode);
    EXPECT_FALSE(source.ReceiveEvent());
}

}  // namespace
