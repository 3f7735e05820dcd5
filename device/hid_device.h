// The chip's HID interface as the device link needs it: report lengths from
// the report descriptor, output reports out, input reports in, and the system
// error code of the last failure. Backends are replaceable: hidapi for real
// chips, simulated chips for tests and demos.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pelmora {

// One HID interface as an enumeration finds it. usbPath names the USB port
// chain the device hangs on ("1-1.2"): the same for every interface of one
// device, and stable when a chip is swapped in the same port.
struct HidDeviceInfo {
    std::string path;  // "/dev/hidrawN"
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string usbPath;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;  // closes the handle
    // Lengths include the report ID byte; 0 when they cannot be had.
    virtual std::size_t OutputReportLength() = 0;
    virtual std::size_t InputReportLength() = 0;
    // report[0] is the report ID. Return false on failure (see LastError).
    virtual bool SendOutputReport(std::span<const std::uint8_t> report) = 0;
    virtual bool GetInputReport(std::span<std::uint8_t> report) = 0;
    // The system error code of the last failed step (errno on Linux).
    virtual std::uint32_t LastError() const = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // The first interface in enumeration order whose IDs match, opened for
    // reading and writing; nullptr when none. When a matching interface
    // exists but cannot be opened, *whyNot names the node and the cause.
    virtual std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) = 0;

    // Programs that drive many chips at once pick each interface by its
    // node. The interfaces with exactly these IDs, in enumeration order
    // (none by default: a backend that cannot list gives none).
    virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid);
    // The interface at `path`, opened for reading and writing; nullptr and
    // *whyNot (the node and the cause) when it will not open.
    virtual std::unique_ptr<HidDevice> OpenPath(const std::string& path, std::string* whyNot);
};

// Opens through `backend`; *whyNot is cleared first, so it is empty unless
// a matching interface refused to open.
std::unique_ptr<HidDevice> OpenDevice(HidBackend& backend, std::uint16_t pid, std::uint16_t vid,
                                      std::string* whyNot = nullptr);

}  // namespace pelmora
