// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <vector>

#include "sim/virtual_chip/uhid_chip.h"

using namespace pelmora;

namespace {

// Checks how uhid events are answered, in two layers. The first tests pass a hand-built event to
// AnswerUhidEvent with the handlers of a recording Device, then check the return value (whether a
// reply is to be sent), the reply and what reached the device; one more walks the HID report
// descriptor item by item. The UhidServing tests start a UhidChip on a FIFO, an empty file or a
// path that cannot open, and check its plugged state and its error. The handlers point back into
// their Device, so it must outlive them.
struct Device {
    std::vector<std::vector<std::uint8_t>> outputs;
    std::vector<std::size_t> inputLengths;
    bool refuse = false;

    // Output handler first, input handler second. Both record the call before they look at
    // `refuse`, so a refused report still shows up in the vectors and a test can tell "refused by
    // the device" from "never reached it".
    ReportHandlers Handlers()
    {
        return {[this](std::span<const std::uint8_t> r) {
                    outputs.emplace_back(r.begin(), r.end());
                    return !refuse;
                },
                [this](std::span<std::uint8_t> r) {
                    inputLengths.push_back(r.size());
                    // Starts at 1 to leave the ID byte as the caller set it. A 9-byte report gets
                    // 0xa1 to 0xa8 in bytes 1 to 8, so a shifted or shortened copy shows in the
                    // reply.
                    for (std::size_t i = 1; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(0xa0 + i);
                    return !refuse;
                }};
    }
};

uhid_event GetReport(std::uint32_t id, std::uint8_t rnum, std::uint8_t rtype)
{
    uhid_event e{};
    e.type = UHID_GET_REPORT;
    e.u.get_report.id = id;
    e.u.get_report.rnum = rnum;
    e.u.get_report.rtype = rtype;
    return e;
}

TEST(UhidChip, OutputReportGoesToTheDeviceWholeAndNeedsNoReply)
{
    Device device;
    uhid_event e{};
    e.type = UHID_OUTPUT;
    std::uint8_t bytes[] = {0x00, 0x60, 0x34, 0x12, 0x10, 0, 0, 0, 0};
    std::copy(std::begin(bytes), std::end(bytes), e.u.output.data);
    e.u.output.size = sizeof bytes;
    e.u.output.rtype = UHID_OUTPUT_REPORT;
    uhid_event reply{};
    EXPECT_FALSE(AnswerUhidEvent(e, device.Handlers(), reply));
    ASSERT_EQ(device.outputs.size(), 1u);
    EXPECT_EQ(device.outputs[0], std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
}

TEST(UhidChip, OversizedOutputIsCutToTheEventBuffer)
{
    Device device;
    uhid_event e{};
    e.type = UHID_OUTPUT;
    // The largest value the 16-bit size field can hold, far more than `data` has room for.
    // Trusting it would read past the end of the event.
    e.u.output.size = 0xffff;
    uhid_event reply{};
    AnswerUhidEvent(e, device.Handlers(), reply);
    ASSERT_EQ(device.outputs.size(), 1u);
    EXPECT_EQ(device.outputs[0].size(), sizeof e.u.output.data);
}

// The reply to an input report request carries the ID byte in front of the
// data; the request's id ties the reply to the waiting host call.
TEST(UhidChip, InputReportReplyIsTheWholeReportWithItsIdByte)
{
    Device device;
    uhid_event reply{};
    ASSERT_TRUE(AnswerUhidEvent(GetReport(77, 0, UHID_INPUT_REPORT), device.Handlers(), reply));
    EXPECT_EQ(reply.type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply.u.get_report_reply.id, 77u);
    EXPECT_EQ(reply.u.get_report_reply.err, 0);
    ASSERT_EQ(reply.u.get_report_reply.size, 1 + kReportDataBytes);
    EXPECT_EQ(reply.u.get_report_reply.data[0], 0);
    // Byte i must hold 0xa0 + i, the pattern of the Device's input handler: data[1] is 0xa1 and
    // data[8] is 0xa8.
    for (std::size_t i = 1; i <= kReportDataBytes; ++i) EXPECT_EQ(reply.u.get_report_reply.data[i], 0xa0 + i);
    EXPECT_EQ(device.inputLengths, std::vector<std::size_t>{1 + kReportDataBytes});
}

TEST(UhidChip, RequestsTheDeviceCannotAnswerGetAnErrorReply)
{
    struct Case {
        const char* what;
        std::uint8_t rnum, rtype;
        bool refuse;
        // Whether the input handler is to be called at all. A wrong report type or ID is turned
        // down before the device sees it, yet the host gets the same EIO reply in all three cases.
        bool reachesDevice;
    } cases[] = {
        {"device fails the report", 0, UHID_INPUT_REPORT, true, true},
        {"feature report", 0, UHID_FEATURE_REPORT, false, false},
        {"report ID the descriptor lacks", 3, UHID_INPUT_REPORT, false, false},
    };
    for (const auto& c : cases) {
        Device device;
        device.refuse = c.refuse;
        uhid_event reply{};
        ASSERT_TRUE(AnswerUhidEvent(GetReport(9, c.rnum, c.rtype), device.Handlers(), reply)) << c.what;
        EXPECT_EQ(reply.type, UHID_GET_REPORT_REPLY) << c.what;
        EXPECT_EQ(reply.u.get_report_reply.id, 9u) << c.what;
        EXPECT_EQ(reply.u.get_report_reply.err, EIO) << c.what;
        EXPECT_EQ(device.inputLengths.size(), c.reachesDevice ? 1u : 0u) << c.what;
    }
}

// A set-report request has a host call waiting on its id, so it is answered with EIO under that
// id, and the bytes are not passed on as an output report.
TEST(UhidChip, SetReportIsRefusedRatherThanLeftWaiting)
{
    Device device;
    uhid_event e{};
    e.type = UHID_SET_REPORT;
    e.u.set_report.id = 5;
    uhid_event reply{};
    ASSERT_TRUE(AnswerUhidEvent(e, device.Handlers(), reply));
    EXPECT_EQ(reply.type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(reply.u.set_report_reply.id, 5u);
    EXPECT_EQ(reply.u.set_report_reply.err, EIO);
    EXPECT_TRUE(device.outputs.empty());
}

TEST(UhidChip, LifecycleEventsNeedNoReply)
{
    Device device;
    for (auto type : {UHID_START, UHID_STOP, UHID_OPEN, UHID_CLOSE}) {
        uhid_event e{};
        e.type = type;
        uhid_event reply{};
        EXPECT_FALSE(AnswerUhidEvent(e, device.Handlers(), reply)) << type;
    }
    EXPECT_TRUE(device.outputs.empty());
    EXPECT_TRUE(device.inputLengths.empty());
}

// The descriptor must give 8-byte input and output reports without report
// IDs: the host then sends and gets 9 bytes, the first one 0.
TEST(UhidChip, DescriptorHasOneInputAndOneOutputReportOfEightBytes)
{
    auto d = VirtualChipReportDescriptor();
    int inputs = 0, outputs = 0, reportIds = 0;
    unsigned size = 0, count = 0;
    for (std::size_t i = 0; i < d.size();) {
        std::uint8_t prefix = d[i];
        // The low two bits of a short item's prefix give its data length, where 3 means four
        // bytes. The prefix 0x95 has 1 data byte, and masked with 0xfc it is 0x94, the report
        // count.
        std::size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        unsigned value = 0;
        // Item data is little-endian: the bytes 0x34 0x12 give 0x1234.
        for (std::size_t k = 0; k < n; ++k) value |= unsigned(d[i + 1 + k]) << (8 * k);
        switch (prefix & 0xfc) {
        case 0x04: case 0x08: case 0x14: case 0x24: case 0xa0: case 0xc0: break;
        case 0x74: size = value; break;
        case 0x94: count = value; break;
        case 0x84: ++reportIds; break;
        // Size and count are global items that stay in force until set again, so the product is
        // the length in bits of the report declared here: 8 bits times 8 fields is 64.
        case 0x80: ++inputs; EXPECT_EQ(size * count, 8 * kReportDataBytes); break;
        case 0x90: ++outputs; EXPECT_EQ(size * count, 8 * kReportDataBytes); break;
        default: ADD_FAILURE() << "unexpected item 0x" << std::hex << int(prefix) << " at " << std::dec << i;
        }
        // Steps over the prefix and its data. A wrong length here would make data bytes be read as
        // prefixes.
        i += 1 + n;
    }
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(reportIds, 0);
    EXPECT_EQ(d.back(), 0xc0);  // ends with End Collection, nothing after it
    EXPECT_EQ(d[0], 0x06);  // a vendor-defined usage page
    EXPECT_EQ(d[2], 0xff);
}

// --- serving: a stand-in for the uhid node, no kernel needed ---------------

// A folder of its own for the stand-in nodes.
class UhidServing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() / ("pelmora_uhid_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Polls, since serving goes on while the test runs. The condition is tried before the deadline
    // is looked at, so one that already holds returns at once; after five seconds the result is
    // false instead of a hang.
    static bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The event types written to a stand-in node that is a plain file.
    std::vector<std::uint32_t> EventsWritten(const std::string& path) const
    {
        // Each event is taken as one full uhid_event record; a shorter rest at the end of the file
        // fails the read and is not counted.
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint32_t> types;
        uhid_event event{};
        while (in.read(reinterpret_cast<char*>(&event), sizeof event)) types.push_back(event.type);
        return types;
    }

    // A member of the fixture, so it outlives the UhidChip local to each test body, whose handlers
    // point to it.
    Device device;
    std::filesystem::path folder;
};

// A FIFO stands for a uhid node that stays open: the device is created and
// served until the object goes.
TEST_F(UhidServing, ASecondStartIsRefusedAndTheFirstDeviceServesOn)
{
    const std::string node = (folder / "uhid").string();
    ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
    UhidChip chip(UhidIdentity{}, device.Handlers(), node);
    ASSERT_TRUE(chip.Start()) << chip.Error();
    EXPECT_TRUE(chip.Plugged());

    // The refusal sets the error text but must leave the running device plugged.
    EXPECT_FALSE(chip.Start());
    EXPECT_NE(chip.Error().find("started before"), std::string::npos) << chip.Error();
    EXPECT_TRUE(chip.Plugged());
}

// A node that runs out of events (a plain file: end of file at once) stops
// the serving: the device is unplugged, and the cause is kept and told.
TEST_F(UhidServing, AFailedReadUnplugsTheDeviceAndSaysWhy)
{
    const std::string node = (folder / "uhid").string();
    std::ofstream(node).close();
    std::atomic<int> told{0};
    std::string toldWhy;
    UhidChip chip(UhidIdentity{}, device.Handlers(), node);
    // Registered before Start, because the empty file can end the serving at once. The text is
    // stored before the atomic counter goes up, so a test that sees told == 1 can read toldWhy
    // without a lock.
    chip.OnServingFailed([&](const std::string& why) {
        toldWhy = why;
        ++told;
    });
    ASSERT_TRUE(chip.Start()) << chip.Error();
    ASSERT_TRUE(WaitFor([&] { return told == 1; })) << "the failure was never told";
    EXPECT_FALSE(chip.Plugged());
    const std::string why = chip.Error();
    EXPECT_EQ(toldWhy, why);
    EXPECT_NE(why.find(node), std::string::npos) << why;
    EXPECT_NE(why.find("end of file"), std::string::npos) << why;
    EXPECT_NE(why.find("unplugged"), std::string::npos) << why;
    // Read once the failure has been told, so the destroy event must be written before the handler
    // is called.
    EXPECT_EQ(EventsWritten(node), (std::vector<std::uint32_t>{UHID_CREATE2, UHID_DESTROY}));
}

TEST_F(UhidServing, ANodeThatWillNotOpenIsNamedInTheError)
{
    // The parent folder is missing too, so opening fails with ENOENT even if the open would create
    // a missing file.
    const std::string node = (folder / "absent" / "uhid").string();
    UhidChip chip(UhidIdentity{}, device.Handlers(), node);
    EXPECT_FALSE(chip.Start());
    EXPECT_EQ(chip.Error(), node + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(chip.Plugged());
    EXPECT_FALSE(chip.Start()) << "still one device per object";
}

}  // namespace
