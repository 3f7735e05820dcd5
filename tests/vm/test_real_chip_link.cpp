// SPDX-License-Identifier: MIT
// The product's device code on the default hidapi backend against the
// virtual chip on the kernel's HID stack: what a desktop with a real chip
// runs, down to hidraw.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "device/chip_link.h"
#include "device/hid_device.h"
#include "sim/simulated_hid_backend.h"
#include "support/recording_services.h"
#include "support/stand_ins.h"
#include "vm/vm_support.h"

using namespace pelmora;
using test::RecordingServices;
using test::RecordingStatus;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x161b;

RomImageBytes RandomImage(unsigned seed)
{
    std::mt19937 random(seed);
    RomImageBytes image;
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    image[0] = 0xC7;  // the format mark: no question before writing
    image[1] = 0x61;
    return image;
}

// hidraw handles this process holds open.
int OpenHidrawHandles()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "/dev/hidraw", 11) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

std::vector<std::uint8_t> Report(std::initializer_list<std::uint8_t> head)
{
    std::vector<std::uint8_t> report(1 + kReportDataBytes, 0);
    std::copy(head.begin(), head.end(), report.begin());
    return report;
}

class RealChipLink : public ::testing::Test {
protected:
    void Plug(unsigned eepromBytes, std::uint16_t pid = kPid)
    {
        virtualChip = std::make_unique<vm::VirtualChip>(kVid, pid, eepromBytes);
        ASSERT_FALSE(virtualChip->Plug().empty()) << virtualChip->error;
    }
    SimulatedChip& Chip() { return virtualChip->chip; }
    std::unique_lock<std::mutex> LockChip() { return std::unique_lock(virtualChip->device->Lock()); }

    RecordingServices services;
    RecordingStatus status;
    // The pauses are not slept: these tests are about what goes over the
    // wire. The benchmark runs with real pauses.
    test::NoSleep sleeper;
    ChipLink link{vm::Hidapi(), services, status, sleeper};
    std::unique_ptr<vm::VirtualChip> virtualChip;
};

TEST_F(RealChipLink, OpensTheChipByItsIdsOnly)
{
    Plug(256);
    std::string whyNot;
    auto device = OpenDevice(vm::Hidapi(), kPid, kVid, &whyNot);
    ASSERT_NE(device, nullptr) << whyNot;
    EXPECT_EQ(device->OutputReportLength(), 1 + kReportDataBytes);
    EXPECT_EQ(device->InputReportLength(), 1 + kReportDataBytes);

    struct Other {
        std::uint16_t pid, vid;
    } others[] = {{kPid + 1, kVid}, {kPid, kVid + 1}, {kVid, kPid}, {0, 0}};
    for (const auto& o : others) {
        std::string why = "untouched";
        EXPECT_EQ(OpenDevice(vm::Hidapi(), o.pid, o.vid, &why), nullptr) << std::hex << o.pid << ":" << o.vid;
        EXPECT_EQ(why, "") << "no such device is not a refusal";
    }
}

TEST_F(RealChipLink, NoDeviceShowsThePlainBox)
{
    Plug(256);
    RomImageBytes buffer{};
    EXPECT_EQ(link.ReadEeprom(kPid + 1, kVid, buffer, 256), 1);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Can not open the device!"});
    EXPECT_EQ(status.texts, std::vector<std::string>{"No data load!"});
}

// Writes then reads back the whole EEPROM through hidraw; every report the
// chip saw is the full 9 bytes with report ID 0 in front.
TEST_F(RealChipLink, EepromRoundTripIsByteIdentical)
{
    for (unsigned size : {256u, 2048u}) {
        SCOPED_TRACE(size);
        Plug(size);
        RomImageBytes image = RandomImage(size);
        services.boxes.clear();
        status.texts.clear();

        ASSERT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(size)), 0) << ::testing::PrintToString(services.Texts());
        {
            auto lock = LockChip();
            ASSERT_EQ(Chip().Eeprom(), std::vector<std::uint8_t>(image.begin(), image.begin() + size));
        }
        EXPECT_EQ(status.texts.back(), "Writing data to EEPROM......99%");

        RomImageBytes read;
        read.fill(0x00);
        ASSERT_EQ(link.ReadEeprom(kPid, kVid, read, size), 0) << ::testing::PrintToString(services.Texts());
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + size, image.begin()));
        EXPECT_TRUE(std::all_of(read.begin() + size, read.end(), [](auto b) { return b == 0xFF; }));
        EXPECT_EQ(status.texts.back(), "Load data from EEPROM......99%");
        EXPECT_TRUE(services.boxes.empty()) << services.boxes.front().text;

        auto lock = LockChip();
        // At least seven reports per word each way, none failed or cut.
        EXPECT_GE(Chip().Log().size(), 2 * 7 * size / 2);
        for (const auto& entry : Chip().Log()) {
            ASSERT_FALSE(entry.failed);
            ASSERT_EQ(entry.bytes.size(), 1 + kReportDataBytes);
            ASSERT_EQ(entry.bytes[0], 0);
        }
        EXPECT_EQ(OpenHidrawHandles(), 0);
    }
}

