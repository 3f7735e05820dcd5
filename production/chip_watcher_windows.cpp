// SPDX-License-Identifier: MIT
#include "production/chip_watcher.h"

#include <windows.h>

#include "common/windows_error_text.h"
#include "device/system_hid.h"
#include "production/listed_arrivals.h"

namespace pelmora::production {

// Manual reset: once raised it stays raised for every wait that follows.
StopSignal::StopSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal()
{
    if (event_ != nullptr)
        CloseHandle(event_);
}

void StopSignal::Request() noexcept
{
    requested_.store(true);
    // A console control handler runs on a thread of its own: SetEvent is
    // safe there, and GetLastError stays as that thread found it.
    const DWORD saved = GetLastError();
    if (event_ != nullptr)
        SetEvent(event_);
    SetLastError(saved);
}

Expected<std::unique_ptr<ArrivalSource>> WatchSystemChips()
{
    // Windows sends device arrivals to a window or a registered callback,
    // not to a handle a worker can wait on with its stop: the listing is
    // cheap enough to take twice a second (a few milliseconds for a dozen
    // interfaces).
    return std::unique_ptr<ArrivalSource>(
        std::make_unique<ListedArrivals>(InterfacesOf(std::shared_ptr<HidBackend>(MakeSystemHidBackend()))));
}

// How often the listing is taken again.
constexpr DWORD kListingIntervalMs = 500;

Status WatchForChipsAndRemovals(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                                const std::function<void(const HidrawArrival&)>& onArrival,
                                const std::function<void(const std::string& node)>& onRemoval)
{
    while (!stop.Requested()) {
        // Every change the source has, then a tick's wait for the stop.
        while (!stop.Requested()) {
            const std::optional<HidrawEvent> event = source.ReceiveEvent();
            if (!event)
                break;
            HandOn(*event, vid, pid, onArrival, onRemoval);
        }
        if (stop.Requested())
            break;
        if (WaitForSingleObject(stop.Event(), kListingIntervalMs) == WAIT_FAILED)
            return Error{"Cannot wait for chips: " + WindowsErrorText(GetLastError())};
    }
    return Done{};
}

}  // namespace pelmora::production
