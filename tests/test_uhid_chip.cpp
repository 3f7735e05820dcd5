#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "tools/virtual_chip/uhid_chip.h"

using namespace pelmora;

namespace {

struct Device {
    std::vector<std::vector<std::uint8_t>> outputs;
    std::vector<std::size_t> inputLengths;
    bool refuse = false;

    ReportHandlers Handlers()
    {
        return {[this](std::span<const std::uint8_t> r) {
                    outputs.emplace_back(r.begin(), r.end());
                    return !refuse;
                },
                [this](std::span<std::uint8_t> r) {
                    inputLengths.push_back(r.size());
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
    for (std::size_t i = 1; i <= kReportDataBytes; ++i) EXPECT_EQ(reply.u.get_report_reply.data[i], 0xa0 + i);
    EXPECT_EQ(device.inputLengths, std::vector<std::size_t>{1 + kReportDataBytes});
}

TEST(UhidChip, RequestsTheDeviceCannotAnswerGetAnErrorReply)
{
    struct Case {
        const char* what;
        std::uint8_t rnum, rtype;
        bool refuse;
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
        std::size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        unsigned value = 0;
        for (std::size_t k = 0; k < n; ++k) value |= unsigned(d[i + 1 + k]) << (8 * k);
        switch (prefix & 0xfc) {
        case 0x04: case 0x08: case 0x14: case 0x24: case 0xa0: case 0xc0: break;
        case 0x74: size = value; break;
        case 0x94: count = value; break;
        case 0x84: ++reportIds; break;
        case 0x80: ++inputs; EXPECT_EQ(size * count, 8 * kReportDataBytes); break;
        case 0x90: ++outputs; EXPECT_EQ(size * count, 8 * kReportDataBytes); break;
        default: ADD_FAILURE() << "unexpected item 0x" << std::hex << int(prefix) << " at " << std::dec << i;
        }
        i += 1 + n;
    }
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(outputs, 1);
    EXPECT_EQ(reportIds, 0);
    EXPECT_EQ(d.back(), 0xc0);  // ends with End Collection, nothing after it
    EXPECT_EQ(d[0], 0x06);  // a vendor-defined usage page
    EXPECT_EQ(d[2], 0xff);
}

}  // namespace
