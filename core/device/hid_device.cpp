// SPDX-License-Identifier: MIT
#include "device/hid_device.h"

namespace pelmora {

// Passes opens on to the backend. Clearing the reason first keeps text from an earlier attempt
// from looking like a refusal when no interface matched.
std::unique_ptr<HidDevice> OpenDevice(HidBackend& backend, std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    if (whyNot != nullptr)
        whyNot->clear();
    return backend.Open(pid, vid, whyNot);
}

std::string OpenFailureAdvice(const std::string& whyNot)
{
    return whyNot + ". To give your desktop user access, install the udev rule (see README) and re-plug the chip.";
}

}  // namespace pelmora
