// SPDX-License-Identifier: MIT
// Small helpers for the tests that run inside the VM.
#pragma once

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "device/hidapi_backend.h"
#include "sim/simulated_chip.h"
#include "sim/virtual_chip/uhid_chip.h"

namespace pelmora::vm {

// The product's hidapi backend, as the window uses it.
inline HidapiBackend& Hidapi()
{
    static HidapiBackend backend;
    return backend;
}

// A new hidraw node turns up some tens of milliseconds after the device is
// created; enumeration is retried until then.
inline hid_device* OpenHidapiWithRetry(std::uint16_t vid, std::uint16_t pid,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(3))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (hid_device* handle = hid_open(vid, pid, nullptr)) return handle;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits for a condition that the serving thread makes true; gives up after
// the timeout so that a fault fails the test instead of hanging it.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}


// The simulated chip on the kernel's HID stack, as pelmora-virtual-chip
// serves it. Look at `chip` only under `device->Lock()`.
struct VirtualChip {
    VirtualChip(std::uint16_t vid, std::uint16_t pid, unsigned eepromBytes) : chip(eepromBytes)
    {
        device = std::make_unique<UhidChip>(
            UhidIdentity(vid, pid),
            ReportHandlers{[this](std::span<const std::uint8_t> r) { return chip.HandleOutputReport(r); },
                           [this](std::span<std::uint8_t> r) { return chip.HandleInputReport(r); }});
    }

    // Creates the device and waits for its hidraw node; "" with the cause
    // in `error` when that fails.
    std::string Plug()
    {
        if (!device->Start()) {
            error = device->Error();
            return "";
        }
        node = device->WaitForHidrawNode(std::chrono::seconds(3));
        if (node.empty()) error = "no hidraw node appeared";
        return node;
    }

    SimulatedChip chip;
    std::unique_ptr<UhidChip> device;
    std::string node, error;
};

}  // namespace pelmora::vm
