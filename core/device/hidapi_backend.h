// SPDX-License-Identifier: MIT
// The default HID backend: hidapi on the kernel's hidraw driver. Report
// lengths come from the device's report descriptor, read and parsed once
// when the handle is opened: through hidapi when the hidapi found at build
// time can give it, else from the hidraw node's file in sysfs.
#pragma once

#include <string>
#include <vector>

#include "device/hid_device.h"
#include "device/report_descriptor.h"

namespace pelmora {

class HidapiBackend : public HidBackend {
public:
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override;
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override;
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override;
};

// hidapi's process-wide state, set up once at start-up and released at exit:
// the program keeps one of these for as long as it runs.
class HidapiSession {
public:
    HidapiSession();
    ~HidapiSession();
    HidapiSession(const HidapiSession&) = delete;
    HidapiSession& operator=(const HidapiSession&) = delete;

    // False when hid_init failed; hidapi then tries again at the first
    // enumeration, where a failure shows as "no device".
    bool Initialised() const { return initialised_; }

private:
    bool initialised_;
};

// Where the report descriptor comes from, as decided at build time.
enum class DescriptorSource { Hidapi, Sysfs };
DescriptorSource ReportDescriptorSource();

// "/dev/hidraw3" -> "/sys/class/hidraw/hidraw3/device/report_descriptor";
// empty for a path that is not a hidraw node.
std::string ReportDescriptorPath(const std::string& devicePath);

// The report lengths from a descriptor file; all 0 when it cannot be read
// (error: its errno) or parsed (error: EPROTO). error is 0 on success.
ReportLengths ReadDescriptorLengths(const std::string& descriptorPath, std::uint32_t& error);

}  // namespace pelmora
