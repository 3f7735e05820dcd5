// Whole-EEPROM transfers on the real path (hidapi, hidraw, uhid, the virtual
// chip) with the protocol's real pauses. Prints the wall time of a 24C16
// write and read, the floor set by the pauses alone, their ratio, and what
// one report costs. A benchmark: it prints figures and fails only when a
// transfer fails.
#include <hidapi/hidapi.h>

#include <chrono>
#include <cstdio>

#include "device/chip_link.h"
#include "support/recording_services.h"
#include "tests/vm/vm_support.h"

using namespace pelmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x161b;
constexpr unsigned kSize = 2048;

// Sleeps for real and adds up what was asked for: the floor no transfer can
// beat.
struct MeasuringSleeper : Sleeper {
    void Sleep(std::chrono::milliseconds duration) override
    {
        requested += duration;
        auto start = Clock::now();
        RealSleeper().Sleep(duration);
        slept += Clock::now() - start;
    }
    std::chrono::microseconds requested{0};
    Clock::duration slept{0};
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double wallMs, floorMs, sleptMs;
    long reports;
};

void Print(const char* what, const Figures& f)
{
    double words = kSize / 2.0;
    std::printf("%-18s wall %7.1f ms  pause floor %7.1f ms  ratio %.3f  (pauses took %7.1f ms; "
                "%.2f reports/word, %.1f us per report besides the pauses)\n",
                what, f.wallMs, f.floorMs, f.wallMs / f.floorMs, f.sleptMs, f.reports / words,
                (f.wallMs - f.sleptMs) * 1000.0 / f.reports);
}

}  // namespace

int main()
{
    PinToCurrentCpu();
    hid_init();
    vm::VirtualChip chip(kVid, kPid, kSize);
    if (chip.Plug().empty()) {
        std::fprintf(stderr, "bench: %s\n", chip.error.c_str());
        return 1;
    }
    std::printf("bench: 24C16 (%u bytes) through %s, serving thread %s\n", kSize, chip.node.c_str(),
                chip.device->RealTime() ? "SCHED_FIFO" : "not real-time");

    test::RecordingServices services;
    test::RecordingStatus status;
    RomImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    image[0] = 0xC7;
    image[1] = 0x61;
    RomImageBytes readBack;

    int failures = 0;
    for (bool write : {true, false}) {
        MeasuringSleeper sleeper;
        ChipLink link(services, status, sleeper);
        long before = chip.device->ReportsServed();
        auto start = Clock::now();
        int code = write ? link.WriteEeprom(kPid, kVid, image, kSize) : link.ReadEeprom(kPid, kVid, readBack, kSize);
        Figures f{Ms(Clock::now() - start), Ms(sleeper.requested), Ms(sleeper.slept),
                  chip.device->ReportsServed() - before};
        if (code != 0) {
            std::printf("bench: %s failed with code %d\n", write ? "WriteEeprom" : "ReadEeprom", code);
            ++failures;
            continue;
        }
        Print(write ? "WriteEeprom 24C16" : "ReadEeprom 24C16", f);
    }
    if (failures == 0 && readBack != image) {
        std::printf("bench: the read-back differs from what was written\n");
        ++failures;
    }

    // The bare round trip: one select and one input report, no pauses.
    auto device = OpenDevice(kPid, kVid);
    struct Nothing : Sleeper {
        void Sleep(std::chrono::milliseconds) override {}
    } nothing;
    ChipLink link(services, status, nothing);
    constexpr int kReads = 2000;
    auto start = Clock::now();
    std::uint8_t value = 0;
    for (int i = 0; i < kReads && device; ++i) {
        std::uint16_t address = (i & 1) ? 0x120 : 0x121;  // a select report every time
        if (link.ReadRegister(*device, address, value) != 0) {
            ++failures;
            break;
        }
    }
    double perReport = Ms(Clock::now() - start) * 1000.0 / (2 * kReads);
    std::printf("%-22s %.1f us per report (select + input report, %d register reads)\n", "register reads",
                perReport, kReads);
    hid_exit();
    return failures == 0 ? 0 : 1;
}
