// SPDX-License-Identifier: MIT
// Waiting for chips being plugged in: the loop over an event source and the
// stop signal (also from a real SIGINT handler), the reading of udev's HID
// IDs and USB paths, and a gang that burns each chip as it arrives. The udev
// monitor itself is exercised with real devices in the VM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "device/hidraw_sysfs.h"
#include "production/chip_watcher.h"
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
// as a netlink socket is.
class FakeArrivals : public ArrivalSource {
public:
    FakeArrivals() { EXPECT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0); }
    ~FakeArrivals() override
    {
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // nullopt: an event that is no arrival (a removal, another subsystem).
    void Push(std::optional<HidrawArrival> event)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(event));
        }
        const char byte = 1;
        EXPECT_EQ(write(pipe_[1], &byte, 1), 1);
    }
    int Fd() const override { return pipe_[0]; }
    std::optional<HidrawArrival> Receive() override
    {
        char byte;
        if (read(pipe_[0], &byte, 1) != 1)
            return std::nullopt;
        const std::lock_guard lock(mutex_);
        auto event = std::move(queue_.front());
        queue_.pop_front();
        return event;
    }

private:
    int pipe_[2];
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

}  // namespace
