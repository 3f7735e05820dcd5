// SPDX-License-Identifier: MIT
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

// One attached HID interface, as `pelmora-cli list` shows it.
struct HidInterfaceInfo {
    std::string node;  // "/dev/hidraw3"
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string manufacturer, product, serial;
    std::string usbPath;      // the USB port and interface, "1-2.3:1.0"; empty when not on USB
    bool accessible = false;  // this user may open it for reading and writing
    std::string whyNot;       // when not: the node and the cause, as the window's box says it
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

    // The attached interfaces with the IDs (0 for either ID: any), in
    // enumeration order; a backend that cannot enumerate has none.
    virtual std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid)
    {
        (void)vid, (void)pid;
        return {};
    }
    // The interface at `node` ("/dev/hidraw3"), whatever its IDs; nullptr
    // when it is not there or will not open (*whyNot then says why).
    virtual std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot)
    {
        if (whyNot != nullptr)
            *whyNot = node + ": this backend opens devices by their IDs only";
        return nullptr;
    }
    // The name by which every program on this machine knows the device at
    // `node`, for the lock two burners of one chip agree on: the node
    // itself for the kernel's nodes. A backend whose nodes are its own
    // (simulated chips) makes the name its own too, so that it never locks
    // out a real chip of the same node name.
    virtual std::string LockName(const std::string& node) { return node; }
};

// What the "Can not open the device!" box adds after the node and cause of
// an interface that would not open: how to get access.
std::string OpenFailureAdvice(const std::string& whyNot);
// The advice itself, as a clause: "to give your desktop user access, ...";
// on Windows to close the program that holds the chip.
std::string OpenFailureHint();
// Whether the cause a backend gave for an interface that would not open is
// that this user may not: the system's own code for it ends the cause
// (strerror of EACCES or EPERM; on Windows also "(0x00000005)", whatever
// the language of the words before it).
bool AccessRefused(const std::string& whyNot);

// What `node` is instead of a HID interface, for "NODE: ...": "is a regular
// file, not a hidraw node", or the system's text when it is not there.
std::string WhyNotHidrawNode(const std::string& node);
// Why `node` is no interface `backend` lists (the same device under another
// name counts); empty when it is one. A command checks a node it is given
// with this before anything opens it.
std::string WhyNotAnInterface(HidBackend& backend, const std::string& node);

// Opens through `backend`; *whyNot is cleared first, so it is empty unless
// a matching interface refused to open.
std::unique_ptr<HidDevice> OpenDevice(HidBackend& backend, std::uint16_t pid, std::uint16_t vid,
                                      std::string* whyNot = nullptr);

}  // namespace pelmora
