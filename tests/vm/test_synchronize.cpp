// SPDX-License-Identifier: MIT
// The Synchronize sessions of the EQ Gain and 3D Option pages on the default
// hidapi backend against the virtual chip: what a desktop with a real chip
// runs while a page's "Synchronize" box is ticked, down to hidraw.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstring>

#include "device/chip_link.h"
#include "device/synchronize.h"
#include "image/defaults.h"
#include "image/track_scales.h"
#include "support/recording_services.h"
#include "vm/vm_support.h"

using namespace pelmora;
using test::RecordingServices;
using test::RecordingStatus;

namespace {

constexpr std::uint16_t kVid = 0x0c76;
constexpr std::uint16_t kPid = 0x161b;
const OwnerWindow kPageTag;  // stands for the page that owns the boxes
const Owner kPage = &kPageTag;

struct NoPauses : Sleeper {
    void Sleep(std::chrono::milliseconds) override {}
};

// hidraw handles this process holds open.
int HidrawHandles()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "/dev/hidraw", 11) == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

class VmSynchronize : public ::testing::Test {
protected:
    void SetUp() override
    {
        virtualChip = std::make_unique<vm::VirtualChip>(kVid, kPid, 2048);
        ASSERT_FALSE(virtualChip->Plug().empty()) << virtualChip->error;
    }

    std::uint8_t Register(std::uint16_t address)
    {
        std::lock_guard lock(virtualChip->device->Lock());
        return virtualChip->chip.Register(address);
    }
    void SetRegister(std::uint16_t address, std::uint8_t value)
    {
        std::lock_guard lock(virtualChip->device->Lock());
        virtualChip->chip.SetRegister(address, value);
    }
    // Every report went over hidraw whole, none failed.
    void ExpectCleanReports()
    {
        std::lock_guard lock(virtualChip->device->Lock());
        ASSERT_FALSE(virtualChip->chip.Log().empty());
        for (const auto& entry : virtualChip->chip.Log()) {
            EXPECT_FALSE(entry.failed);
            EXPECT_EQ(entry.bytes.size(), 1 + kReportDataBytes);
            EXPECT_EQ(entry.bytes[0], 0);
        }
    }

    RecordingServices services;
    RecordingStatus status;
    NoPauses sleeper;
    ChipLink link{vm::Hidapi(), services, status, sleeper};
    std::unique_ptr<vm::VirtualChip> virtualChip;
};

TEST_F(VmSynchronize, EqSessionMirrorsTheBankIntoTheChip)
{
    SetRegister(0x100, 0x01);
    EqSync eq(link, services, status, kPage);
    ASSERT_TRUE(eq.Start(kPid, kVid)) << ::testing::PrintToString(services.Texts());
    EXPECT_EQ(Register(0x100), 0x05);
    EXPECT_EQ(HidrawHandles(), 1);

    EqBank bank = DefaultEqBank;
    bank.Gain = {0x123, 0x456, 0x789, 0xABC, 0xDEF};
    ASSERT_EQ(eq.WriteEqRegisters(bank), 0);
    const std::uint8_t written[] = {0x23, 0x01, 0x56, 0x04, 0x89, 0x07, 0xBC, 0x0A, 0xEF, 0xED};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Register(static_cast<std::uint16_t>(0x120 + i)), written[i]) << i;

    // A bar moves, the last band moves, a switch is clicked.
    bank.Gain[1] = 0xFFF;
    ASSERT_EQ(eq.WriteBand(bank, 1), 0);
    bank.Gain[4] = 0x7FE;
    ASSERT_EQ(eq.WriteBand(bank, 4), 0);
    bank.EqBypass = 0;
    ASSERT_EQ(eq.WriteSwitch(bank, kEqBypassBit), 0);
    EXPECT_EQ(Register(0x122), 0xFF);
    EXPECT_EQ(Register(0x123), 0x0F);
    EXPECT_EQ(Register(0x128), 0xFE);
    EXPECT_EQ(Register(0x129), 0x67);  // switches kept but bypass, top bits of 0x7FE

    ASSERT_TRUE(eq.Stop());
    EXPECT_EQ(Register(0x100), 0x01);
    EXPECT_EQ(HidrawHandles(), 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front().text;
    ExpectCleanReports();
}

