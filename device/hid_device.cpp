#include "device/hid_device.h"

#include "device/hidapi_backend.h"

namespace pelmora {

namespace {

HidBackend* replacement = nullptr;

HidBackend& DefaultBackend()
{
    static HidapiBackend backend;
    return backend;
}

}  // namespace

HidBackend& CurrentHidBackend() { return replacement != nullptr ? *replacement : DefaultBackend(); }

void SetHidBackend(HidBackend* backend) { replacement = backend; }

std::unique_ptr<HidDevice> OpenDevice(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    if (whyNot != nullptr)
        whyNot->clear();
    return CurrentHidBackend().Open(pid, vid, whyNot);
}

}  // namespace pelmora
