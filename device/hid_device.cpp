/*
 * Gives HID backends default listing and path opening, and wraps their opening by IDs for callers.
 */
#include "device/hid_device.h"

namespace pelmora {

std::vector<HidDeviceInfo> HidBackend::Enumerate(std::uint16_t, std::uint16_t) { return {}; }

std::unique_ptr<HidDevice> HidBackend::OpenPath(const std::string& path, std::string* whyNot)
{
    if (whyNot != nullptr)
        *whyNot = path + ": this backend opens devices by their IDs only";
    return nullptr;
}

std::unique_ptr<HidDevice> OpenDevice(HidBackend& backend, std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    // An old reason left in the string would look like this attempt's failure.
    if (whyNot != nullptr)
        whyNot->clear();
    return backend.Open(pid, vid, whyNot);
}

}  // namespace pelmora