// Single register accesses as the chip sees them, with the select cache
// sparing the select report of a repeated address.
TEST_F(RealChipLink, RegisterAccessesAsTheChipSeesThem)
{
    Plug(256);
    auto device = OpenDevice(vm::Hidapi(), kPid, kVid);
    ASSERT_NE(device, nullptr);

    ASSERT_EQ(link.WriteRegister(*device, 0x123, 0x5A), 0);
    std::uint8_t first = 0, second = 0, other = 0xEE;
    ASSERT_EQ(link.ReadRegister(*device, 0x123, first), 0);
    ASSERT_EQ(link.ReadRegister(*device, 0x123, second), 0);
    ASSERT_EQ(link.ReadRegister(*device, 0x18B, other), 0);
    EXPECT_EQ(link.SelectedRegister(), 0x18B);
    EXPECT_EQ(first, 0x5A);
    EXPECT_EQ(second, 0x5A);
    EXPECT_EQ(other, 0x00);

    auto lock = LockChip();
    EXPECT_EQ(Chip().Register(0x123), 0x5A);
    const auto& log = Chip().Log();
    using K = ReportLogEntry::Kind;
    struct Expected {
        K kind;
        std::vector<std::uint8_t> bytes;  // empty: an input report, any value
    } expected[] = {
        {K::Output, Report({0x00, 0x60, 0x23, 0x01, 0x10})},
        {K::Output, Report({0x00, 0x60, 0x5A, 0x01, 0x20})},
        {K::Input, {}},
        {K::Input, {}},
        {K::Output, Report({0x00, 0x60, 0x8B, 0x01, 0x10})},
        {K::Input, {}},
    };
    ASSERT_EQ(log.size(), std::size(expected));
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, expected[i].kind) << "report " << i;
        if (!expected[i].bytes.empty()) {
            EXPECT_EQ(log[i].bytes, expected[i].bytes) << "report " << i;
        }
    }
    EXPECT_EQ(log[2].bytes[2], 0x5A);
}

// The code the same transfer returns on the simulated backend when the chip
// fails from report k on.
int SimulatedCode(bool write, unsigned size, long k)
{
    SimulatedChip chip(size);
    chip.FailFromReport(k);
    SimulatedHidBackend backend;
    backend.Attach(chip, kPid, kVid);
    RecordingServices services;
    RecordingStatus status;
    test::NoSleep sleeper;
    ChipLink link(backend, services, status, sleeper);
    RomImageBytes image = RandomImage(1);
    return write ? link.WriteEeprom(kPid, kVid, std::span(image).first(size)) : link.ReadEeprom(kPid, kVid, image, size);
}

// Pulling the plug in the middle of a transfer: the step that fails gives
// its code, its box names the step and the system's error, the handle is
// closed, and nothing waits for the kernel's 5 s report time-out.
TEST_F(RealChipLink, UnplugDuringTransferFailsTheStepAndClosesTheHandle)
{
    struct Case {
        bool write;
        long report;  // the report at which the device goes away
    } cases[] = {
        {false, 0}, {false, 700}, {false, 701}, {false, 702}, {false, 703}, {false, 704},
        {true, 0}, {true, 600}, {true, 601}, {true, 602}, {true, 603}, {true, 604}, {true, 605},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.write ? "write" : "read") << " unplugged at report " << c.report);
        Plug(2048);
        services.boxes.clear();
        virtualChip->device->UnplugAtReport(c.report);
        RomImageBytes image = RandomImage(2);
        int code = c.write ? link.WriteEeprom(kPid, kVid, std::span(image).first(2048)) : link.ReadEeprom(kPid, kVid, image, 2048);
        auto returned = std::chrono::steady_clock::now();

        ASSERT_FALSE(virtualChip->device->Plugged());
        // An output report is gone once written, so the host notices the
        // loss at that report or at the next one.
        std::vector<int> allowed = {SimulatedCode(c.write, 2048, c.report),
                                    SimulatedCode(c.write, 2048, c.report + 1)};
        EXPECT_TRUE(code == allowed[0] || code == allowed[1])
            << "code " << code << ", expected " << allowed[0] << " or " << allowed[1];
        ASSERT_FALSE(services.boxes.empty());
        const std::string& box = services.boxes.front().text;
        EXPECT_TRUE(box.rfind("HidD_SetOutputReport Failed! \nError code: 0x", 0) == 0 ||
                    box.rfind("HidD_GetInputReport Failed! \nError code: 0x", 0) == 0)
            << box;
        EXPECT_EQ(box.find("0x00000000"), std::string::npos) << box;
        EXPECT_EQ(OpenHidrawHandles(), 0);
        EXPECT_LT(returned - virtualChip->device->UnplugTime(), std::chrono::seconds(2));
        EXPECT_EQ(link.SelectedRegister(), 0);
    }
}

// A node the user may not open: the box says which node, why, and how to
// fix it. The probe runs as an unprivileged user in a child process.
TEST_F(RealChipLink, PermissionDeniedNamesTheNodeAndTheFix)
{
    Plug(256);
    ASSERT_EQ(chmod(virtualChip->node.c_str(), 0600), 0) << std::strerror(errno);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        RecordingServices childServices;
        RecordingStatus childStatus;
        test::NoSleep childSleeper;
        ChipLink childLink(vm::Hidapi(), childServices, childStatus, childSleeper);
        RomImageBytes buffer{};
        int code = childLink.ReadEeprom(kPid, kVid, buffer, 256);
        std::string text = childServices.boxes.empty() ? "" : childServices.boxes.front().text;
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(code);
    }
    close(pipeFds[1]);
    std::string box;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) box.append(chunk, n);
    close(pipeFds[0]);
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1) << "ReadEeprom's code for a device that cannot be opened";

    const std::string first = "Can not open the device!\n";
    ASSERT_EQ(box.rfind(first, 0), 0u) << box;
    std::string detail = box.substr(first.size());
    EXPECT_NE(detail.find(virtualChip->node), std::string::npos) << box;
    EXPECT_NE(detail.find(std::strerror(EACCES)), std::string::npos) << box;
    EXPECT_NE(detail.find("udev rule"), std::string::npos) << box;
}

}  // namespace
