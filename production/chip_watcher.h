// SPDX-License-Identifier: MIT
// Waiting for chips being plugged in, for `burn --watch`, and pulled out, for
// the station's tiles: on Linux the kernel's device events through a libudev
// monitor, no polling; on Windows the HID interface listing, taken every
// 500 ms (ListedArrivals). The wait ends when a StopSignal is raised, which a
// SIGINT (console Ctrl+C) handler may do.
//
// The seam for tests is ArrivalSource: WatchForChips works on any source,
// on Linux one with a file descriptor to wait on; UdevHidrawMonitor and
// WatchSystemChips give the real ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "production/expected.h"

struct udev;
struct udev_monitor;

namespace pelmora::production {

// A hidraw node that appeared.
struct HidrawArrival {
    std::string node;  // "/dev/hidrawN"
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string usbPath;
};

// Raised once, from any thread or from a signal handler; seen through a
// file descriptor that becomes readable (on Windows an event that is set),
// so a wait ends at once.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Async-signal-safe: an atomic store and one write() (SetEvent).
    void Request() noexcept;
    bool Requested() const noexcept { return requested_.load(); }
#ifdef _WIN32
    void* Event() const { return event_; }

private:
    void* event_;
#else
    int Fd() const { return fd_; }

private:
    int fd_;
#endif
    std::atomic<bool> requested_{false};
};

// A hidraw node that arrived or went (a chip pulled). Of a node that went
// only the node is known: its device has left sysfs with it.
struct HidrawEvent {
    enum class Kind { Arrived, Removed };
    Kind kind = Kind::Arrived;
    HidrawArrival device;
};

class ArrivalSource {
public:
    virtual ~ArrivalSource() = default;
#ifndef _WIN32
    // Readable when Receive has something to say. On Windows the wait asks
    // the source at every tick instead.
    virtual int Fd() const = 0;
#endif
    // The next event if it is an arrival of a hidraw node; nothing for any
    // other event (or none).
    virtual std::optional<HidrawArrival> Receive() = 0;
    // The next event if it is an arrival or a removal; a source that knows
    // no removals reports its arrivals alone.
    virtual std::optional<HidrawEvent> ReceiveEvent()
    {
        if (auto arrival = Receive())
            return HidrawEvent{HidrawEvent::Kind::Arrived, std::move(*arrival)};
        return std::nullopt;
    }
};

#ifndef _WIN32
class UdevHidrawMonitor : public ArrivalSource {
public:
    // Udev: events after udev's rules have run, so the node already has its
    // owner and mode (a desktop or a station with udevd). Kernel: the
    // kernel's own events, for a system without udevd.
    enum class Events { Udev, Kernel };

    // Listening starts here: create the monitor before listing the chips
    // already attached, and none falls between the two.
    static Expected<std::unique_ptr<UdevHidrawMonitor>> Create(Events events = Events::Udev);
    ~UdevHidrawMonitor() override;

    int Fd() const override;
    std::optional<HidrawArrival> Receive() override;
    std::optional<HidrawEvent> ReceiveEvent() override;

private:
    UdevHidrawMonitor(::udev* udev, ::udev_monitor* monitor) : udev_(udev), monitor_(monitor) {}
    ::udev* udev_;
    ::udev_monitor* monitor_;
};
#endif

// The system's source of chip events, listening from here on: the udev
// monitor (udevd's events when it runs, else the kernel's) or, on Windows,
// the HID interface listing.
Expected<std::unique_ptr<ArrivalSource>> WatchSystemChips();

// Calls onArrival for every node with the IDs that arrives, until `stop` is
// raised; returns at once when it already is. An error when the wait itself
// fails.
Status WatchForChips(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                     const std::function<void(const HidrawArrival&)>& onArrival);

// WatchForChips that also calls onRemoval for every hidraw node that goes
// (of any IDs: a node that went has none to tell).
Status WatchForChipsAndRemovals(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                                const std::function<void(const HidrawArrival&)>& onArrival,
                                const std::function<void(const std::string& node)>& onRemoval);

// What the platforms' waits do with an event: a removal to onRemoval (when
// given), an arrival with the IDs to onArrival.
void HandOn(const HidrawEvent& event, std::uint16_t vid, std::uint16_t pid,
            const std::function<void(const HidrawArrival&)>& onArrival,
            const std::function<void(const std::string& node)>& onRemoval);

// The HID_ID of a HID device's uevent, "0003:00000C76:0000161B" (bus,
// vendor, product): the vendor and product IDs.
std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseHidId(std::string_view hidId);

}  // namespace pelmora::production
