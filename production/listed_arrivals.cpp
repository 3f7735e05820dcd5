// SPDX-License-Identifier: MIT
#include "production/listed_arrivals.h"

#include <utility>

namespace pelmora::production {

namespace {

std::map<std::string, HidrawArrival> ByNode(std::vector<HidrawArrival> devices)
{
    std::map<std::string, HidrawArrival> byNode;
    for (HidrawArrival& device : devices) {
        std::string node = device.node;
        byNode.emplace(std::move(node), std::move(device));
    }
    return byNode;
}

}  // namespace

ListedArrivals::ListedArrivals(Listing listing) : listing_(std::move(listing)), attached_(ByNode(listing_())) {}

std::optional<HidrawArrival> ListedArrivals::Receive()
{
    while (std::optional<HidrawEvent> event = ReceiveEvent())
        if (event->kind == HidrawEvent::Kind::Arrived)
            return std::move(event->device);
    return std::nullopt;
}

std::optional<HidrawEvent> ListedArrivals::ReceiveEvent()
{
    if (pending_.empty()) {
        // Nothing after a listing's last change: a wait that asks until it
        // hears nothing lists once per tick.
        if (std::exchange(told_, false))
            return std::nullopt;
        ListAgain();
        if (pending_.empty())
            return std::nullopt;
    }
    HidrawEvent event = std::move(pending_.front());
    pending_.pop_front();
    told_ = true;
    return event;
}

void ListedArrivals::ListAgain()
{
    std::map<std::string, HidrawArrival> now = ByNode(listing_());
    // Removals first: a chip pulled and another plugged into the same
    // socket within one tick frees the socket before it is taken again.
    for (const auto& [node, device] : attached_)
        if (!now.contains(node))
            pending_.push_back({HidrawEvent::Kind::Removed, HidrawArrival{node, 0, 0, {}}});
    for (const auto& [node, device] : now)
        if (!attached_.contains(node))
            pending_.push_back({HidrawEvent::Kind::Arrived, device});
    attached_ = std::move(now);
}

ListedArrivals::Listing InterfacesOf(std::shared_ptr<HidBackend> backend)
{
    return [backend = std::move(backend)] {
        std::vector<HidrawArrival> devices;
        for (const HidInterfaceInfo& info : backend->Enumerate(0, 0))
            devices.push_back({info.node, info.vid, info.pid, info.usbPath});
        return devices;
    };
}

}  // namespace pelmora::production
