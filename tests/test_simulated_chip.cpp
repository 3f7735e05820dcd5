// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "device/chip_protocol.h"
#include "sim/simulated_chip.h"

using namespace pelmora;

namespace {

using Report = std::vector<std::uint8_t>;

// Drives the chip with the host's reports, 9 bytes each way.
class Host {
public:
    // Keeps a reference, so the chip must outlive the host; the tests declare the chip first.
    explicit Host(SimulatedChip& chip) : chip_(chip) {}

    // The address travels low byte first, followed by 0x10 for a select: 0x18B is sent as 0x8B,
    // 0x01, 0x10.
    bool Select(std::uint16_t address) { return Send({0, 0x60, std::uint8_t(address), std::uint8_t(address >> 8), 0x10}); }
    // Carries no address of its own: the value goes to the register selected last.
    bool Write(std::uint8_t value) { return Send({0, 0x60, value, 0x01, 0x20}); }
    bool Send(Report report)
    {
        // Pads with zeros up to 9 bytes but never cuts a longer report. The chip refuses short
        // ones, so tests of that case call it directly.
        report.resize(std::max<std::size_t>(report.size(), 9), 0);
        return chip_.HandleOutputReport(report);
    }
    // Gives no value when the chip refuses the report; otherwise the register's value is in byte
    // 2.
    std::optional<std::uint8_t> Read()
    {
        Report report(9, 0);
        if (!chip_.HandleInputReport(report))
            return std::nullopt;
        return report[2];
    }
    void WriteRegister(std::uint16_t address, std::uint8_t value)
    {
        Select(address);
        Write(value);
    }
    std::uint8_t ReadRegister(std::uint16_t address)
    {
        Select(address);
        // 0xEE marks a failed read, so a comparison with another value fails instead of the test
        // stopping on an empty optional.
        return Read().value_or(0xEE);
    }
    // Block, half and command, as the transfer sets them up.
    void Command(unsigned block, unsigned half, std::uint8_t command)
    {
        WriteRegister(chip::kBlockRegister, std::uint8_t(block));
        WriteRegister(chip::kHalfRegister, std::uint8_t(half));
        // The command must be written last, because it starts the engine on the block and half set
        // before. It also leaves the command register selected.
        WriteRegister(chip::kCommandRegister, command);
    }

private:
    SimulatedChip& chip_;
};

// 13 is odd, so 256 consecutive addresses all get different values; after that the sequence
// repeats. Pattern(2) is 31 and Pattern(3) is 44.
std::uint8_t Pattern(unsigned i) { return static_cast<std::uint8_t>(i * 13 + 5); }

void FillPattern(SimulatedChip& chip)
{
    for (unsigned i = 0; i < chip.Eeprom().size(); ++i)
        chip.Eeprom()[i] = Pattern(i);
}

TEST(SimulatedChip, ImplementedRegistersKeepTheirValuesOthersReadZero)
{
    SimulatedChip chip;
    Host host(chip);
    // Each value is derived from the address and cut to a byte: 0x18B gives 0x1BB, stored as 0xBB.
    const std::uint16_t implemented[] = {0x008, 0x009, 0x00A, 0x100, 0x110, 0x120, 0x125, 0x129, 0x18A, 0x18B, 0x18C};
    for (std::uint16_t address : implemented) {
        host.WriteRegister(address, std::uint8_t(0x30 + address));
        EXPECT_EQ(host.ReadRegister(address), std::uint8_t(0x30 + address)) << std::hex << address;
        EXPECT_EQ(chip.Register(address), std::uint8_t(0x30 + address)) << std::hex << address;
    }
    // Many of these lie right beside an implemented register, such as 0x007, 0x12A and 0x18D, to
    // pin the edges of the ranges. Neither a host write nor SetRegister may leave a value there.
    const std::uint16_t absent[] = {0x000, 0x007, 0x00C, 0x0FF, 0x101, 0x10F, 0x111, 0x11F, 0x12A, 0x189, 0x18D, 0x1FF, 0x200, 0xFFFF};
    for (std::uint16_t address : absent) {
        host.WriteRegister(address, 0x5A);
        chip.SetRegister(address, 0x5A);
        EXPECT_EQ(host.ReadRegister(address), 0) << std::hex << address;
        EXPECT_EQ(chip.Register(address), 0) << std::hex << address;
    }
}

TEST(SimulatedChip, SelectStaysUntilTheNextSelect)
{
    SimulatedChip chip;
    Host host(chip);
    chip.SetRegister(0x120, 0x11);
    chip.SetRegister(0x121, 0x22);
    host.Select(0x120);
    EXPECT_EQ(host.Read(), 0x11);
    // A second read gives the same value, so reading does not move on to the next address.
    EXPECT_EQ(host.Read(), 0x11);
    host.Write(0x33);
    EXPECT_EQ(host.Read(), 0x33);
    host.Select(0x121);
    EXPECT_EQ(host.Read(), 0x22);
}

struct WordCase {
    unsigned eepromBytes, block, half, word;
    // Block times 256, plus half times 128, plus word times 2, modulo the EEPROM size. Block 3,
    // half 1, word 5 gives 768 + 128 + 10 = 906.
    unsigned address;  // of the word's first byte, after wrapping
};
void PrintTo(const WordCase& c, std::ostream* out)
{
    *out << c.eepromBytes << " bytes, block " << c.block << " half " << c.half << " word " << c.word;
}

class EngineWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(EngineWord, ReadCommandFillsTheDataRegisters)
{
    const WordCase c = GetParam();
    SimulatedChip chip(c.eepromBytes);
    FillPattern(chip);
    Host host(chip);
    // Bit 7 starts the engine and the low six bits hold the word, so word 63 is sent as 0xBF.
    host.Command(c.block, c.half, std::uint8_t(0x80 | c.word));
    EXPECT_EQ(chip.Register(0x009), Pattern(c.address));
    EXPECT_EQ(chip.Register(0x00A), Pattern((c.address + 1) % c.eepromBytes));
}

TEST_P(EngineWord, WriteCommandStoresTheDataRegisters)
{
    const WordCase c = GetParam();
    SimulatedChip chip(c.eepromBytes);
    FillPattern(chip);
    // A copy of the whole EEPROM, so that the comparison at the end also catches a write to any
    // other byte.
    const std::vector<std::uint8_t> before = chip.Eeprom();
    Host host(chip);
    host.WriteRegister(0x009, 0xA5);
    host.WriteRegister(0x00A, 0x5A);
    // Bit 6 on top of bit 7 makes the command a write. The data registers must be filled before
    // it, as the engine takes them from there.
    host.Command(c.block, c.half, std::uint8_t(0xC0 | c.word));
    std::vector<std::uint8_t> expected = before;
    expected[c.address] = 0xA5;
    expected[(c.address + 1) % c.eepromBytes] = 0x5A;
    EXPECT_EQ(chip.Eeprom(), expected);
}

// Wrapping traced: with 512 bytes, block 2, half 1, word 63 is 512 + 128 + 126 = 766, and 766 -
// 512 = 254. With 1024 bytes, block 5, word 1 is 1282, which becomes 258.
INSTANTIATE_TEST_SUITE_P(Addresses, EngineWord,
    ::testing::Values(WordCase{2048, 0, 0, 0, 0}, WordCase{2048, 0, 0, 63, 126}, WordCase{2048, 0, 1, 0, 128},
                      WordCase{2048, 7, 1, 63, 2046}, WordCase{2048, 3, 1, 5, 3 * 256 + 128 + 10},
                      WordCase{1024, 5, 0, 1, 256 + 2},      // block 5 wraps to block 1
                      WordCase{512, 2, 1, 63, 254},          // block 2 wraps to block 0
                      WordCase{256, 7, 1, 63, 254}));

TEST(SimulatedChip, BlockAndHalfUseOnlyTheirBits)
{
    SimulatedChip chip;
    FillPattern(chip);
    Host host(chip);
    // Three bits count for the block and one for the half: 0xF9 & 7 is 1 and 0xFE & 1 is 0.
    host.Command(0xF9, 0xFE, 0x82);  // block 1, half 0, word 2
    EXPECT_EQ(chip.Register(0x009), Pattern(256 + 4));
}

TEST(SimulatedChip, EepromSizeIsAPowerOfTwoFrom256To2048)
{
    // A size between two powers is rounded down, so 1500 becomes 1024, and the result is held
    // between 256 and 2048. A new EEPROM starts as 0xFF.
    const std::pair<unsigned, std::size_t> cases[] = {{0, 256}, {100, 256}, {256, 256}, {300, 256}, {512, 512},
                                                      {1500, 1024}, {2048, 2048}, {4096, 2048}};
    for (const auto& [requested, size] : cases) {
        SimulatedChip chip(requested);
        EXPECT_EQ(chip.Eeprom().size(), size) << requested;
        EXPECT_EQ(chip.Eeprom()[0], 0xFF);
    }
}

TEST(SimulatedChip, BusyBitReadsSetForTheConfiguredStatusReadsAfterEachCommand)
{
    SimulatedChip chip;
    FillPattern(chip);
    Host host(chip);
    chip.SetBusyReads(0);
    for (int busyReads : {0, 1, 3}) {
        chip.SetBusyReads(busyReads);
        // SetBusyReads makes the engine busy now as well: drain that first.
        host.Select(chip::kCommandRegister);
        for (int i = 0; i < busyReads; ++i)
            host.Read();
        // The command 0x85 reads back whole while the engine is busy, then as 0x05: only bit 7
        // clears and the word number stays. With 0 busy reads the very first status read is
        // already clear.
        host.Command(0, 0, 0x85);
        host.Select(chip::kCommandRegister);
        for (int i = 0; i < busyReads; ++i)
            EXPECT_EQ(host.Read(), 0x85) << busyReads;
        EXPECT_EQ(host.Read(), 0x05) << busyReads;
        EXPECT_EQ(chip.Register(0x009), Pattern(10)) << busyReads;
    }
}

TEST(SimulatedChip, ReadDataArrivesOnlyWhenTheEngineIsDone)
{
    SimulatedChip chip;
    FillPattern(chip);
    Host host(chip);
    chip.SetBusyReads(0);
    // A known value that differs from Pattern(2), so the checks can tell old data from new.
    chip.SetRegister(0x009, 0x00);
    chip.SetBusyReads(2);
    host.Command(0, 0, 0x81);
    EXPECT_EQ(chip.Register(0x009), 0x00);
    host.Select(chip::kCommandRegister);
    // Time passes for the engine only by status reads: these two use up the configured count, and
    // the data is there after the second.
    host.Read();
    host.Read();
    EXPECT_EQ(chip.Register(0x009), Pattern(2));
}

TEST(SimulatedChip, BusyForEverNeverClears)
{
    SimulatedChip chip;
    Host host(chip);
    // A negative count means the engine never finishes, as a timeout test needs.
    chip.SetBusyReads(-1);
    host.Command(0, 0, 0x80);
    host.Select(chip::kCommandRegister);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(host.Read().value() & 0x80, 0x80) << i;
}

TEST(SimulatedChip, StayBusyFromStatusReadHangsThatReadAndAllLater)
{
    SimulatedChip chip;
    Host host(chip);
    // Status reads are counted from 0, so reads 0 and 1 are normal and number 2 is the first to
    // hang.
    chip.StayBusyFromStatusRead(2);
    host.Select(chip::kCommandRegister);
    std::vector<int> busy;
    for (int i = 0; i < 5; ++i)
        busy.push_back(host.Read().value() >> 7);
    EXPECT_EQ(busy, (std::vector<int>{0, 0, 1, 1, 1}));
    host.Select(0x100);
    EXPECT_EQ(host.Read(), 0);  // only the status register is affected
}

TEST(SimulatedChip, FailFromReportFailsThatReportAndEveryLaterOne)
{
    SimulatedChip chip;
    Host host(chip);
    // Reports in both directions share one count from 0: the select is 0, the read 1, and the
    // write is the first to fail.
    chip.FailFromReport(2);
    EXPECT_TRUE(host.Select(0x120));
    EXPECT_TRUE(host.Read().has_value());
    EXPECT_FALSE(host.Write(0x12));
    EXPECT_FALSE(host.Read().has_value());
    EXPECT_FALSE(host.Select(0x121));
    EXPECT_EQ(chip.LastErrorCode(), std::uint32_t{ENODEV});
    EXPECT_EQ(chip.Register(0x120), 0) << "a failed report has no effect";
    // Failed reports are logged and counted as well.
    ASSERT_EQ(chip.Log().size(), 5u);
    for (std::size_t i = 0; i < chip.Log().size(); ++i)
        EXPECT_EQ(chip.Log()[i].failed, i >= 2) << i;
    EXPECT_EQ(chip.ReportCount(), 5);
    chip.FailFromReport(-1);
    // No new select is needed: the failed select of 0x121 changed nothing, so this write still
    // goes to 0x120.
    EXPECT_TRUE(host.Write(0x12));
    EXPECT_EQ(chip.Register(0x120), 0x12);
}

TEST(SimulatedChip, AtReportRunsItsActionOnceBeforeThatReport)
{
    SimulatedChip chip;
    Host host(chip);
    std::vector<long> seenAt;
    chip.AtReport(2, [&] {
        // The count is still 2 here, as the report about to be handled has not been added yet.
        seenAt.push_back(chip.ReportCount());
        chip.SetRegister(0x120, 0x77);
    });
    EXPECT_TRUE(host.Select(0x120));
    EXPECT_TRUE(host.Write(0x12));
    EXPECT_TRUE(seenAt.empty());
    EXPECT_EQ(host.Read(), std::optional<std::uint8_t>(0x77)) << "the action ran before the read";
    EXPECT_TRUE(host.Write(0x13));
    EXPECT_TRUE(host.Read().has_value());
    EXPECT_EQ(seenAt, std::vector<long>{2});
    EXPECT_EQ(chip.Register(0x120), 0x13);
    // A negative report number is never reached, so this action must not run.
    chip.AtReport(-1, [&] { seenAt.push_back(-1); });
    EXPECT_TRUE(host.Read().has_value());
    EXPECT_EQ(seenAt.size(), 1u);
}

TEST(SimulatedChip, ReportsTheChipCannotTakeFailWithoutEffect)
{
    SimulatedChip chip;
    // Three refusals: an output of 4 bytes, a report ID other than 0, and an input buffer of 2
    // bytes.
    Report shortOutput = {0, 0x60, 0x20, 0x01};
    Report foreignId = {2, 0x60, 0x20, 0x01, 0x10, 0, 0, 0, 0};
    Report shortInput = {0, 0};
    EXPECT_FALSE(chip.HandleOutputReport(shortOutput));
    EXPECT_FALSE(chip.HandleOutputReport(foreignId));
    EXPECT_FALSE(chip.HandleInputReport(shortInput));
    EXPECT_EQ(chip.LastErrorCode(), std::uint32_t{EINVAL});
    // The select above did not take: reading now reads register 0.
    Report input(9, 0);
    EXPECT_TRUE(chip.HandleInputReport(input));
    EXPECT_EQ(input, (Report{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A report of an unknown form is accepted and ignored.
    Host host(chip);
    host.WriteRegister(0x120, 0x44);
    // Bytes 1 and 3 must be 0x60 and 0x01 for a write. Each report here has one of them wrong, so
    // 0x99 must not replace 0x44.
    EXPECT_TRUE(host.Send({0, 0x61, 0x99, 0x01, 0x20}));
    EXPECT_TRUE(host.Send({0, 0x60, 0x99, 0x02, 0x20}));
    EXPECT_EQ(chip.Register(0x120), 0x44);
}

TEST(SimulatedChip, LogsEveryReportAsSentAndAsReturned)
{
    SimulatedChip chip;
    chip.SetRegister(0x18B, 0x7E);
    Report select = {0, 0x60, 0x8B, 0x01, 0x10, 0, 0, 0, 0};
    Report input(9, 0);
    input[5] = 0x99;  // stale bytes are cleared by the chip
    ASSERT_TRUE(chip.HandleOutputReport(select));
    ASSERT_TRUE(chip.HandleInputReport(input));
    ASSERT_EQ(chip.Log().size(), 2u);
    EXPECT_EQ(chip.Log()[0].kind, ReportLogEntry::Output);
    EXPECT_EQ(chip.Log()[0].bytes, select);
    EXPECT_EQ(chip.Log()[1].kind, ReportLogEntry::Input);
    // An input report is logged as the chip filled it, not as the caller passed it in.
    EXPECT_EQ(chip.Log()[1].bytes, (Report{0, 0, 0x7E, 0, 0, 0, 0, 0, 0}));
    chip.ClearLog();
    EXPECT_TRUE(chip.Log().empty());
}

TEST(SimulatedChip, CorruptOnReadChangesWhatTheEngineReadsNotWhatIsStored)
{
    SimulatedChip chip(256);
    FillPattern(chip);
    // 259 modulo 256 is 3, the second byte of word 1, which command 0x81 reads into 0x00A.
    chip.CorruptOnRead(256 + 3, 0x01);  // wraps to address 3
    Host host(chip);
    host.Command(0, 0, 0x81);
    EXPECT_EQ(chip.Register(0x009), Pattern(2));
    EXPECT_EQ(chip.Register(0x00A), Pattern(3) ^ 0x01);
    EXPECT_EQ(chip.Eeprom()[3], Pattern(3));
    // A mask of 0 flips no bits and so ends the corruption.
    chip.CorruptOnRead(3, 0);
    host.Command(0, 0, 0x81);
    EXPECT_EQ(chip.Register(0x00A), Pattern(3));
}

}  // namespace
