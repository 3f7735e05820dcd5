// SPDX-License-Identifier: MIT
// What one listing of the chip's HID interfaces costs on Windows, the way a
// chip watch that polls every 500 ms makes it: SetupDi over the present
// interfaces of the HID class, each opened for a query and closed. Prints
// the chip's interfaces (their device paths), then the number found and
// the time of one listing (fastest, median, slowest of the runs), for the
// chip's IDs and for every interface.
// --smoke makes a few runs only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/known_chips.h"
#include "device/windows_hid_api.h"
#include "device/windows_hid_backend.h"

namespace {

using namespace pelmora;
using Clock = std::chrono::steady_clock;

void Measure(const char* what, std::uint16_t vid, std::uint16_t pid, int runs)
{
    std::vector<double> micros;
    std::size_t found = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        found = ListWindowsHidInterfaces(SystemWindowsHidApi(), vid, pid).size();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    std::printf("%-26s %3zu found  one listing: fastest %8.1f us  median %8.1f us  slowest %8.1f us"
                "  (%.3f%% of a 500 ms poll)\n",
                what, found, micros.front(), median, micros.back(), median / 5000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc != 1 && !smoke) {
        std::fprintf(stderr, "usage: %s [--smoke]\n", argv[0]);
        return 2;
    }
    const int runs = smoke ? 3 : 200;
    for (const std::string& path : ListWindowsHidInterfaces(SystemWindowsHidApi(), kDefaultChip.vid, kDefaultChip.pid))
        std::printf("chip interface %s\n", path.c_str());
    std::printf("HID interface listing through SetupDi, %d runs each\n", runs);
    Measure("the chip's IDs", kDefaultChip.vid, kDefaultChip.pid, runs);
    Measure("every HID interface", 0, 0, runs);
    return 0;
}
