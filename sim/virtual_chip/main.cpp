// SPDX-License-Identifier: MIT
// pelmora-virtual-chip: the simulated chip as a real USB HID device on the
// kernel's HID stack, so that Pelmora (or any HID program) finds and burns it
// exactly as it would a chip on the desk.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulated_chip.h"
#include "files/image_io.h"
#include "sim/virtual_chip/chip_options.h"
#include "sim/virtual_chip/privileges.h"
#include "sim/virtual_chip/register_log.h"
#include "sim/virtual_chip/uhid_chip.h"

using namespace pelmora;

namespace {

// Raised by the serving thread when it cannot go on; taken by sigwait.
constexpr int kServingFailed = SIGUSR1;

const char* TypeName(unsigned bytes)
{
    switch (bytes) {
    case 256: return "24C02";
    case 512: return "24C04";
    case 1024: return "24C08";
    default: return "24C16";
    }
}

// Run through sudo, the device's node would be root's alone: it goes to the
// user who ran sudo, so that Pelmora works on their desktop; then the tool
// becomes that user, and every file it reads or writes is the user's own.
bool HandOverToSudoUser(const std::string& node)
{
    const auto user = DropTarget(geteuid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
    if (!user) return true;
    if (!node.empty()) {
        const std::string whyNot = GiveNodeToUser(node, *user);
        if (whyNot.empty())
            std::printf("%s belongs to user %lu (who ran sudo)\n", node.c_str(), static_cast<unsigned long>(user->uid));
        else
            std::fprintf(stderr, "pelmora-virtual-chip: %s\n", whyNot.c_str());
    }
    if (const std::string why = DropToUser(*user); !why.empty()) {
        std::fprintf(stderr, "pelmora-virtual-chip: cannot drop to user %lu: %s\n",
                     static_cast<unsigned long>(user->uid), why.c_str());
        return false;
    }
    return true;
}

// A link another user planted where --file points is not followed.
bool RefusedLink(const std::string& path)
{
    const std::string why = path.empty() ? std::string() : ForeignLinkRefusal(path);
    if (!why.empty()) std::fprintf(stderr, "pelmora-virtual-chip: %s\n", why.c_str());
    return !why.empty();
}

// With --log-registers, what each report changed goes to stderr as it
// happens, so that a test can see a write arrive.
bool HandleOutputReport(SimulatedChip& chip, std::span<const std::uint8_t> report, bool log)
{
    if (!log) return chip.HandleOutputReport(report);
    RegisterLog registers;
    registers.Remember(chip);
    const bool handled = chip.HandleOutputReport(report);
    std::fputs(registers.Changes(chip).c_str(), stderr);
    return handled;
}

int Save(const std::string& path, const std::vector<std::uint8_t>& eeprom)
{
    // A FIFO or a device (/dev/null) is written into; a directory is refused.
    const FileWrite written =
        WriteImageFile(path, EepromFileFormat(path), eeprom.data(), static_cast<unsigned>(eeprom.size()));
    if (!written.ok()) {
        std::fprintf(stderr, "pelmora-virtual-chip: could not save the EEPROM to %s: %s\n", path.c_str(),
                     FileWriteText(written).c_str());
        return 1;
    }
    std::printf("EEPROM saved to %s\n", path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    auto options = ParseVirtualChipOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "pelmora-virtual-chip: %s\n%s", error.c_str(), VirtualChipUsage().c_str());
        return 2;
    }
    if (options->help) {
        std::printf("%s", VirtualChipUsage().c_str());
        return 0;
    }

    // The signals are taken by sigwait below; every thread started from
    // here on inherits the mask, so none of them is interrupted.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, kServingFailed);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    PinToCurrentCpu();

    // The chip is made once the file is read, which is after the drop of
    // root below; until then a report finds no chip and fails.
    std::unique_ptr<SimulatedChip> chip;
    ReportHandlers handlers;
    const bool logRegisters = options->logRegisters;
    handlers.output = [&chip, logRegisters](std::span<const std::uint8_t> report) {
        return chip && HandleOutputReport(*chip, report, logRegisters);
    };
    handlers.input = [&chip](std::span<std::uint8_t> report) { return chip && chip->HandleInputReport(report); };
    UhidChip device(UhidIdentity{options->vid, options->pid}, handlers);
    // The device is gone then; the main thread says why and ends.
    device.OnServingFailed([](const std::string&) { kill(getpid(), kServingFailed); });
    if (!device.Start()) {
        std::fprintf(stderr,
                     "pelmora-virtual-chip: %s\n"
                     "The kernel's uhid module must be loaded (sudo modprobe uhid) and /dev/uhid "
                     "writable for you (run as root, e.g. with sudo).\n",
                     device.Error().c_str());
        return 1;
    }
    std::string node = device.WaitForHidrawNode(std::chrono::seconds(3));
    if (!HandOverToSudoUser(node)) return 1;

    // From here on no file is touched as root.
    if (RefusedLink(options->file)) return 1;
    unsigned size = ChooseEepromSize(*options);
    auto made = std::make_unique<SimulatedChip>(size);
    // The chip's report log is for tests; a long-running device would only
    // let it grow.
    made->KeepLog(false);
    if (!options->file.empty()) {
        LoadedEeprom loaded = LoadEepromFile(options->file, size);
        if (!loaded.note.empty()) std::fprintf(loaded.ok ? stdout : stderr, "%s\n", loaded.note.c_str());
        if (!loaded.ok) return 1;
        made->Eeprom() = loaded.bytes;
    }
    {
        std::lock_guard guard(device.Lock());
        chip = std::move(made);
    }
    std::printf("Virtual chip %04x:%04x with a %s EEPROM (%u bytes) on %s\n", options->vid, options->pid,
                TypeName(size), size, node.empty() ? "(no hidraw node yet)" : node.c_str());
    if (!device.RealTime()) {
        std::printf("Note: no real-time priority for the serving thread; under load, bursts of reports "
                    "may be lost. Run as root for reliable transfers.\n");
    }
    std::printf("Press Ctrl+C to stop%s.\n", options->file.empty() ? "" : " and save the EEPROM");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&signals, &signal);
    device.Unplug();
    const bool failed = signal == kServingFailed;
    if (failed) std::fprintf(stderr, "pelmora-virtual-chip: %s\n", device.Error().c_str());

    int result = failed ? 1 : 0;
    if (!options->file.empty()) {
        std::lock_guard guard(device.Lock());
        result |= RefusedLink(options->file) ? 1 : Save(options->file, chip->Eeprom());
    }
    return result;
}
