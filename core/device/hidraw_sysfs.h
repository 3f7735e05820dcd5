// SPDX-License-Identifier: MIT
// Where a hidraw node sits on the USB bus, read from sysfs. A station that
// burns many chips names each by its port, which stays the same when the
// chip in it is swapped, unlike the hidraw number.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// The USB port chain ("1-1.2") in a resolved sysfs device path such as
// "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/0003:0C76:161B.0005";
// empty when the device is not on USB (a uhid device, for one).
std::string UsbPathFromSysfsDevice(std::string_view devicePath);

// The same for a node "/dev/hidrawN", through /sys/class/hidraw; empty when
// sysfs does not know the node.
std::string UsbPathOfHidraw(const std::string& node);

// Whether `node` (links followed) is a character device of the kernel's
// hidraw class: the one kind of file a HID interface may be opened at.
// Anything else, opened as one, makes no sense of its reports.
bool IsHidrawNode(const std::string& node);

}  // namespace pelmora
