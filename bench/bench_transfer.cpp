// SPDX-License-Identifier: MIT
// A full 24C16 write and read-back with the protocol's real pauses, through
// the simulated chip or, with --device PID VID (hex), a real or virtual chip
// on the hidapi backend. Prints each transfer's wall time, the floor set by
// its own pauses, their ratio and the reports per word. Then pelmora-cli
// write's ways for a one-field change (the USB product ID), each against the
// three passes of a whole write (backup read, write, read-back): the whole
// write alone, the words that differ with the whole read-back, and with the
// read-back of those words only. --smoke does the same with a 24C02 on the
// simulated chip, so that CI runs it in a moment.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "counting_backend.h"
#include "device/chip_link.h"
#include "device/eeprom_words.h"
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

// The chip holds `old` again: on the simulated chip at once, on a real one
// by a whole write that is not timed.
bool Restore(ChipLink& link, SimulatedChip* chip, const RomImageBytes& old, unsigned size, std::uint16_t pid,
             std::uint16_t vid)
{
    if (chip != nullptr) {
        std::copy(old.begin(), old.begin() + size, chip->Eeprom().begin());
        return true;
    }
    return link.WriteEeprom(pid, vid, std::span(old).first(size)) == 0;
}

// goal 0: none.
void PrintRatio(const char* name, const Figures& f, double threePassMs, double goal)
{
    const double ratio = threePassMs > 0 ? f.wallMs / threePassMs : 0.0;
    std::printf("%-28s code %d  wall %8.1f ms  ratio to the three passes %.3f", name, f.code, f.wallMs, ratio);
    if (goal > 0)
        std::printf("  goal <= %.1f: %s", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("\n");
}

// Backup read, then `transfer`; the code of the first that fails.
template <typename Transfer>
int AfterBackup(ChipLink& link, std::uint16_t pid, std::uint16_t vid, unsigned size, Transfer transfer)
{
    RomImageBytes backup{};
    const int code = link.ReadEeprom(pid, vid, backup, size);
    return code != 0 ? code : transfer(backup);
}

bool CompareWrites(ChipLink& link, bench::CountingBackend& counter, FloorSleeper& sleeper, SimulatedChip* chip,
                   const RomImageBytes& old, unsigned size, std::uint16_t pid, std::uint16_t vid)
{
    RomImageBytes changed = old;
    changed[26] ^= 0x5A;  // header.UsbPid, one word
    const auto image = std::span<const std::uint8_t>(changed).first(size);
    using Scope = ChipLink::VerifyScope;
    auto verified = [](const ChipLink::VerifiedWrite& w) { return w.code != 0 ? w.code : w.same ? 0 : -1; };

    std::printf("one-field change, %zu of %u words differ\n", DifferingWords(image, old).size(), size / 2);
    bool ok = Restore(link, chip, old, size, pid, vid);
    const Figures threePass = Measure(counter, sleeper, size / 2, [&] {
        return AfterBackup(link, pid, vid, size, [&](const RomImageBytes&) {
            return verified(link.WriteAndVerify(pid, vid, image));
        });
    });
    PrintRatio("three passes (today)", threePass, threePass.wallMs, 0);
    ok = ok && threePass.code == 0 && Restore(link, chip, old, size, pid, vid);
    const Figures whole = Measure(counter, sleeper, size / 2, [&] { return link.WriteEeprom(pid, vid, image); });
    PrintRatio("whole write alone", whole, threePass.wallMs, 0);
    const std::pair<Scope, double> scopes[] = {{Scope::WholeImage, 0.7}, {Scope::WrittenWords, 0.4}};
    for (const auto& entry : scopes) {
        const Scope scope = entry.first;  // a structured binding cannot be captured by clang 14
        const double goal = entry.second;
        ok = ok && whole.code == 0 && Restore(link, chip, old, size, pid, vid);
        const Figures differential = Measure(counter, sleeper, size / 2, [&] {
            return AfterBackup(link, pid, vid, size, [&](const RomImageBytes& backup) {
                return verified(link.WriteWordsAndVerify(pid, vid, image, DifferingWords(image, backup), scope));
            });
        });
        PrintRatio(scope == Scope::WholeImage ? "differential, verify all" : "differential, verify changed",
                   differential, threePass.wallMs, goal);
        ok = ok && differential.code == 0;
    }
    return ok;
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
    const bool writes = CompareWrites(link, counter, sleeper, real ? nullptr : &chip, image, size, pid, vid);
    return write.code == 0 && read.code == 0 && same && writes ? 0 : 1;
}
