// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include <hidapi.h>

#include "device/chip_link.h"
#include "device/hid_device.h"
#include "device/hidapi_backend.h"
#include "device/hidraw_sysfs.h"
#include "sim/simulated_hid_backend.h"
#include "support/stand_ins.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace pelmora;

namespace {

// Product comes before vendor here because the calls below take the two in that order. Both are
// 16-bit numbers, so the compiler accepts a swapped pair, which then matches no device.
constexpr std::uint16_t kPid = 0x161B;
constexpr std::uint16_t kVid = 0x0C76;

// gtest builds a new fixture for each test, so the backend's open and close counts start from
// zero. The chips are locals of the test bodies, declared before the handles on them, so a handle
// is destroyed before its chip.
class OpenDeviceTest : public ::testing::Test {
protected:
    // Which chip a handle talks to: the one whose log grows.
    static const SimulatedChip* Owner(HidDevice& device, std::initializer_list<const SimulatedChip*> chips)
    {
        // The sizes are taken before the report goes out, because a chip may already have entries
        // from earlier calls; only growth during this call counts.
        std::vector<std::size_t> before;
        for (const SimulatedChip* chip : chips)
            before.push_back(chip->Log().size());
        const std::uint8_t report[9] = {0, 0x60, 0x20, 0x01, 0x10};
        device.SendOutputReport(report);
        // The index follows the chips in the order their sizes were stored, so each chip is
        // compared with its own earlier size.
        std::size_t i = 0;
        for (const SimulatedChip* chip : chips)
            if (chip->Log().size() != before[i++])
                return chip;
        // No listed chip logged the report, as when it went to a chip left out of the list.
        return nullptr;
    }

    SimulatedHidBackend backend;
};

TEST_F(OpenDeviceTest, NoMatchingDeviceGivesNoneAndNoReason)
{
    SimulatedChip chip;
    backend.Attach(chip, kPid, kVid);
    // One ID off by one, then the other, then the two swapped, then zeros: a match needs both IDs,
    // each in its own place.
    const std::pair<std::uint16_t, std::uint16_t> others[] = {{kPid + 1, kVid}, {kPid, kVid + 1}, {kVid, kPid}, {0, 0}};
    for (const auto& [pid, vid] : others) {
        // The old text shows that the call clears the reason itself when nothing matches, instead
        // of leaving it as it was.
        std::string whyNot = "stale";
        EXPECT_EQ(OpenDevice(backend, pid, vid, &whyNot), nullptr) << pid << " " << vid;
        EXPECT_EQ(whyNot, "");
    }
    EXPECT_EQ(backend.Opens(), 0);
}

TEST_F(OpenDeviceTest, FirstMatchingInterfaceInEnumerationOrderWins)
{
    SimulatedChip other, first, second;
    // The chip with the wrong vendor is attached first, so the first interface listed and the
    // first one that matches are different chips.
    backend.Attach(other, kPid, kVid + 1);
    backend.Attach(first, kPid, kVid);
    backend.Attach(second, kPid, kVid);
    auto device = OpenDevice(backend, kPid, kVid);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Owner(*device, {&other, &first, &second}), &first);
}

TEST_F(OpenDeviceTest, RefusedInterfaceIsSkippedAndNamedWhenNothingOpens)
{
    SimulatedChip locked, open;
    // The name Attach returns is the one the reason must begin with.
    const std::string lockedNode = backend.Attach(locked, kPid, kVid);
    backend.RefuseOpen(locked, EACCES);

    std::string whyNot;
    EXPECT_EQ(OpenDevice(backend, kPid, kVid, &whyNot), nullptr);
    EXPECT_EQ(whyNot, lockedNode + ": " + std::strerror(EACCES));

    // The refused chip stays attached ahead of the new one, so the search has to go past it.
    // whyNot still holds the refusal from the call above, and a successful open must clear it.
    backend.Attach(open, kPid, kVid);
    auto device = OpenDevice(backend, kPid, kVid, &whyNot);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Owner(*device, {&locked, &open}), &open);
    EXPECT_EQ(whyNot, "");
}

TEST_F(OpenDeviceTest, BackendCountsOpensAndCloses)
{
    SimulatedChip chip;
    backend.Attach(chip, kPid, kVid);
    // Both handles are on the same interface, which may be open more than once. Opens is a running
    // total that a close does not lower: after the first reset it is still 2, with 1 close.
    auto a = OpenDevice(backend, kPid, kVid);
    auto b = OpenDevice(backend, kPid, kVid);
    EXPECT_EQ(backend.OpenHandles(), 2);
    a.reset();
    EXPECT_EQ(backend.Opens(), 2);
    EXPECT_EQ(backend.Closes(), 1);
    b.reset();
    EXPECT_EQ(backend.OpenHandles(), 0);
}

