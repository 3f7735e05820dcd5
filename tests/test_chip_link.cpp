// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>

#include "support/simulated_device.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using Op = ChipAccess;
// Expected log entries in short form: kind, register, value, failed. A select carries no value, so
// its value is 0.
Op Sel(std::uint16_t a) { return {Op::Select, a, 0, false}; }
Op Wr(std::uint16_t a, std::uint8_t v) { return {Op::Write, a, v, false}; }
Op Rd(std::uint16_t a, std::uint8_t v) { return {Op::Read, a, v, false}; }
// Takes its own copy of the access, so the caller's entry stays unmarked.
Op Failed(Op op)
{
    op.failed = true;
    return op;
}

class ChipLinkTest : public SimulatedDeviceTest {
protected:
    // Opened straight from the backend, not through the link, so the link starts each test with no
    // register selected.
    ChipLinkTest() { device = OpenDevice(backend, kPid, kVid); }

    // A member of the derived class is destroyed before those of its base, so the handle is closed
    // while the fixture's backend still exists.
    std::unique_ptr<HidDevice> device;
};

// One step of a register scenario, run against the chip.
struct Step {
    enum Kind { Read, Write, FailFrom } kind;
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    // 0 makes the very next report fail, -1 ends the failures. Address and value are only
    // placeholders in such a step.
    long failFrom = -1;  // for FailFrom: counted from this step on
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    std::vector<Op> reports;
};
// GoogleTest finds this by overload and prints the scenario's name instead of its raw bytes.
void PrintTo(const Scenario& c, std::ostream* out) { *out << c.name; }

class RegisterSequence : public ChipLinkTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(RegisterSequence, ChipSeesExactlyTheseReports)
{
    // Set on the chip directly, so no report is logged for it. The two values differ, which shows
    // in the log which register a read was answered from.
    chip.SetRegister(0x120, 0x21);
    chip.SetRegister(0x18A, 0x8A);
    for (const Step& step : GetParam().steps) {
        std::uint8_t value = 0;
        switch (step.kind) {
        // Return codes are ignored, as some scenarios fail on purpose; what counts is the log
        // compared at the end.
        case Step::Read: link.ReadRegister(*device, step.address, value); break;
        case Step::Write: link.WriteRegister(*device, step.address, step.value); break;
        case Step::FailFrom: chip.FailFromReport(step.failFrom); break;
        }
    }
    EXPECT_EQ(Accesses(), GetParam().reports);
}

