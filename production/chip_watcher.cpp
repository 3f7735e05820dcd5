// SPDX-License-Identifier: MIT
#include "production/chip_watcher.h"

#include "hexfield/hex_text.h"

namespace pelmora::production {

namespace {

// Turns a HID_ID text into 16-bit IDs and passes each chip event to the callback it belongs to.
// The platforms' waits call HandOn for every event they receive; WatchForChips is the same wait
// with no removal callback.
std::optional<std::uint16_t> HexField(std::string_view text)
{
    const auto value = ParseStrictHex(text, 8);
    // A field has more digits than an ID needs: "00000C76" gives 0x0C76, but 0x10000 is refused,
    // as the cast below would cut it to 0.
    if (!value || *value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<std::pair<std::uint16_t, std::uint16_t>> ParseHidId(std::string_view hidId)
{
    const std::size_t first = hidId.find(':');
    const std::size_t second = first == std::string_view::npos ? first : hidId.find(':', first + 1);
    // The bus must be valid hex too, though its value is not used.
    if (second == std::string_view::npos || !HexField(hidId.substr(0, first)))
        return std::nullopt;
    const auto vid = HexField(hidId.substr(first + 1, second - first - 1));
    const auto pid = HexField(hidId.substr(second + 1));
    if (!vid || !pid)
        return std::nullopt;
    return std::make_pair(*vid, *pid);
}

Status WatchForChips(ArrivalSource& source, StopSignal& stop, std::uint16_t vid, std::uint16_t pid,
                     const std::function<void(const HidrawArrival&)>& onArrival)
{
    return WatchForChipsAndRemovals(source, stop, vid, pid, onArrival, {});
}

void HandOn(const HidrawEvent& event, std::uint16_t vid, std::uint16_t pid,
            const std::function<void(const HidrawArrival&)>& onArrival,
            const std::function<void(const std::string& node)>& onRemoval)
{
    // Tested before the IDs, because a removal may carry 0 for both and would match no chip.
    if (event.kind == HidrawEvent::Kind::Removed) {
        if (onRemoval)
            onRemoval(event.device.node);
    } else if (event.device.vid == vid && event.device.pid == pid) {
        onArrival(event.device);
    }
}

}  // namespace pelmora::production
