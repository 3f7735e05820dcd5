// Small helpers for the tests that run inside the VM.
#pragma once

#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace pelmora::vm {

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

}  // namespace pelmora::vm