// A select goes out only if the link's last selected register is another one, and any failed
// report makes the link forget it. In the last scenario the refused write of 6 needs no select,
// the read after it selects 0x18A again and still gets 5, and the second read goes without a
// select. A refused read is logged with value 0.
INSTANTIATE_TEST_SUITE_P(Cache, RegisterSequence, ::testing::Values(
    Scenario{"SameRegisterTwiceSelectsOnce",
             {{Step::Read, 0x120}, {Step::Read, 0x120}},
             {Sel(0x120), Rd(0x120, 0x21), Rd(0x120, 0x21)}},
    Scenario{"WriteThenReadSameRegister",
             {{Step::Write, 0x120, 0x42}, {Step::Read, 0x120}},
             {Sel(0x120), Wr(0x120, 0x42), Rd(0x120, 0x42)}},
    Scenario{"WriteTwiceSelectsOnce",
             {{Step::Write, 0x18A, 1}, {Step::Write, 0x18A, 2}},
             {Sel(0x18A), Wr(0x18A, 1), Wr(0x18A, 2)}},
    Scenario{"OtherRegisterSelectsAgain",
             {{Step::Read, 0x120}, {Step::Read, 0x18A}, {Step::Read, 0x120}},
             {Sel(0x120), Rd(0x120, 0x21), Sel(0x18A), Rd(0x18A, 0x8A), Sel(0x120), Rd(0x120, 0x21)}},
    Scenario{"FailedReadSelectsAgain",
             {{Step::Read, 0x120}, {Step::FailFrom, 0, 0, 0}, {Step::Read, 0x120},
              {Step::FailFrom, 0, 0, -1}, {Step::Read, 0x120}},
             {Sel(0x120), Rd(0x120, 0x21), Failed(Rd(0x120, 0)), Sel(0x120), Rd(0x120, 0x21)}},
    Scenario{"FailedSelectSelectsAgain",
             {{Step::FailFrom, 0, 0, 0}, {Step::Write, 0x18A, 5}, {Step::FailFrom, 0, 0, -1},
              {Step::Write, 0x18A, 6}},
             {Failed(Sel(0x18A)), Sel(0x18A), Wr(0x18A, 6)}},
    Scenario{"FailedWriteSelectsAgainForAnyRegister",
             {{Step::Write, 0x18A, 5}, {Step::FailFrom, 0, 0, 0}, {Step::Write, 0x18A, 6},
              {Step::FailFrom, 0, 0, -1}, {Step::Read, 0x18A}, {Step::Read, 0x18A}},
             {Sel(0x18A), Wr(0x18A, 5), Failed(Wr(0x18A, 6)), Sel(0x18A), Rd(0x18A, 5), Rd(0x18A, 5)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipLinkTest, ReportsCarryTheProtocolBytesAndZeroPadding)
{
    ASSERT_EQ(link.WriteRegister(*device, 0x18B, 0x5A), 0);
    ASSERT_EQ(chip.Log().size(), 2u);
    // Select first, then write: byte 4 tells them apart, 0x10 against 0x20. Register 0x18B appears
    // as 0x8B 0x01 in the select, and the value 0x5A takes the place of 0x8B in the write.
    EXPECT_EQ(chip.Log()[0].bytes, (std::vector<std::uint8_t>{0x00, 0x60, 0x8B, 0x01, 0x10, 0, 0, 0, 0}));
    EXPECT_EQ(chip.Log()[1].bytes, (std::vector<std::uint8_t>{0x00, 0x60, 0x5A, 0x01, 0x20, 0, 0, 0, 0}));
}

TEST_F(ChipLinkTest, ReportsHaveTheInterfacesLengths)
{
    SimulatedChip wide;
    // The other vendor ID keeps this chip apart from the fixture's on the same backend. The
    // lengths are output first, then input.
    backend.Attach(wide, kPid, kVid + 1, {65, 64});
    auto wideDevice = OpenDevice(backend, kPid, kVid + 1);
    wide.SetRegister(0x129, 0x77);
    std::uint8_t value = 0;
    ASSERT_EQ(link.ReadRegister(*wideDevice, 0x129, value), 0);
    EXPECT_EQ(value, 0x77);
    ASSERT_EQ(wide.Log().size(), 2u);
    // Only the first five bytes carry the protocol; the rest of the 65 must be zero. The input
    // report has the other length, 64.
    std::vector<std::uint8_t> select(65, 0);
    select[1] = 0x60, select[2] = 0x29, select[3] = 0x01, select[4] = 0x10;
    EXPECT_EQ(wide.Log()[0].bytes, select);
    EXPECT_EQ(wide.Log()[1].bytes.size(), 64u);
}

TEST_F(ChipLinkTest, SelectedRegisterFollowsAccessesAndSurvivesHandles)
{
    // 0 means that no register is selected.
    EXPECT_EQ(link.SelectedRegister(), 0);
    std::uint8_t value = 0;
    link.ReadRegister(*device, 0x110, value);
    EXPECT_EQ(link.SelectedRegister(), 0x110);
    link.WriteRegister(*device, 0x18C, 1);
    EXPECT_EQ(link.SelectedRegister(), 0x18C);

    // The register cache belongs to the link, not to the handle, so closing and reopening the
    // device must leave 0x18C selected.
    device.reset();
    auto again = OpenDevice(backend, kPid, kVid);
    // Emptied so that the count below covers the one write alone.
    chip.ClearLog();
    link.WriteRegister(*again, 0x18C, 2);
    ASSERT_EQ(chip.Log().size(), 1u) << "no select after reopening";
    // 0x20 marks a write; a select would have 0x10 here.
    EXPECT_EQ(chip.Log()[0].bytes[4], 0x20);
    EXPECT_EQ(chip.Register(0x18C), 2);

    chip.FailFromReport(0);
    link.ReadRegister(*again, 0x18C, value);
    EXPECT_EQ(link.SelectedRegister(), 0);
}

// A program that drives several chips gives each its own link: one link's
// register cache knows nothing of what another link selected.
TEST_F(ChipLinkTest, EachLinkKeepsItsOwnRegisterCache)
{
    SimulatedChip second;
    SimulatedHidBackend secondBackend;
    secondBackend.Attach(second, kPid, kVid);
    // Services, status and sleeper are shared; only the backend and the link's own state are
    // separate.
    ChipLink secondLink(secondBackend, services, status, sleeper);
    auto secondDevice = secondLink.OpenDevice(kPid, kVid);
    ASSERT_NE(secondDevice, nullptr);

    std::uint8_t value = 0;
    link.ReadRegister(*device, 0x110, value);
    secondLink.ReadRegister(*secondDevice, 0x120, value);
    EXPECT_EQ(link.SelectedRegister(), 0x110);
    EXPECT_EQ(secondLink.SelectedRegister(), 0x120);

    link.ReadRegister(*device, 0x110, value);
    // The first link already has 0x110 selected, but this one last selected 0x120, so it must send
    // a select of its own.
    secondLink.ReadRegister(*secondDevice, 0x110, value);
    // The registers were never set, so the reads give 0.
    EXPECT_EQ(Accesses(), (std::vector<Op>{Sel(0x110), Rd(0x110, 0), Rd(0x110, 0)}));
    EXPECT_EQ(DecodeLog(second.Log()), (std::vector<Op>{Sel(0x120), Rd(0x120, 0), Sel(0x110), Rd(0x110, 0)}));
}

// A length the protocol cannot use, as the box shows its code.
#ifdef _WIN32
#define PROTOCOL_MISMATCH_CODE "0x0000000d"  // ERROR_INVALID_DATA
#else
// EPROTO is 71 on Linux, 0x47 in hex. A macro, so that the compiler can join it to the string
// literals of the expected box texts.
#define PROTOCOL_MISMATCH_CODE "0x00000047"  // EPROTO
#endif

// Each failing step: its box, return 1, the value untouched, the cache cleared.
struct FailureCase {
    const char* name;
    // Report lengths of the interface, output first, then input.
    SimulatedHidBackend::Lengths lengths;
    // Counted from 0: 0 refuses the select, 1 the read or write that follows it.
    long failFrom;  // -1: the chip does not fail
    bool write;
    const char* box;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Built on the base fixture, since each case opens a device of its own with the lengths under
// test.
class RegisterFailure : public SimulatedDeviceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegisterFailure, ShowsTheStepAndItsErrorCode)
{
    const FailureCase c = GetParam();
    SimulatedChip target;
    target.SetRegister(0x120, 0x33);
    backend.Attach(target, kPid, kVid + 1, c.lengths);
    auto device = OpenDevice(backend, kPid, kVid + 1);
    target.FailFromReport(c.failFrom);

    // A marker no register holds here: if it is still there afterwards, the failed call did not
    // touch the caller's value.
    std::uint8_t value = 0xAB;
    const int result = c.write ? link.WriteRegister(*device, 0x120, 0x44) : link.ReadRegister(*device, 0x120, value);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value, 0xAB);
    EXPECT_EQ(link.SelectedRegister(), 0);
    // One failure shows one box, so a step that failed must not be followed by another that fails
    // too.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, c.box);
    EXPECT_EQ(services.boxes[0].owner, nullptr);
    EXPECT_EQ(services.boxes[0].buttons, Buttons::Ok);
    // Holds for the writes as well: 0x44 must not reach the register.
    EXPECT_EQ(target.Register(0x120), 0x33);
}

// The too-short lengths are one below the least that works: 4 where an output report needs 5
// bytes, 2 where an input report needs 3.
INSTANTIATE_TEST_SUITE_P(Steps, RegisterFailure, ::testing::Values(
    FailureCase{"ReadSelectRefused", {9, 9}, 0, false, "HidD_SetOutputReport Failed! \nError code: 0x00000013"},
    FailureCase{"ReadInputRefused", {9, 9}, 1, false, "HidD_GetInputReport Failed! \nError code: 0x00000013"},
    FailureCase{"WriteSelectRefused", {9, 9}, 0, true, "HidD_SetOutputReport Failed! \nError code: 0x00000013"},
    FailureCase{"WriteValueRefused", {9, 9}, 1, true, "HidD_SetOutputReport Failed! \nError code: 0x00000013"},
    FailureCase{"ReadNoOutputLength", {0, 9}, -1, false, "GetDeviceOutputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE},
    FailureCase{"ReadOutputTooShort", {4, 9}, -1, false, "GetDeviceOutputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE},
    FailureCase{"ReadNoInputLength", {9, 0}, -1, false, "GetDeviceInputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE},
    FailureCase{"ReadInputTooShort", {9, 2}, -1, false, "GetDeviceInputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE},
    FailureCase{"WriteOutputTooShort", {4, 9}, -1, true, "GetDeviceOutputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE}),
    [](const auto& info) { return std::string(info.param.name); });

// The shortest interface that carries the protocol works.
TEST_F(ChipLinkTest, ShortestUsableReportsWork)
{
    SimulatedChip small;
    // Five output bytes reach just as far as the byte that tells a select from a write.
    backend.Attach(small, kPid, kVid + 1, {5, 3});
    auto device = OpenDevice(backend, kPid, kVid + 1);
    std::uint8_t value = 0;
    EXPECT_EQ(link.WriteRegister(*device, 0x121, 0x19), 0);
    EXPECT_EQ(link.ReadRegister(*device, 0x121, value), 0);
    EXPECT_EQ(value, 0x19);
    EXPECT_TRUE(services.boxes.empty());
}

// A read of the selected register needs no output report, so no output
// length; a write queries it every time.
TEST_F(ChipLinkTest, WriteQueriesTheOutputLengthEvenWithoutSelect)
{
    SimulatedHidBackend::Lengths noOutput{0, 9};
    SimulatedChip same;
    backend.Attach(same, kPid, kVid + 1, noOutput);
    auto blind = OpenDevice(backend, kPid, kVid + 1);
    std::uint8_t value = 0;
    // Selects 0x120 through the fixture's normal device. The link keeps one cache for all its
    // handles, so the read on the other device below needs no select.
    ASSERT_EQ(link.ReadRegister(*device, 0x120, value), 0);

    EXPECT_EQ(link.ReadRegister(*blind, 0x120, value), 0);
    EXPECT_TRUE(services.boxes.empty());
    // The register is still selected, yet the write fails, as its own output report needs the
    // length.
    EXPECT_EQ(link.WriteRegister(*blind, 0x120, 1), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"GetDeviceOutputReportLength Failed! \nError code: " PROTOCOL_MISMATCH_CODE}));
}

TEST_F(ChipLinkTest, UnpluggedDeviceFailsAtTheFirstStep)
{
    // The handle was opened before and stays open; only the chip behind it goes away.
    backend.Detach(chip);
    std::uint8_t value = 0;
    EXPECT_EQ(link.ReadRegister(*device, 0x100, value), 1);
    // A single text: after the refused select the link does not try the read.
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"HidD_SetOutputReport Failed! \nError code: 0x00000013"}));
}

TEST_F(ChipLinkTest, ShowHidErrorPrintsEightLowerCaseHexDigits)
{
    // One code fills all 32 bits, the other needs seven leading zeros.
    link.ShowHidError("HidD_GetInputReport", 0xDEADBEEF);
    link.ShowHidError("GetDeviceInputReportLength", 5);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"HidD_GetInputReport Failed! \nError code: 0xdeadbeef",
                                                          "GetDeviceInputReportLength Failed! \nError code: 0x00000005"}));
}

}  // namespace
