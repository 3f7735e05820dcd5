// SPDX-License-Identifier: MIT
#include "production/chip_watcher.h"

#include "hexfield/hex_text.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/hidraw_sysfs.h"

namespace pelmora::production {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::Request() noexcept
{
    requested_.store(true);
    const std::uint64_t one = 1;
    const int saved = errno;  // a signal handler must leave errno as it found it
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    errno = saved;
}

// --- udev ---------------------------------------------------------------------

namespace {

std::optional<std::uint16_t> HexField(std::string_view text)
{
    const auto value = ParseStrictHex(text, 8);
    if (!value || *value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseHidId(std::string_view hidId)
{
    const std::size_t first = hidId.find(':');
    const std::size_t second = first == std::string_view::npos ? first : hidId.find(':', first + 1);
    if (second == std::string_view::npos || !HexField(hidId.substr(0, first)))
        return std::nullopt;
    const auto vid = HexField(hidId.substr(first + 1, second - first - 1));
    const auto pid = HexField(hidId.substr(second + 1));
    if (!vid || !pid)
        return std::nullopt;
    return std::make_pair(*vid, *pid);
}

Expected<std::unique_ptr<UdevHidrawMonitor>> UdevHidrawMonitor::Create(Events events)
{
    udev* context = udev_new();
    if (context == nullptr)
        return Error{"Cannot watch for chips: udev is not available."};
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, events == Events::Udev ? "udev" : "kernel");
    if (monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        const std::string why = std::strerror(errno != 0 ? errno : EIO);
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        udev_unref(context);
        return Error{"Cannot watch for chips: the device event monitor does not start (" + why + ")."};
    }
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
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    const char* hidId = hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    if (action != nullptr && std::strcmp(action, "add") == 0 && node != nullptr && hidId != nullptr) {
        if (const auto ids = ParseHidId(hidId)) {
            const char* syspath = udev_device_get_syspath(device);
            event = HidrawEvent{HidrawEvent::Kind::Arrived,
                                HidrawArrival{node, ids->first, ids->second,
                                              syspath != nullptr ? UsbPathFromSysfsDevice(syspath) : std::string()}};
        }
    }
    udev_device_unref(device);
    return event;
}

// --- the wait -------------------------------------------------------------------

// How long a wait may go without looking at the stop flag itself.
constexpr int kStopCheckMs = 250;

Status WatchForChips(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                     const std::function<void(const HidrawArrival&)>& onArrival)
{
    return WatchForChipsAndRemovals(source, stop, vid, pid, onArrival, {});
}

Status WatchForChipsAndRemovals(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                                const std::function<void(const HidrawArrival&)>& onArrival,
                                const std::function<void(const std::string& node)>& onRemoval)
{
    while (!stop.Requested()) {
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {source.Fd(), POLLIN, 0}};
        // Bounded, so that a stop whose wake-up write was lost is still seen.
        const int ready = poll(fds, 2, kStopCheckMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;  // the SIGINT handler ran; the loop condition looks at the signal
            return Error{std::string("Cannot wait for chips: ") + std::strerror(errno)};
        }
        if (stop.Requested())
            break;
        if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (fds[1].revents & POLLIN) == 0)
            return Error{"Cannot wait for chips: the device event monitor closed."};
        if ((fds[1].revents & POLLIN) == 0)
            continue;
        const std::optional<HidrawEvent> event = source.ReceiveEvent();
        if (!event)
            continue;
        if (event->kind == HidrawEvent::Kind::Removed) {
            if (onRemoval)
                onRemoval(event->device.node);
        } else if (event->device.vid == vid && event->device.pid == pid) {
            onArrival(event->device);
        }
    }
    return Done{};
}

}  // namespace pelmora::production
