// SPDX-License-Identifier: MIT
// The Windows HID backend: the interfaces of the HID class found through
// SetupDi, opened with CreateFileW, matched by HidD_GetAttributes, report
// lengths from HidP_GetCaps (read once per open handle), reports through
// HidD_SetOutputReport and HidD_GetInputReport, and GetLastError as the
// error code. Every system call goes through the WindowsHidApi it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_device.h"

namespace pelmora {

struct WindowsHidApi;

class WindowsHidBackend : public HidBackend {
public:
    // `api` must outlive the backend and every handle it opens.
    explicit WindowsHidBackend(const WindowsHidApi& api);

    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override;
    // `node` is an interface's device path, as Enumerate gives it.
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override;

private:
    const WindowsHidApi& api_;
};

// The device paths of the present interfaces with the IDs (0 for either:
// any), in enumeration order: the station's chip watch polls this. Each
// interface is opened for a query only (no access asked, so a device that
// another program holds is listed too) and closed again.
std::vector<std::string> ListWindowsHidInterfaces(const WindowsHidApi& api, std::uint16_t vid, std::uint16_t pid);

}  // namespace pelmora
