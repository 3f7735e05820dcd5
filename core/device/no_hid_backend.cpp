// SPDX-License-Identifier: MIT
#include "device/no_hid_backend.h"

namespace pelmora {

// Turns down every request to open, by IDs or by node, with the same fixed reason and a null
// device.
std::unique_ptr<HidDevice> NoHidBackend::Open(std::uint16_t, std::uint16_t, std::string* whyNot)
{
    if (whyNot)
        *whyNot = kNoHidBackendText;
    return nullptr;
}

std::unique_ptr<HidDevice> NoHidBackend::OpenPath(const std::string&, std::string* whyNot)
{
    if (whyNot)
        *whyNot = kNoHidBackendText;
    return nullptr;
}

}  // namespace pelmora