TEST_F(OpenDeviceTest, SimulatedDeviceGivesItsLengthsAndFailsOnceUnplugged)
{
    SimulatedChip chip;
    // The output length comes first, then the input length. They differ so that a mix-up of the
    // two would show.
    backend.Attach(chip, kPid, kVid, {65, 33});
    auto device = OpenDevice(backend, kPid, kVid);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->OutputReportLength(), 65u);
    EXPECT_EQ(device->InputReportLength(), 33u);
    std::vector<std::uint8_t> input(33, 0);
    EXPECT_TRUE(device->GetInputReport(input));

    // The handle outlives the unplugging: it stays usable as an object, but its next read fails
    // with ENODEV, and a new search no longer finds the chip.
    backend.Detach(chip);
    EXPECT_FALSE(device->GetInputReport(input));
    EXPECT_EQ(device->LastError(), std::uint32_t{ENODEV});
    EXPECT_EQ(OpenDevice(backend, kPid, kVid), nullptr);
}

TEST_F(OpenDeviceTest, ChipFailureCarriesTheChipsErrorCode)
{
    SimulatedChip chip;
    backend.Attach(chip, kPid, kVid, {9, 9});
    auto device = OpenDevice(backend, kPid, kVid);
    // The first byte is the report ID. The reports that go through in these tests carry 0, and
    // this 7 is refused with EINVAL while the chip is still working.
    const std::uint8_t foreignId[9] = {7, 0x60, 0, 0, 0x10};
    EXPECT_FALSE(device->SendOutputReport(foreignId));
    EXPECT_EQ(device->LastError(), std::uint32_t{EINVAL});
    // From here on the chip fails even a report with ID 0. The second error has to replace the
    // EINVAL kept from the refusal above.
    chip.FailFromReport(0);
    const std::uint8_t select[9] = {0, 0x60, 0, 0, 0x10};
    EXPECT_FALSE(device->SendOutputReport(select));
    EXPECT_EQ(device->LastError(), std::uint32_t{ENODEV});
}

// Each link opens through the backend it was given, so two links can drive
// chips of two backends side by side.
TEST_F(OpenDeviceTest, EachLinkOpensThroughItsOwnBackend)
{
    // Both chips carry the same IDs, so only the backend a link was given can decide which one it
    // reaches. The services, status and sleeper are shared by the two links and cannot tell them
    // apart.
    SimulatedChip mine, theirs;
    SimulatedHidBackend other;
    backend.Attach(mine, kPid, kVid);
    other.Attach(theirs, kPid, kVid);
    test::QuietServices services;
    test::NoStatus status;
    test::NoSleep sleeper;
    ChipLink link(backend, services, status, sleeper);
    ChipLink otherLink(other, services, status, sleeper);
    auto device = link.OpenDevice(kPid, kVid);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Owner(*device, {&mine, &theirs}), &mine);
    auto otherDevice = otherLink.OpenDevice(kPid, kVid);
    ASSERT_NE(otherDevice, nullptr);
    EXPECT_EQ(Owner(*otherDevice, {&mine, &theirs}), &theirs);
    EXPECT_EQ(backend.Opens(), 1);
    EXPECT_EQ(other.Opens(), 1);
}

// No chip with these IDs is attached to a build machine.
TEST(HidapiBackend, AbsentDeviceGivesNoneWithoutReason)
{
    std::string whyNot = "stale";
    EXPECT_EQ(HidapiBackend().Open(0xFFFE, 0xFFFE, &whyNot), nullptr);
    EXPECT_EQ(whyNot, "");
}

// hidapi opens any file as a hidraw node and then crashes on it: the backend
// and the check a command makes refuse it first, naming its kind.
TEST(HidapiBackend, WhatIsNoHidrawNodeIsRefusedBeforeHidapiOpensIt)
{
    const std::filesystem::path folder = ::testing::TempDir() + "pelmora-hidraw-kinds";
    // The folder's name is fixed, so what an aborted run left behind is removed first; mkfifo
    // would fail on a FIFO that already exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "dir");
    std::ofstream(folder / "plain") << "no chip";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", folder / "null-link");
    // Each reason stands without the node's name. A link is judged by what it leads to, so
    // null-link gives the same text as /dev/null.
    const std::pair<std::string, std::string> cases[] = {
        {(folder / "plain").string(), "is a regular file, not a hidraw node"},
        {(folder / "dir").string(), "is a directory, not a hidraw node"},
        {(folder / "fifo").string(), "is a FIFO, not a hidraw node"},
        {"/dev/null", "is a character device, not a hidraw node"},
        {(folder / "null-link").string(), "is a character device, not a hidraw node"},
        {(folder / "none").string(), std::strerror(ENOENT)},
    };
    HidapiBackend backend;
    for (const auto& [node, why] : cases) {
        SCOPED_TRACE(node);
        std::string whyNot;
        EXPECT_EQ(backend.OpenPath(node, &whyNot), nullptr);
        // OpenPath puts the node's name before the reason, while WhyNotAnInterface gives the bare
        // reason, so a caller of the latter adds the name itself.
        EXPECT_EQ(whyNot, node + ": " + why);
        EXPECT_EQ(WhyNotAnInterface(backend, node), why);
        EXPECT_FALSE(IsHidrawNode(node));
    }
    std::filesystem::remove_all(folder);
}

