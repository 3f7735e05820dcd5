// The default HID backend: hidapi on the kernel's hidraw driver. Report
// lengths come from the node's report descriptor in sysfs, read and parsed
// once when the handle is opened.
#pragma once

#include <string>

#include "device/hid_device.h"

namespace pelmora {

class HidapiBackend : public HidBackend {
public:
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
};

// "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor";
// empty for a path that is not a hidraw node.
std::string ReportDescriptorPath(const std::string& devicePath);

}  // namespace pelmora