TEST_F(VmSynchronize, ThreeDSessionMirrorsTheCoefficientsIntoTheChip)
{
    SetRegister(0x18A, 0x80);
    ThreeDSync threeD(link, services, status, kPage);
    ASSERT_TRUE(threeD.Start(kPid, kVid)) << ::testing::PrintToString(services.Texts());
    EXPECT_EQ(Register(0x18A), 0xC0);

    ThreeDSetting setting{0, 1, 0xA, 3, 0xA, 3};
    ASSERT_EQ(threeD.WriteThreeDRegisters(setting), 0);
    EXPECT_EQ(Register(0x18A), 0xC1);
    EXPECT_EQ(Register(0x18B), 0xA3);
    EXPECT_EQ(Register(0x18C), 0xA3);

    // Left alpha to 15 with the channels coupled and inverted.
    setting.LeftAlpha = 15;
    setting.RightAlpha = 0;
    ASSERT_EQ(threeD.WriteChannels(ThreeDSync::Channel::Left, true, setting), 0);
    EXPECT_EQ(Register(0x18B), 0xF3);
    EXPECT_EQ(Register(0x18C), 0x03);

    ASSERT_TRUE(threeD.Stop());
    EXPECT_EQ(Register(0x18A), 0x81);
    EXPECT_EQ(HidrawHandles(), 0);
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front().text;
    ExpectCleanReports();
}

// Both pages synchronise at once, each with its own handle.
TEST_F(VmSynchronize, BothSessionsHoldTheirOwnHandles)
{
    EqSync eq(link, services, status, kPage);
    ThreeDSync threeD(link, services, status, kPage);
    ASSERT_TRUE(eq.Start(kPid, kVid));
    ASSERT_TRUE(threeD.Start(kPid, kVid));
    EXPECT_EQ(HidrawHandles(), 2);
    EXPECT_EQ(Register(0x100) & 0x04, 0x04);
    EXPECT_EQ(Register(0x18A) & 0x40, 0x40);
    ASSERT_TRUE(eq.Stop());
    EXPECT_EQ(HidrawHandles(), 1);
    threeD.Close();  // the page went away: the handle closes, the chip is left
    EXPECT_EQ(HidrawHandles(), 0);
    EXPECT_EQ(Register(0x18A) & 0x40, 0x40);
}

// Pulling the plug while synchronising: one action shows one set of boxes,
// naming the system's error, and returns at once.
TEST_F(VmSynchronize, AnUnpluggedChipGivesOneSetOfBoxesPerAction)
{
    EqSync eq(link, services, status, kPage);
    ASSERT_TRUE(eq.Start(kPid, kVid));
    virtualChip->device->Unplug();
    {
        const SyncSession::Action reset(eq);
        EqBank moved = DefaultEqBank;
        moved.Gain[0] = 0x100;
        EXPECT_EQ(eq.WriteBand(moved, 0), 1);
        EXPECT_EQ(eq.WriteEqRegisters(DefaultEqBank), 1);
    }
    ASSERT_EQ(services.boxes.size(), 2u) << ::testing::PrintToString(services.Texts());
    EXPECT_EQ(services.boxes[0].text.rfind("HidD_SetOutputReport Failed! \nError code: 0x", 0), 0u)
        << services.boxes[0].text;
    EXPECT_EQ(services.boxes[0].text.find("0x00000000"), std::string::npos);
    EXPECT_EQ(services.boxes[1].text, "Set register 0x120 fail!");
    EXPECT_EQ(services.boxes[1].owner, kPage);
    eq.Close();
    EXPECT_EQ(HidrawHandles(), 0);
}

// Unticking after the plug was pulled: the node is gone, so the stop closes
// the handle and says once that the chip was disconnected.
TEST_F(VmSynchronize, AStopAfterTheChipWasUnpluggedClosesAndSaysSo)
{
    ThreeDSync threeD(link, services, status, kPage);
    ASSERT_TRUE(threeD.Start(kPid, kVid));
    virtualChip->device->Unplug();
    EXPECT_TRUE(threeD.Stop());
    EXPECT_FALSE(threeD.IsOpen());
    EXPECT_EQ(HidrawHandles(), 0);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back().text, kSyncChipGone);
    EXPECT_EQ(services.boxes.size(), 2u) << ::testing::PrintToString(services.Texts());  // the HID error, then this
}

}  // namespace
