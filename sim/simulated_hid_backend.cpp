// SPDX-License-Identifier: MIT
#include "sim/simulated_hid_backend.h"

#include "device/chip_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace pelmora {

namespace {

using Counters = SimulatedHidBackend::Counters;

class SimulatedDevice : public HidDevice {
public:
    SimulatedDevice(SimulatedChip& chip, SimulatedHidBackend::Lengths lengths,
                    std::shared_ptr<std::atomic<bool>> plugged,
                    std::shared_ptr<Counters> counters)
        : chip_(chip), lengths_(lengths), plugged_(std::move(plugged)), counters_(std::move(counters))
    {
        // Counted here rather than in the backend, so an open that was refused adds nothing.
        ++counters_->opens;
    }
    ~SimulatedDevice() override { ++counters_->closes; }
    // A copy would count a close on destruction without a matching open.
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    std::size_t OutputReportLength() override { return Length(lengths_.output); }
    std::size_t InputReportLength() override { return Length(lengths_.input); }

    bool SendOutputReport(std::span<const std::uint8_t> report) override
    {
        return Unplugged() ? false : Result(chip_.HandleOutputReport(report));
    }

    bool GetInputReport(std::span<std::uint8_t> report) override
    {
        return Unplugged() ? false : Result(chip_.HandleInputReport(report));
    }

    std::uint32_t LastError() const override { return lastError_; }

private:
    // A length of 0 stands for a descriptor that could not be had.
    std::size_t Length(std::size_t length)
    {
        if (length == 0)
            lastError_ = kLinkProtocolError;
        return length;
    }

    bool Unplugged()
    {
        if (*plugged_)
            return false;
        lastError_ = kLinkNoDevice;
        return true;
    }

    bool Result(bool ok)
    {
        // The code is copied at once because the chip may serve several handles. Success leaves
        // lastError_ alone, so it keeps the last failure.
        if (!ok)
            lastError_ = chip_.LastErrorCode();
        return ok;
    }

    SimulatedChip& chip_;
    SimulatedHidBackend::Lengths lengths_;
    std::shared_ptr<std::atomic<bool>> plugged_;
    std::shared_ptr<Counters> counters_;
    std::uint32_t lastError_ = 0;
};

}  // namespace

SimulatedHidBackend::SimulatedHidBackend() : counters_(std::make_shared<Counters>())
{
    std::random_device random;
    char token[24];
    std::snprintf(token, sizeof token, "%08x%08x", random(), random());
    token_ = token;
}

std::string SimulatedHidBackend::Attach(SimulatedChip& chip, std::uint16_t pid, std::uint16_t vid, Lengths lengths)
{
    const std::lock_guard lock(mutex_);
    std::string node = "/dev/hidraw" + std::to_string(nextNode_);
    std::string usbPath = "sim-" + std::to_string(nextNode_);
    // Chip A, then B, then A again get hidraw0, hidraw1 and hidraw2, but sim-0, sim-1 and sim-0. A
    // path set by Describe is inherited in the same way.
    for (const Interface& i : interfaces_)
        if (i.chip == &chip)
            usbPath = i.usbPath;
    // Numbers are not given out again after a Detach, so a node name stays unique for the life of
    // the backend.
    ++nextNode_;
    interfaces_.push_back({&chip, pid, vid, lengths, node, 0, std::make_shared<std::atomic<bool>>(true), usbPath, {}, {}, {}});
    return node;
}

void SimulatedHidBackend::Detach(const SimulatedChip& chip)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(interfaces_, [&](const Interface& i) {
        // The flag must be cleared before the entry goes: open handles share it and learn of the
        // unplugging from nothing else.
        if (i.chip == &chip)
            *i.plugged = false;
        return i.chip == &chip;
    });
}

void SimulatedHidBackend::RefuseOpen(const SimulatedChip& chip, int error)
{
    const std::lock_guard lock(mutex_);
    for (Interface& i : interfaces_)
        if (i.chip == &chip)
            i.refuseWith = error;
}

std::unique_ptr<HidDevice> SimulatedHidBackend::OpenInterface(const Interface& i, std::string& firstFailure)
{
    if (i.refuseWith == 0)
        return std::make_unique<SimulatedDevice>(*i.chip, i.lengths, i.plugged, counters_);
    // Only an empty string is filled, so when several matching interfaces refuse, the caller hears
    // about the first one attached.
    if (firstFailure.empty())
        firstFailure = i.node + ": " + std::strerror(i.refuseWith);
    return nullptr;
}

std::unique_ptr<HidDevice> SimulatedHidBackend::Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    const std::lock_guard lock(mutex_);
    std::string firstFailure;
    for (const Interface& i : interfaces_) {
        if (i.pid != pid || i.vid != vid)
            continue;
        // A refusing interface does not end the search; a later one with the same IDs may still
        // open.
        if (auto device = OpenInterface(i, firstFailure))
            return device;
    }
    // Stays empty when no interface has these IDs, which tells "not found" from "found but
    // refused".
    if (whyNot != nullptr)
        *whyNot = firstFailure;
    return nullptr;
}

void SimulatedHidBackend::Describe(const SimulatedChip& chip, const std::string& manufacturer,
                                   const std::string& product, const std::string& serial, const std::string& usbPath)
{
    const std::lock_guard lock(mutex_);
    for (Interface& i : interfaces_) {
        if (i.chip != &chip)
            continue;
        i.manufacturer = manufacturer;
        i.product = product;
        i.serial = serial;
        i.usbPath = usbPath;
    }
}

std::vector<HidInterfaceInfo> SimulatedHidBackend::Enumerate(std::uint16_t vid, std::uint16_t pid)
{
    const std::lock_guard lock(mutex_);
    std::vector<HidInterfaceInfo> found;
    for (const Interface& i : interfaces_) {
        // An ID of 0 matches any value here, unlike in Open, and the parameters come in the
        // opposite order.
        if ((vid != 0 && i.vid != vid) || (pid != 0 && i.pid != pid))
            continue;
        HidInterfaceInfo info{i.node, i.vid, i.pid, i.manufacturer, i.product, i.serial, i.usbPath,
                              i.refuseWith == 0, {}};
        if (!info.accessible)
            info.whyNot = i.node + ": " + std::strerror(i.refuseWith);
        found.push_back(std::move(info));
    }
    return found;
}

std::unique_ptr<HidDevice> SimulatedHidBackend::OpenPath(const std::string& node, std::string* whyNot)
{
    const std::lock_guard lock(mutex_);
    std::string failure = node + ": " + std::strerror(ENOENT);
    for (const Interface& i : interfaces_) {
        if (i.node != node)
            continue;
        // The ENOENT text has to go first, since OpenInterface writes its reason only into an
        // empty string.
        failure.clear();
        if (auto device = OpenInterface(i, failure))
            return device;
        break;
    }
    if (whyNot != nullptr)
        *whyNot = failure;
    return nullptr;
}

}  // namespace pelmora
