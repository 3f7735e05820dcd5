// SPDX-License-Identifier: MIT
// The operating system's own HID transport, for the programs: hidapi on the
// kernel's hidraw driver on Linux, the SetupDi and HidD services on Windows.
// Tests and tools hand in backends of their own instead.
#pragma once

#include <memory>

#include "device/hid_device.h"

namespace pelmora {

// The transport's process-wide state, set up at start-up and released at
// exit: a program keeps one for as long as it runs.
class SystemHidSession {
public:
    SystemHidSession();
    ~SystemHidSession();
    SystemHidSession(const SystemHidSession&) = delete;
    SystemHidSession& operator=(const SystemHidSession&) = delete;
};

std::unique_ptr<HidBackend> MakeSystemHidBackend();

}  // namespace pelmora
