// SPDX-License-Identifier: MIT
// The Windows HID path end to end, for the VM (wine_guest.sh): the system's
// HID backend lists the interfaces with their IDs and report lengths, and
// the core's register write goes to the chip through it.
//
//   windows_probe --list
//   windows_probe VID PID REGISTER VALUE     (hex numbers)
//
// Exit 0 when the step did what it says; 1 otherwise (with the reason).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "device/chip_link.h"
#include "device/sleeper.h"
#include "device/system_hid.h"
#include "support/recording_services.h"

using namespace pelmora;

namespace {

std::optional<unsigned long> ParseHex(const char* text, unsigned long limit)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (*text == '\0' || *end != '\0' || value > limit) return std::nullopt;
    return value;
}

int List(HidBackend& backend)
{
    const auto interfaces = backend.Enumerate(0, 0);
    for (const HidInterfaceInfo& info : interfaces) {
        std::string whyNot;
        const auto device = backend.OpenPath(info.node, &whyNot);
        std::printf("interface %04x:%04x", info.vid, info.pid);
        if (device)
            std::printf(" output %zu input %zu", device->OutputReportLength(), device->InputReportLength());
        else
            std::printf(" (not opened: %s)", whyNot.c_str());
        std::printf(" at %s\n", info.node.c_str());
    }
    std::printf("%zu interfaces\n", interfaces.size());
    return interfaces.empty() ? 1 : 0;
}

int WriteRegister(HidBackend& backend, std::uint16_t vid, std::uint16_t pid, std::uint16_t address,
                  std::uint8_t value)
{
    test::RecordingServices services;
    test::RecordingStatus status;
    ChipLink link(backend, services, status, RealSleeper());
    std::string whyNot;
    const auto device = link.OpenDevice(pid, vid, &whyNot);
    if (!device) {
        std::printf("no interface %04x:%04x opened%s%s\n", vid, pid, whyNot.empty() ? "" : ": ", whyNot.c_str());
        return 1;
    }
    if (link.WriteRegister(*device, address, value) != 0) {
        for (const std::string& text : services.Texts()) std::printf("%s\n", text.c_str());
        return 1;
    }
    std::printf("wrote register 0x%03x = 0x%02x to %04x:%04x\n", address, value, vid, pid);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: windows_probe --list | VID PID REGISTER VALUE (hex)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    SystemHidSession session;
    const std::unique_ptr<HidBackend> backend = MakeSystemHidBackend();
    if (argc == 2 && std::string(argv[1]) == "--list") return List(*backend);
    if (argc != 5) return Usage();
    const auto vid = ParseHex(argv[1], 0xffff), pid = ParseHex(argv[2], 0xffff);
    const auto address = ParseHex(argv[3], 0x1ff), value = ParseHex(argv[4], 0xff);
    if (!vid || !pid || !address || !value) return Usage();
    return WriteRegister(*backend, static_cast<std::uint16_t>(*vid), static_cast<std::uint16_t>(*pid),
                         static_cast<std::uint16_t>(*address), static_cast<std::uint8_t>(*value));
}
