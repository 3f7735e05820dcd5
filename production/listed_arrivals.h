// SPDX-License-Identifier: MIT
// Chip events from a listing of the HID interfaces attached: where the
// system sends no device events a program can wait on (Windows, as the
// station and burn --watch use it), the listing is taken again at every
// tick of the wait and compared with the one before.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "production/chip_watcher.h"

namespace pelmora::production {

class ListedArrivals : public ArrivalSource {
public:
    using Listing = std::function<std::vector<HidrawArrival>()>;

    // Lists once here: what is attached now is no arrival. Listening starts
    // here, as with the udev monitor.
    explicit ListedArrivals(Listing listing);

#ifndef _WIN32
    // Never readable: a wait on Linux uses the udev monitor instead.
    int Fd() const override { return -1; }
#endif
    std::optional<HidrawArrival> Receive() override;
    // The next change the last listing showed; after its last one, nothing
    // once. Then a new listing is taken, and nothing is returned when it
    // shows no change.
    std::optional<HidrawEvent> ReceiveEvent() override;

private:
    void ListAgain();

    Listing listing_;
    std::map<std::string, HidrawArrival> attached_;  // by node
    std::deque<HidrawEvent> pending_;
    bool told_ = false;  // a change was told since the last nothing
};

// A listing of every interface `backend` enumerates, whatever its IDs; the
// listing keeps the backend.
ListedArrivals::Listing InterfacesOf(std::shared_ptr<HidBackend> backend);

}  // namespace pelmora::production
