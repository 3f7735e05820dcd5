// SPDX-License-Identifier: MIT
// Wraps any HID backend and counts the reports that go through its handles.
#pragma once

#include "device/hid_device.h"

namespace pelmora::bench {

class CountingBackend : public HidBackend {
public:
    explicit CountingBackend(HidBackend& inner) : inner_(inner) {}
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;

    long outputReports = 0;
    long inputReports = 0;

private:
    HidBackend& inner_;
};

}  // namespace pelmora::bench
