// SPDX-License-Identifier: MIT
#include "station/socket_board.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>

#include "production/record_export.h"
#include "production/serial.h"

namespace pelmora::station {

using production::ChipReport;
using production::ChipTarget;

// Keeps what the operator sees of each socket, with the session's counts, and puts both into
// words. A burn passes through Starting, Started, Progress and Finished, with StartRefused taking
// Starting back; the sockets are kept under the key that SocketKey derives from a chip. Removed
// only marks a socket, so its last state can still be read. Unburned and AlreadyBurned pick the
// chips that may be started or burned again. The methods take no lock themselves, so calls must
// not overlap.
std::string_view ToText(SocketState state)
{
    switch (state) {
    case SocketState::Waiting: return "waiting";
    case SocketState::Writing: return "writing";
    case SocketState::Verifying: return "verifying";
    case SocketState::Ok: return "OK";
    case SocketState::Failed: return "FAILED";
    }
    return "";
}

std::string SocketView::StateText() const
{
    const std::string gone = removed ? " (removed)" : "";
    // Tested before the state: a skipped chip is stored as Ok and would otherwise read like one
    // burned just now.
    if (alreadyBurned)
        return production::AlreadyBurnedText(*alreadyBurned) + gone;
    std::string text(ToText(state));
    switch (state) {
    case SocketState::Waiting: break;
    case SocketState::Writing:
    case SocketState::Verifying: text += " " + std::to_string(percent) + "%"; break;
    case SocketState::Ok: text += " " + (serial ? production::FormatSerial(*serial) : std::string("(serial as in the image)")); break;
    case SocketState::Failed: text += ": " + FailureInWords(failedStep, pulledOut); break;
    }
    return text + gone;
}

std::string FailureInWords(std::string_view failedStep, bool pulledOut)
{
    const std::string step(failedStep);
    // Only these two steps are reworded for a pulled chip. After a failed compare, for instance,
    // the table's advice stands even if the chip is gone.
    if (pulledOut && (step == "write" || step == "read-back"))
        return "chip pulled out during the " + step + ": burn it again";
    struct Words {
        std::string_view step;
        std::string_view text;
    };
    static constexpr Words kWords[] = {
        {"write", "the chip did not take the write: seat it again and burn it again"},
        {"read-back", "the chip could not be read back: seat it again and burn it again"},
        {"compare", "the chip holds other bytes than were written: take it out, it may be faulty"},
        {"reserve", "no serial from the record: the chip was not touched, burn it again"},
        {"record", "the record did not take the result: burn it again"},
        {"start", "the burn could not start: burn it again"},
    };
    // A step the table does not list falls through to the general sentence below.
    for (const Words& words : kWords)
        if (words.step == failedStep)
            return std::string(words.text);
    return "the burn stopped unexpectedly: burn it again";
}

bool SaysDeviceGone(std::string_view message)
{
    // The link says "<step> Failed! Error code: 0x%08x" with the system's code.
    constexpr std::string_view kCode = "Error code: 0x";
    // A message may hold several codes, so the search goes on past one that does not match. The
    // digits after "0x" are read as hex: on Linux ENODEV is 19, so "0x00000013" matches.
    for (std::size_t at = message.find(kCode); at != std::string_view::npos; at = message.find(kCode, at + 1)) {
        unsigned code = 0;
        if (std::sscanf(std::string(message.substr(at + kCode.size(), 8)).c_str(), "%8x", &code) == 1 &&
            code == ENODEV)
            return true;
    }
    return false;
}

std::optional<double> SessionCounters::Yield() const
{
    // No burns means no yield, rather than a division by zero or a misleading 0 %.
    if (Burns() == 0)
        return std::nullopt;
    // 100.0 comes first so that the division is not an integer one: 47 ok of 50 burns give 94.
    return 100.0 * ok / Burns();
}

double BurnsPerHour(int burns, std::chrono::seconds elapsed)
{
    // Counts at least one minute: 3 burns in the first 10 seconds give 180 an hour, not 1080, and
    // an elapsed time of 0 divides by no zero.
    const double hours = std::max<double>(elapsed.count(), 60) / 3600.0;
    return burns / hours;
}

// A chip without a USB path is filed under its device path, so it still gets an entry of its own.
std::string SocketKey(const ChipTarget& target) { return target.usbPath.empty() ? target.path : target.usbPath; }

// Creates the entry when it is missing; Socket below only looks and returns null.
SocketView& SocketBoard::At(const std::string& usbPath)
{
    SocketView& socket = sockets_[usbPath];
    socket.usbPath = usbPath;
    return socket;
}

const SocketView* SocketBoard::Socket(const std::string& usbPath) const
{
    const auto found = sockets_.find(usbPath);
    return found == sockets_.end() ? nullptr : &found->second;
}

bool SocketBoard::Plugged(const ChipTarget& target)
{
    SocketView& socket = At(SocketKey(target));
    // A burn under way keeps its entry: a reset here would lose its state and serial. False tells
    // the caller that nothing was changed.
    if (socket.state == SocketState::Writing || socket.state == SocketState::Verifying)
        return false;
    // The label belongs to the socket, not to the chip, so it alone outlives the reset.
    const std::string label = socket.label;
    socket = SocketView{};
    socket.usbPath = SocketKey(target);
    socket.node = target.path;
    socket.label = label;
    return true;
}

void SocketBoard::Starting(const std::string& usbPath)
{
    SocketView& socket = At(usbPath);
    socket.state = SocketState::Writing;
    socket.percent = 0;
    // Set before the burn has really started, so that Unburned does not offer the same chip twice
    // in between.
    socket.burnedThisPlug = true;
    socket.alreadyBurned.reset();
}

void SocketBoard::StartRefused(const std::string& usbPath)
{
    SocketView& socket = At(usbPath);
    socket.state = SocketState::Waiting;
    // Together with Waiting this makes the chip eligible for Unburned again.
    socket.burnedThisPlug = false;
}

void SocketBoard::Started(const std::string& usbPath, const std::optional<production::Serial>& serial)
{
    SocketView& socket = At(usbPath);
    socket.state = SocketState::Writing;
    socket.percent = 0;
    socket.serial = serial;
    socket.burnedThisPlug = true;
    NoteSerial(serial);
}

// Chips finish out of the order their serials were handed out in.
void SocketBoard::NoteSerial(const std::optional<production::Serial>& serial)
{
    // Keeps the highest serial: after 0x10 a late 0x0e changes nothing. A burn without a serial is
    // ignored.
    if (serial && (!counters_.lastSerial || *serial > *counters_.lastSerial))
        counters_.lastSerial = serial;
}

void SocketBoard::Progress(const std::string& usbPath, const std::string& text, int percent)
{
    SocketView& socket = At(usbPath);
    if (socket.state == SocketState::Ok || socket.state == SocketState::Failed)
        return;  // a late word of a burn that has ended
    // The text's first word decides; whatever does not start with "Writing" counts as verifying.
    socket.state = text.starts_with("Writing") ? SocketState::Writing : SocketState::Verifying;
    socket.percent = percent;
}

void SocketBoard::Finished(const ChipReport& report)
{
    SocketView& socket = At(SocketKey(report.target));
    socket.burnedThisPlug = true;
    socket.serial = report.serial;
    socket.percent = 100;
    if (report.Skipped()) {  // left as it was: no burn to count
        socket.state = SocketState::Ok;
        socket.alreadyBurned = report.alreadyBurned;
        socket.serial = report.alreadyBurned;
        return;
    }
    // A burn whose result did not reach the record is no OK: the line
    // could not prove which serial the chip holds.
    const bool ok = report.ok && report.recorded;
    socket.state = ok ? SocketState::Ok : SocketState::Failed;
    // A burn that went well but was not recorded may name no failed step; "record" then gives
    // FailureInWords something to explain.
    socket.failedStep = ok ? "" : (report.failedStep.empty() ? "record" : report.failedStep);
    socket.reason = ok ? "" : production::OneLine(report.message);
    // Either sign is enough: the removal may have been noted before the burn's end, or only the
    // error code tells of it.
    socket.pulledOut = !ok && (socket.removed || SaysDeviceGone(report.message));
    if (report.failedStep == "lock")
        return;  // another burner has the chip: no burn of ours
    ++(ok ? counters_.ok : counters_.failed);
    NoteSerial(report.serial);
}

// May create the entry before a chip was ever there; its node is then empty, which Unburned and
// AlreadyBurned check for.
void SocketBoard::SetLabel(const std::string& usbPath, const std::string& label) { At(usbPath).label = label; }

std::string SocketBoard::Removed(const std::string& node)
{
    for (auto& [key, socket] : sockets_)
        if (socket.node == node && !socket.removed) {
            socket.removed = true;
            return key;
        }
    return "";
}

std::vector<ChipTarget> SocketBoard::Unburned() const
{
    std::vector<ChipTarget> targets;
    for (const auto& [key, socket] : sockets_)
        if (!socket.burnedThisPlug && !socket.removed && !socket.node.empty() && socket.state == SocketState::Waiting)
            targets.push_back({socket.node, socket.usbPath});
    return targets;
}

std::optional<ChipTarget> SocketBoard::AlreadyBurned(const std::string& usbPath) const
{
    const SocketView* socket = Socket(usbPath);
    // Holds only between a skipped chip's Finished and its next Starting, which clears
    // alreadyBurned.
    if (!socket || !socket->alreadyBurned || socket->removed || socket->node.empty())
        return std::nullopt;
    return ChipTarget{socket->node, socket->usbPath};
}

bool SocketBoard::AnyBusy() const
{
    // The same two states in which Plugged refuses to reset a socket.
    return std::any_of(sockets_.begin(), sockets_.end(), [](const auto& entry) {
        return entry.second.state == SocketState::Writing || entry.second.state == SocketState::Verifying;
    });
}

}  // namespace pelmora::station