// A node the backend lists is one, under its own name or a link to it.
TEST_F(OpenDeviceTest, AListedNodeIsAnInterfaceAndAnyOtherNameIsNot)
{
    SimulatedChip chip{256};
    SimulatedHidBackend sim;
    const std::string node = sim.Attach(chip, kPid, kVid);
    EXPECT_EQ(WhyNotAnInterface(sim, node), "");
    // The listed name with one more character is no match: names are compared whole, not by their
    // beginning.
    EXPECT_EQ(WhyNotAnInterface(sim, node + "0"), std::strerror(ENOENT));
}

// The descriptor comes through hidapi exactly when the hidapi built against
// can give it (0.14 on); older ones leave it to sysfs.
TEST(HidapiBackend, DescriptorSourceFollowsTheHidapiFoundAtBuildTime)
{
    // HID_API_VERSION comes from the header, so this is the version compiled against, not that of
    // a library loaded at run time.
    const bool hidapiGivesIt = HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0);
    EXPECT_EQ(ReportDescriptorSource(), hidapiGivesIt ? DescriptorSource::Hidapi : DescriptorSource::Sysfs);
}

// Set up, used, released; and the same again, as a second program run in
// the same process (a test binary) would.
TEST(HidapiSession, SetsUpAndReleasesHidapi)
{
    static_assert(!std::is_copy_constructible_v<HidapiSession>, "one session owns hidapi's state");
    for (int run = 0; run < 2; ++run) {
        // The session ends with each pass of the loop, which releases hidapi before the second
        // pass sets it up again.
        const HidapiSession session;
        EXPECT_TRUE(session.Initialised()) << "run " << run;
        std::string whyNot = "stale";
        EXPECT_EQ(HidapiBackend().Open(0xFFFE, 0xFFFE, &whyNot), nullptr);
        EXPECT_EQ(whyNot, "");
    }
}

TEST(HidapiBackend, DescriptorPathFollowsTheHidrawNode)
{
    // Only /dev/hidraw followed by digits and nothing else gives a path. The row with /../ begins
    // like a valid node, so a check of the beginning alone would build a path that leads out of
    // the hidraw folder.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/hidraw0", "/sys/class/hidraw/hidraw0/device/report_descriptor"},
        {"/dev/hidraw17", "/sys/class/hidraw/hidraw17/device/report_descriptor"},
        {"/dev/hidraw", ""},
        {"/dev/hidraw1/../sda", ""},
        {"/dev/usb/hiddev0", ""},
        {"1-1:1.0", ""},
        {"", ""},
    };
    for (const auto& [node, path] : cases)
        EXPECT_EQ(ReportDescriptorPath(node), path) << node;
}

// The descriptor as sysfs gives it: a file of raw bytes.
TEST(HidapiBackend, LengthsComeFromTheDescriptorFile)
{
    // The process ID keeps test programs that run at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("pelmora_descriptor_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, std::vector<std::uint8_t> bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are on file
        // before the path is returned.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return (folder / name).string();
    };
    const std::string good = write("good", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08,
                                            0x81, 0x02, 0x95, 0x40, 0x91, 0x02, 0xC0});
    const std::string truncated = write("truncated", {0x75, 0x08, 0x96, 0x08});

    // A value no call would leave by chance: success has to set the error to 0, not just leave it
    // alone.
    std::uint32_t error = 12345;
    EXPECT_EQ(ReadDescriptorLengths(good, error), (ReportLengths{65, 9, false}));
    EXPECT_EQ(error, 0u);
    // Each failure gives the same default lengths, so only the error tells them apart: EPROTO for
    // bytes that cannot be parsed, ENOENT for a file that is not there.
    EXPECT_EQ(ReadDescriptorLengths(truncated, error), ReportLengths{});
    EXPECT_EQ(error, std::uint32_t{EPROTO});
    EXPECT_EQ(ReadDescriptorLengths((folder / "absent").string(), error), ReportLengths{});
    EXPECT_EQ(error, std::uint32_t{ENOENT});
    EXPECT_EQ(ReadDescriptorLengths("", error), ReportLengths{});
    EXPECT_EQ(error, std::uint32_t{ENOENT});
    std::filesystem::remove_all(folder);
}

}  // namespace
