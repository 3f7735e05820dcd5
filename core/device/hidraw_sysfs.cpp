// SPDX-License-Identifier: MIT
#include "device/hidraw_sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <system_error>

namespace pelmora {

namespace {

// Finds a hidraw node's USB port by resolving its sysfs link and picking the deepest path part
// shaped like a USB device name, and tells from the device number whether a node is of the hidraw
// class. Failures to resolve a path give an empty string or false, not an exception.
bool AllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "B-P" or "B-P.P.P": a bus number, then the port at every hub level.
bool IsUsbDeviceName(std::string_view name)
{
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash)))
        return false;
    std::string_view ports = name.substr(dash + 1);
    while (true) {
        const std::size_t dot = ports.find('.');
        // Without a dot, substr(0, npos) takes the whole rest. For "1-1.2:1.0" the second piece is
        // "2:1", so an interface name is refused.
        if (!AllDigits(ports.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        ports = ports.substr(dot + 1);
    }
}

}  // namespace

std::string UsbPathFromSysfsDevice(std::string_view devicePath)
{
    std::string found;
    std::size_t start = 0;
    while (start <= devicePath.size()) {
        std::size_t end = devicePath.find('/', start);
        if (end == std::string_view::npos)
            end = devicePath.size();
        // In ".../usb1/1-1/1-1.2/1-1.2:1.0" the parts "1-1" and then "1-1.2" match, so the result
        // is "1-1.2".
        const std::string_view part = devicePath.substr(start, end - start);
        if (IsUsbDeviceName(part))
            found = part;  // the deepest one is the device itself, not a hub above it
        start = end + 1;
    }
    return found;
}

std::string UsbPathOfHidraw(const std::string& node)
{
    const std::size_t slash = node.rfind('/');
    const std::string name = slash == std::string::npos ? node : node.substr(slash + 1);
    if (name.rfind("hidraw", 0) != 0)
        return {};
    std::error_code error;
    const auto device = std::filesystem::canonical("/sys/class/hidraw/" + name + "/device", error);
    return error ? std::string() : UsbPathFromSysfsDevice(device.string());
}

bool IsHidrawNode(const std::string& node)
{
    struct stat st {};
    if (::stat(node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    std::error_code error;
    const std::string device =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    // On an error canonical returns an empty path, whose file name can't equal "hidraw".
    return std::filesystem::canonical(device + "/subsystem", error).filename() == "hidraw";
}

}  // namespace pelmora
