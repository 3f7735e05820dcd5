// SPDX-License-Identifier: MIT
// A HID backend that serves simulated chips instead of hidraw nodes: each
// attached chip answers to its product and vendor ID with the report lengths
// given. It counts opens and closes, so tests can prove a handle was closed,
// and can make a chip exist but refuse to open, as a node without access does.
// Several threads may open, use and unplug chips at once (one thread per
// chip: a SimulatedChip itself is not thread-safe).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "sim/simulated_chip.h"

namespace pelmora {

class SimulatedHidBackend : public HidBackend {
public:
    struct Lengths {
        std::size_t output = 9;  // report ID byte included
        std::size_t input = 9;
    };

    SimulatedHidBackend();

    // Serves `chip` (which must outlive the handles opened on it) under the
    // IDs; interfaces are found in the order they were attached. Returns the
    // node name it goes by, "/dev/hidrawN". Every interface of one chip
    // hangs on the same USB path, "sim-N".
    std::string Attach(SimulatedChip& chip, std::uint16_t pid, std::uint16_t vid, Lengths lengths);
    std::string Attach(SimulatedChip& chip, std::uint16_t pid, std::uint16_t vid)
    {
        return Attach(chip, pid, vid, Lengths{});
    }
    // Unplugs every interface of `chip`; open handles fail from then on.
    void Detach(const SimulatedChip& chip);
    // Opening the interfaces of `chip` fails with errno `error` (0: opens again).
    void RefuseOpen(const SimulatedChip& chip, int error);

    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override;
    // "sim-<this backend's token>/dev/hidrawN": two burners on this backend
    // (a process forked from its owner included) share a chip's lock; no
    // other backend's chips nor the machine's real ones do.
    std::string LockName(const std::string& node) override { return "sim-" + token_ + node; }
    // The USB strings and port path that enumeration reports for `chip`.
    void Describe(const SimulatedChip& chip, const std::string& manufacturer, const std::string& product,
                  const std::string& serial, const std::string& usbPath);

    int Opens() const { return counters_->opens; }
    int Closes() const { return counters_->closes; }
    int OpenHandles() const { return counters_->opens - counters_->closes; }

    // Shared with the handles, which may outlive the backend.
    struct Counters {
        std::atomic<int> opens = 0;
        std::atomic<int> closes = 0;
    };

private:
    struct Interface {
        SimulatedChip* chip;
        std::uint16_t pid, vid;
        Lengths lengths;
        std::string node;
        int refuseWith = 0;
        std::shared_ptr<std::atomic<bool>> plugged;
        std::string usbPath;
        std::string manufacturer, product, serial;
    };

    std::unique_ptr<HidDevice> OpenInterface(const Interface& i, std::string& firstFailure);

    mutable std::mutex mutex_;  // guards interfaces_ and nextNode_
    std::vector<Interface> interfaces_;
    std::shared_ptr<Counters> counters_;
    std::string token_;  // random, made once: the backend's own lock names
    int nextNode_ = 0;
};

}  // namespace pelmora
