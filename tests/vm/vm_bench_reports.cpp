// SPDX-License-Identifier: MIT
// What one report and one pause cost on the real path (hidapi, hidraw, uhid,
// the virtual chip) inside the VM: the figures behind bench_transfer's
// ratio. A benchmark: it prints figures and fails only when a report fails.
// With --external it uses a virtual chip already served by another process
// (pelmora-virtual-chip), as bench_transfer does; else one of its own.
#include <chrono>
#include <cstdio>
#include <string>

#include "device/chip_link.h"
#include "device/hidapi_backend.h"
#include "support/recording_services.h"
#include "support/stand_ins.h"
#include "vm/vm_support.h"

using namespace pelmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x161b;
constexpr int kAccesses = 2000;
constexpr int kPauses = 200;

double Us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const bool external = argc == 2 && std::string(argv[1]) == "--external";
    PinToCurrentCpu();
    const HidapiSession hidapi;
    vm::VirtualChip chip(kVid, kPid, 2048);
    if (!external && chip.Plug().empty()) {
        std::fprintf(stderr, "bench: %s\n", chip.error.c_str());
        return 1;
    }
    auto device = OpenDevice(vm::Hidapi(), kPid, kVid);
    if (!device) {
        std::fprintf(stderr, "bench: cannot open the chip\n");
        return 1;
    }
    test::RecordingServices services;
    test::RecordingStatus status;
    test::NoSleep noSleeper;
    ChipLink link(vm::Hidapi(), services, status, noSleeper);
    if (external)
        std::printf("reports to pelmora-virtual-chip in another process\n");
    else
        std::printf("reports to a virtual chip in this process on %s, serving thread %s\n", chip.node.c_str(),
                    chip.device->RealTime() ? "SCHED_FIFO" : "not real-time");

    // Alternating addresses: every read is a select and an input report.
    int failures = 0;
    std::uint8_t value = 0;
    auto start = Clock::now();
    for (int i = 0; i < kAccesses && failures == 0; ++i)
        failures += link.ReadRegister(*device, (i & 1) ? 0x120 : 0x121, value);
    std::printf("register read   %6.1f us per report (select + input report)\n",
                Us(Clock::now() - start) / (2 * kAccesses));

    // The same address: only write reports, which do not wait for the chip.
    start = Clock::now();
    for (int i = 0; i < kAccesses && failures == 0; ++i)
        failures += link.WriteRegister(*device, 0x122, static_cast<std::uint8_t>(i));
    std::printf("register write  %6.1f us per report (output reports only)\n",
                Us(Clock::now() - start) / (kAccesses + 1));

    // How late the transfer's 2 ms pause ends here.
    Clock::duration late{};
    for (int i = 0; i < kPauses; ++i) {
        start = Clock::now();
        RealSleeper().Sleep(std::chrono::milliseconds(2));
        late += Clock::now() - start - std::chrono::milliseconds(2);
    }
    std::printf("2 ms pause      %6.1f us late on average (%d pauses)\n", Us(late) / kPauses, kPauses);

    if (failures) std::printf("bench: a register access failed: %s\n", services.boxes.front().text.c_str());
    return failures == 0 ? 0 : 1;
}
