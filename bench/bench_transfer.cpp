// SPDX-License-Identifier: MIT
// A full 24C16 write and read-back with the protocol's real pauses, through
// the simulated chip or, with --device PID VID (hex), a real or virtual chip
// on the hidapi backend. Prints each transfer's wall time, the floor set by
// its own pauses, their ratio and the reports per word. --smoke does the same
// with a 24C02 on the simulated chip, so that CI runs it in a moment.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counting_backend.h"
#include "device/chip_link.h"
#include "device/hidapi_backend.h"
#include "sim/simulated_hid_backend.h"
#include "support/stand_ins.h"

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

// Real sleeps, with the requested time summed up: the floor.
class FloorSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override
    {
        requested += duration;
        RealSleeper().Sleep(duration);
    }
    std::chrono::microseconds requested{0};
};

class PrintingServices : public UserServices {
public:
    Answer MessageBox(Owner, std::string_view text, Buttons) override
    {
        std::fprintf(stderr, "box: %.*s\n", int(text.size()), text.data());
        return Answer::Cancel;
    }
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
};

struct Figures {
    int code;
    double wallMs, floorMs;
    double reportsPerWord;
};

template <typename Transfer>
Figures Measure(bench::CountingBackend& counter, FloorSleeper& sleeper, unsigned words, Transfer transfer)
{
    counter.outputReports = counter.inputReports = 0;
    sleeper.requested = {};
    const auto start = Clock::now();
    const int code = transfer();
    const std::chrono::duration<double, std::milli> wall = Clock::now() - start;
    const double floor = std::chrono::duration<double, std::milli>(sleeper.requested).count();
    return {code, wall.count(), floor, double(counter.outputReports + counter.inputReports) / words};
}

void Print(const char* name, const Figures& f)
{
    std::printf("%-6s code %d  wall %8.1f ms  pause floor %8.1f ms  ratio %.3f  reports/word %.2f\n", name, f.code,
                f.wallMs, f.floorMs, f.floorMs > 0 ? f.wallMs / f.floorMs : 0.0, f.reportsPerWord);
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint16_t pid = 0x161B, vid = 0x0C76;
    const bool real = argc == 4 && std::strcmp(argv[1], "--device") == 0;
    const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc != 1 && !real && !smoke) {
        std::fprintf(stderr, "usage: %s [--device PID VID | --smoke]\n", argv[0]);
        return 2;
    }
    const unsigned size = smoke ? 256 : 2048;  // 24C02 or 24C16
    const char* const type = smoke ? "24C02" : "24C16";
    if (real) {
        pid = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 16));
        vid = static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 16));
    }

    SimulatedChip chip(size);
    chip.KeepLog(false);
    SimulatedHidBackend simulated;
    simulated.Attach(chip, pid, vid);
    HidapiBackend hidapi;
    bench::CountingBackend counter(real ? static_cast<HidBackend&>(hidapi) : simulated);

    PrintingServices services;
    test::NoStatus status;
    FloorSleeper sleeper;
    ChipLink link(counter, services, status, sleeper);

    RomImageBytes image;
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 29 + 7);
    image[0] = 0xC7;
    image[1] = 0x61;
    RomImageBytes back{};

    std::printf("%s (%u bytes) through the %s\n", type, size, real ? "hidapi backend" : "simulated chip");
    const Figures write = Measure(counter, sleeper, size / 2, [&] { return link.WriteEeprom(pid, vid, std::span(image).first(size)); });
    Print("write", write);
    const Figures read = Measure(counter, sleeper, size / 2, [&] { return link.ReadEeprom(pid, vid, back, size); });
    Print("read", read);

    const bool same = std::equal(image.begin(), image.begin() + size, back.begin());
    std::printf("round trip: %s\n", same ? "identical" : "DIFFERENT");
    return write.code == 0 && read.code == 0 && same ? 0 : 1;
}
