// SPDX-License-Identifier: MIT
#include "device/system_hid.h"

#include "device/windows_hid_api.h"
#include "device/windows_hid_backend.h"

namespace pelmora {

// hid.dll and setupapi.dll keep no state of ours between calls.
SystemHidSession::SystemHidSession() = default;

SystemHidSession::~SystemHidSession() = default;

std::unique_ptr<HidBackend> MakeSystemHidBackend()
{
    return std::make_unique<WindowsHidBackend>(SystemWindowsHidApi());
}

}  // namespace pelmora
