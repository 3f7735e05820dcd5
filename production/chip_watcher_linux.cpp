// SPDX-License-Identifier: MIT
#include "production/chip_watcher.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/hidraw_sysfs.h"

namespace pelmora::production {

// Waits for chips with one poll over two descriptors, the stop signal's eventfd and the event
// source's own. Request sets a flag and then writes to the eventfd; the loop goes by the flag, and
// the descriptor only ends the poll early. The udev monitor turns one device event at a time into
// an arrival or a removal. The loop gives each to HandOn on the calling thread, so a slow callback
// delays both the next event and the stop.
StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::Request() noexcept
{
    // The flag goes first, so a wait woken by the write already finds it set.
    requested_.store(true);
    const std::uint64_t one = 1;
    const int saved = errno;  // a signal handler must leave errno as it found it
    // The wait never reads the counter back, so the descriptor stays readable for later waits as
    // well.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    errno = saved;
}

// --- udev ---------------------------------------------------------------------

Expected<std::unique_ptr<UdevHidrawMonitor>> UdevHidrawMonitor::Create(Events events)
{
    udev* context = udev_new();
    if (context == nullptr)
        return Error{"Cannot watch for chips: udev is not available."};
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, events == Events::Udev ? "udev" : "kernel");
    // The filter has to be in place before receiving is enabled, and a null monitor ends the test
    // before either call uses it.
    if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        // Taken before the unref calls, which may change errno; EIO stands in when no error was
        // recorded.
        const std::string why = std::strerror(errno != 0 ? errno : EIO);
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return Error{"Cannot watch for chips: the device event monitor does not start (" + why + ")."};
    }
    // The constructor is private, out of reach of std::make_unique. From here the object owns both
    // references.
    return std::unique_ptr<UdevHidrawMonitor>(new UdevHidrawMonitor(context, monitor));
}

UdevHidrawMonitor::~UdevHidrawMonitor()
{
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

int UdevHidrawMonitor::Fd() const { return udev_monitor_get_fd(monitor_); }

std::optional<HidrawArrival> UdevHidrawMonitor::Receive()
{
    std::optional<HidrawEvent> event = ReceiveEvent();
    // A removal is taken off the monitor and dropped here; a caller that needs removals uses
    // ReceiveEvent.
    if (!event || event->kind != HidrawEvent::Kind::Arrived)
        return std::nullopt;
    return std::move(event->device);
}

std::optional<HidrawEvent> UdevHidrawMonitor::ReceiveEvent()
{
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (device == nullptr)
        return std::nullopt;
    std::optional<HidrawEvent> event;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action != nullptr && node != nullptr && std::strcmp(action, "remove") == 0)
        event = HidrawEvent{HidrawEvent::Kind::Removed, HidrawArrival{node, 0, 0, {}}};
    // The parent belongs to `device` and takes no unref of its own.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    // Other actions, such as "change", and a node without a readable HID_ID leave `event` empty.
    if (action != nullptr && std::strcmp(action, "add") == 0 && node != nullptr && hidId != nullptr) {
        if (const auto ids = ParseHidId(hidId)) {
            const char* syspath = udev_device_get_syspath(device);
            event = HidrawEvent{HidrawEvent::Kind::Arrived,
                                HidrawArrival{node, ids->first, ids->second,
                                              syspath != nullptr ? UsbPathFromSysfsDevice(syspath) : std::string()}};
        }
    }
    // The node, HID_ID and syspath strings live in the device, so they are copied into `event`
    // before this.
    udev_device_unref(device);
    return event;
}

Expected<std::unique_ptr<ArrivalSource>> WatchSystemChips()
{
    // udevd announces a node after its rules have set its access; without
    // it there are only the kernel's events.
    const bool udevd = access("/run/udev/control", F_OK) == 0;
    auto monitor = UdevHidrawMonitor::Create(udevd ? UdevHidrawMonitor::Events::Udev
                                                   : UdevHidrawMonitor::Events::Kernel);
    if (!monitor)
        return Error{monitor.error()};
    return std::unique_ptr<ArrivalSource>(std::move(*monitor));
}

// --- the wait -------------------------------------------------------------------

// How long a wait may go without looking at the stop flag itself.
constexpr int kStopCheckMs = 250;

Status WatchForChipsAndRemovals(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                                const std::function<void(const HidrawArrival&)>& onArrival,
                                const std::function<void(const std::string& node)>& onRemoval)
{
    while (!stop.Requested()) {
        // poll skips a negative descriptor, so without an eventfd the stop is still noticed at the
        // timeout.
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {source.Fd(), POLLIN, 0}};
        // Bounded, so that a stop whose wake-up write was lost is still seen.
        const int ready = poll(fds, 2, kStopCheckMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;  // the SIGINT handler ran; the loop condition looks at the signal
            return Error{std::string("Cannot wait for chips: ") + std::strerror(errno)};
        }
        // A stop raised during the poll wins over an event that came with it; that event is not
        // handed on.
        if (stop.Requested())
            break;
        // While input is still readable the loop goes on taking events, and reports the error only
        // once none is left.
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[1].revents & POLLIN) == 0)
            return Error{"Cannot wait for chips: the device event monitor closed."};
        // A poll that timed out, with no descriptor ready, also ends here.
        if ((fds[1].revents & POLLIN) == 0)
            continue;
        // One event a round: if more are queued, the next poll returns at once, with the stop
        // checked in between.
        if (const std::optional<HidrawEvent> event = source.ReceiveEvent())
            HandOn(*event, vid, pid, onArrival, onRemoval);
    }
    return Done{};
}

}  // namespace pelmora::production
