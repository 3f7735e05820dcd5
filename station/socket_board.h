// SPDX-License-Identifier: MIT
// What the station shows of its sockets, without any widget: one socket per
// USB port path, so that a physical socket keeps its place when chips come
// and go. The board is told the gang's events (on the UI thread) and keeps
// each socket's last result until the next chip is plugged there, and the
// counters of the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "production/gang_burner.h"

namespace pelmora::station {

enum class SocketState { Waiting, Writing, Verifying, Ok, Failed };

struct SocketView {
    std::string usbPath;
    std::string node;
    std::string label;  // the operator's name for it; empty: the port
    SocketState state = SocketState::Waiting;
    int percent = 0;
    bool burnedThisPlug = false;  // a chip is burned once per plug
    std::optional<production::Serial> serial;
    std::string failedStep;
    std::string reason;     // the link's or the record's own words: for the log, not the tile
    bool pulledOut = false;  // the chip went away during its burn
    bool removed = false;  // the chip was pulled; the last result stays until the next plug
    // The chip carries this OK serial of the record and was left as it is;
    // "Burn again" burns it with a new one.
    std::optional<production::Serial> alreadyBurned;

    std::string Title() const { return label.empty() ? usbPath : label + " (" + usbPath + ")"; }
    // The state in words, never in colour alone: "OK 0c7600001000",
    // "FAILED: chip pulled out during the write: burn it again",
    // "OK 0c7600001000 (removed)", "already burned: serial 0c7600001005".
    std::string StateText() const;
};

struct SessionCounters {
    int ok = 0;
    int failed = 0;
    std::optional<production::Serial> lastSerial;  // the highest handed out
    int Burns() const { return ok + failed; }
    // Percent of the finished burns that are OK; none before the first.
    std::optional<double> Yield() const;
};

// Burns per hour over `elapsed`, counted from the first minute on so that
// the first burn does not read as thousands an hour.
double BurnsPerHour(int burns, std::chrono::seconds elapsed);

class SocketBoard {
public:
    // A chip arrived at `target`: the socket appears (or is reset to
    // waiting). False when its port is still being burned.
    bool Plugged(const production::ChipTarget& target);
    // Start() took the chip: it is under way from now, before its thread
    // says so, so that "Burn all" never asks for it twice.
    void Starting(const std::string& usbPath);
    // Start() refused the chip: it waits again, for "Burn all".
    void StartRefused(const std::string& usbPath);
    void Started(const std::string& usbPath, const std::optional<production::Serial>& serial);
    void Progress(const std::string& usbPath, const std::string& text, int percent);
    void Finished(const production::ChipReport& report);
    void SetLabel(const std::string& usbPath, const std::string& label);
    // The chip at hidraw `node` was pulled: its socket's key, or "" when no
    // socket holds that node.
    std::string Removed(const std::string& node);

    // The sockets with a chip plugged (and not pulled) that has not been
    // burned yet.
    std::vector<production::ChipTarget> Unburned() const;
    // The chip of a socket that was found burned already, while it is
    // still plugged there.
    std::optional<production::ChipTarget> AlreadyBurned(const std::string& usbPath) const;
    bool AnyBusy() const;

    // In the order of their ports, so that a socket's tile keeps its place.
    const std::map<std::string, SocketView>& Sockets() const { return sockets_; }
    const SocketView* Socket(const std::string& usbPath) const;
    const SessionCounters& Counters() const { return counters_; }

private:
    SocketView& At(const std::string& usbPath);
    void NoteSerial(const std::optional<production::Serial>& serial);

    std::map<std::string, SocketView> sockets_;
    SessionCounters counters_;
};

// A failed burn in the operator's words, with what to do next: the step
// that failed ("write", "read-back", "compare", "reserve", "record", ...)
// and whether the chip went away during it.
std::string FailureInWords(std::string_view failedStep, bool pulledOut);

// Whether the link's message says the device is gone (its system error is
// ENODEV, as a pulled chip's next report fails).
bool SaysDeviceGone(std::string_view message);

// A socket's key: its USB port, or its node when the port is unknown.
std::string SocketKey(const production::ChipTarget& target);

std::string_view ToText(SocketState state);

}  // namespace pelmora::station
