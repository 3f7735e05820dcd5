// SPDX-License-Identifier: MIT
// The backend of a build that has no HID transport yet (Windows, until its
// own backend lands): finds no chip and says why.
#pragma once

#include "device/hid_device.h"

namespace pelmora {

class NoHidBackend : public HidBackend {
public:
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override;
};

// What Open and OpenPath give as the reason.
inline constexpr const char* kNoHidBackendText = "no HID backend on this build yet";

}  // namespace pelmora
