// The default HID backend: hidapi on the kernel's hidraw driver. Report
// lengths come from the node's report descriptor in sysfs, read and parsed
// once when the handle is opened.
#pragma once

#include <string>

#include "device/hid_device.h"
#include "device/report_descriptor.h"

namespace pelmora {

class HidapiBackend : public HidBackend {
public:
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override;
};

// "/dev/hidraw3" -> its USB port and interface ("1-2.3:1.0") from sysfs;
// empty for a node that is not on USB.
std::string UsbPathOfNode(const std::string& devicePath);

// "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor";
// empty for a path that is not a hidraw node.
std::string ReportDescriptorPath(const std::string& devicePath);

// The report lengths from a descriptor file; all 0 when it cannot be read
// (error: its errno) or parsed (error: EPROTO). error is 0 on success.
ReportLengths ReadDescriptorLengths(const std::string& descriptorPath, std::uint32_t& error);

}  // namespace pelmora
