// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <numeric>
#include <set>

#include "support/simulated_device.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr std::uint16_t kCommand = 0x00B;
const std::string kUnplugged = " Failed! \nError code: 0x00000013";
const std::string kBusyBox = "I2C device is busy(timeout)!";

std::uint8_t Pattern(unsigned i) { return static_cast<std::uint8_t>(i * 29 + 7); }

RomImageBytes PatternImage()
{
    RomImageBytes image;
    for (unsigned i = 0; i < image.size(); ++i)
        image[i] = Pattern(i);
    image[0] = 0xC7;
    image[1] = 0x61;
    return image;
}

class TransferTest : public SimulatedDeviceTest {
protected:
    void FillEeprom(std::uint8_t (*pattern)(unsigned))
    {
        for (unsigned i = 0; i < chip.Eeprom().size(); ++i)
            chip.Eeprom()[i] = pattern(i);
    }
    std::vector<std::string> ProgressTexts(const char* prefix) const
    {
        std::vector<std::string> texts;
        for (const auto& text : status.texts)
            if (text.rfind(prefix, 0) == 0)
                texts.push_back(text);
        return texts;
    }
};

// --- whole transfers, for each EEPROM size ---------------------------------

class FullTransfer : public TransferTest, public ::testing::WithParamInterface<unsigned> {
protected:
    unsigned Size() const { return GetParam(); }
    unsigned Blocks() const { return Size() / 256; }
    unsigned Words() const { return Size() / 2; }

    // The register traffic the transfer makes with a ready engine, counted
    // from the protocol: an access selects only when the register changes.
    void ExpectReportCounts(int selectsPlusWrites, int reads)
    {
        int outputs = 0, inputs = 0;
        for (const auto& entry : chip.Log())
            (entry.kind == ReportLogEntry::Output ? outputs : inputs)++;
        EXPECT_EQ(outputs, selectsPlusWrites);
        EXPECT_EQ(inputs, reads);
    }

    // Progress after every word: 0 % first, 99 % last, never backwards, and
    // the same figure in the text and the bar.
    void ExpectProgress(const char* prefix)
    {
        const auto texts = ProgressTexts(prefix);
        ASSERT_EQ(texts.size(), Words());
        ASSERT_EQ(status.progress.size(), Words());
        EXPECT_EQ(texts.front(), std::string(prefix) + "0%");
        EXPECT_EQ(texts.back(), std::string(prefix) + "99%");
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], std::string(prefix) + std::to_string(status.progress[i]) + "%");
            if (i > 0) {
                EXPECT_GE(status.progress[i], status.progress[i - 1]);
            }
        }
        // The figure is that of the word's second byte: the word ending just
        // before the middle shows 49 %, the next one 50 %.
        EXPECT_EQ(status.progress[Words() / 2 - 1], 49);
        EXPECT_EQ(status.progress[Words() / 2], 50);
    }

    // Blocks 0.. in register 0x110 with its other bits kept; halves 0, 1 per
    // block in 0x008 likewise; bit 0 of 0x100 set with the others kept.
    void ExpectEngineSetUp(const std::vector<ChipAccess>& accesses)
    {
        std::vector<std::uint8_t> blocks, halves;
        for (unsigned b = 0; b < Blocks(); ++b) {
            blocks.push_back(std::uint8_t(0xA8 | b));
            halves.push_back(0x5A);
            halves.push_back(0x5B);
        }
        EXPECT_EQ(WritesTo(accesses, 0x110), blocks);
        EXPECT_EQ(WritesTo(accesses, 0x008), halves);
        EXPECT_EQ(chip.Register(0x100), 0x43);
    }

    std::vector<std::uint8_t> ExpectedCommands(std::uint8_t base) const
    {
        std::vector<std::uint8_t> commands;
        for (unsigned half = 0; half < Blocks() * 2; ++half)
            for (unsigned w = 0; w < 64; ++w)
                commands.push_back(std::uint8_t(base | w));
        return commands;
    }

    void PresetRegisters()
    {
        chip.SetRegister(0x100, 0x42);
        chip.SetRegister(0x110, 0xAD);
        chip.SetRegister(0x008, 0x5B);
    }
};

TEST_P(FullTransfer, ReadMovesEveryWordAndLeavesTheRestErased)
{
    FillEeprom(Pattern);
    PresetRegisters();
    RomImageBytes buffer;
    buffer.fill(0x00);
    ASSERT_EQ(link.ReadEeprom(kPid, kVid, buffer, Size()), 0);

    for (unsigned i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], i < Size() ? Pattern(i) : 0xFF) << i;
    const auto accesses = Accesses();
    ExpectEngineSetUp(accesses);
    EXPECT_EQ(WritesTo(accesses, kCommand), ExpectedCommands(0x80));
    // First wait 1 select + 1 read; 0x100 select, read, write; per block 0x110
    // the same; per half 0x008 the same; per word command select + write, a
    // status read, 0x009 and 0x00A select + read each.
    ExpectReportCounts(1 + 2 + Blocks() * (2 + 2 * (2 + 64 * 4)), 1 + 1 + Blocks() * (1 + 2 * (1 + 64 * 3)));
    ExpectProgress("Load data from EEPROM......");
    EXPECT_EQ(sleeper.Count(2), int(1 + Words()));
    EXPECT_EQ(sleeper.Count(10), 1);
    EXPECT_EQ(sleeper.pauses.back(), 10);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(backend.Opens(), 1);
    EXPECT_EQ(backend.OpenHandles(), 0);
}

TEST_P(FullTransfer, WriteStoresEveryWordAndNothingBeyond)
{
    FillEeprom([](unsigned) -> std::uint8_t { return 0xEE; });
    PresetRegisters();
    RomImageBytes image = PatternImage();
    const RomImageBytes original = image;
    ASSERT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(Size())), 0);

    EXPECT_EQ(image, original);
    for (unsigned i = 0; i < chip.Eeprom().size(); ++i)
        ASSERT_EQ(chip.Eeprom()[i], i < Size() ? original[i] : 0xEE) << i;
    const auto accesses = Accesses();
    ExpectEngineSetUp(accesses);
    EXPECT_EQ(WritesTo(accesses, kCommand), ExpectedCommands(0xC0));
    std::vector<std::uint8_t> low, high;
    for (unsigned i = 0; i < Size(); i += 2) {
        low.push_back(original[i]);
        high.push_back(original[i + 1]);
    }
    EXPECT_EQ(WritesTo(accesses, 0x009), low);
    EXPECT_EQ(WritesTo(accesses, 0x00A), high);
    // First wait 1 + 1; 0x100 twice (select, read, write; then read, write);
    // per block 0x110; per half a wait and 0x008; per word 0x009, 0x00A and
    // the command select + write each, and a status read. The wait before
    // the second half needs no select: 0x00B is still selected.
    ExpectReportCounts(1 + 2 + 1 + Blocks() * (2 + 1 + 2 * (2 + 64 * 6)),
                       1 + 1 + 1 + Blocks() * (1 + 2 * (1 + 1 + 64)));
    ExpectProgress("Writing data to EEPROM......");
    EXPECT_EQ(sleeper.Count(2), int(1 + 2 * Blocks() + Words()));
    EXPECT_EQ(sleeper.Count(10), 1);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(backend.OpenHandles(), 0);
}

TEST_P(FullTransfer, RoundTripThroughASlowEngine)
{
    chip.SetBusyReads(4);
    RomImageBytes image = PatternImage();
    ASSERT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(Size())), 0);
    RomImageBytes back;
    ASSERT_EQ(link.ReadEeprom(kPid, kVid, back, Size()), 0);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + Size(), back.begin()));
    EXPECT_TRUE(services.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullTransfer, ::testing::Values(256u, 512u, 1024u, 2048u),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(TransferTest, SmallerEepromWrapsLikeTheRealPart)
{
    SimulatedChip small(256);
    backend.Attach(small, kPid, kVid + 1);
    for (unsigned i = 0; i < 256; ++i)
        small.Eeprom()[i] = Pattern(i);
    RomImageBytes buffer;
    ASSERT_EQ(link.ReadEeprom(kPid, kVid + 1, buffer, 1024), 0);
    for (unsigned i = 0; i < 1024; ++i)
        ASSERT_EQ(buffer[i], Pattern(i % 256)) << i;
}

// Sizes outside the four parts never reach past the 2048-byte buffer.
TEST_F(TransferTest, SizeIsCutToWholeBlocksOfTheBuffer)
{
    FillEeprom(Pattern);
    const std::pair<unsigned, unsigned> cases[] = {{4096, 2048}, {300, 256}, {100, 0}};
    for (const auto& [size, moved] : cases) {
        chip.ClearLog();
        RomImageBytes buffer;
        buffer.fill(0);
        ASSERT_EQ(link.ReadEeprom(kPid, kVid, buffer, size), 0) << size;
        for (unsigned i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < moved ? Pattern(i) : 0xFF) << size << " " << i;
        EXPECT_EQ(WritesTo(Accesses(), kCommand).size(), moved / 2) << size;
        if (moved > 0) {
            EXPECT_EQ(status.progress.back(), 99) << size;
        }
    }
}

TEST_F(TransferTest, TransferStartsWithAnIdleCheckAndEndsWithTheLongPause)
{
    RomImageBytes buffer;
    ASSERT_EQ(link.ReadEeprom(kPid, kVid, buffer, 256), 0);
    const auto accesses = Accesses();
    ASSERT_GE(accesses.size(), 2u);
    EXPECT_EQ(accesses[0], (ChipAccess{ChipAccess::Select, kCommand, 0, false}));
    EXPECT_EQ(accesses[1].kind, ChipAccess::Read);
    EXPECT_EQ(sleeper.pauses.front(), 2);
    EXPECT_EQ(sleeper.pauses.back(), 10);
    EXPECT_EQ(link.SelectedRegister(), 0x00A);
}

// --- no device ----------------------------------------------------------------

TEST_F(TransferTest, NoDeviceGivesCodeOneTheBoxAndNoDataLoad)
{
    backend.Detach(chip);
    RomImageBytes buffer;
    buffer.fill(0x12);
    RomImageBytes image = PatternImage();
    EXPECT_EQ(link.ReadEeprom(kPid, kVid, buffer, 256), 1);
    EXPECT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(256)), 1);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"Can not open the device!", "Can not open the device!"}));
    EXPECT_EQ(status.texts, (std::vector<std::string>{"No data load!", "No data load!"}));
    EXPECT_EQ(buffer[0], 0x12) << "nothing is touched without a device";
    EXPECT_TRUE(sleeper.pauses.empty());
}

TEST_F(TransferTest, DeviceWithoutAccessNamesTheNodeTheCauseAndTheFix)
{
    backend.RefuseOpen(chip, EACCES);
    RomImageBytes buffer;
    RomImageBytes image = PatternImage();
    EXPECT_EQ(link.ReadEeprom(kPid, kVid, buffer, 256), 1);
    EXPECT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(256)), 1);
    ASSERT_EQ(services.boxes.size(), 2u);
    for (const auto& box : services.boxes) {
        const std::string firstLines = "Can not open the device!\n" + node + ": " + std::strerror(EACCES);
        EXPECT_EQ(box.text.rfind(firstLines, 0), 0u) << box.text;
        EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 1) << box.text;
#ifdef _WIN32
        // No udev there: a refused chip is held by another program.
        EXPECT_NE(box.text.find("Close any other program that uses the chip"), std::string::npos) << box.text;
#else
        EXPECT_NE(box.text.find("udev rule"), std::string::npos) << box.text;
#endif
        EXPECT_NE(box.text.find("re-plug"), std::string::npos) << box.text;
    }
    EXPECT_EQ(status.texts, (std::vector<std::string>{"No data load!", "No data load!"}));
}

// --- the format mark ----------------------------------------------------------------

// The question is the caller's step (the model's); the device layer writes
// the bytes it is given, a foreign mark included, and shows nothing.
TEST_F(TransferTest, WriteAsksNothingAndWritesTheMarkAsItStands)
{
    RomImageBytes image = PatternImage();
    image[0] = 0xC6;
    image[1] = 0x51;
    EXPECT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(256)), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(chip.Eeprom()[0], 0xC6);
    EXPECT_EQ(chip.Eeprom()[1], 0x51);
}

TEST_F(TransferTest, WriteAndVerifyReportsTheStageAndTheCompare)
{
    const RomImageBytes image = PatternImage();
    auto result = link.WriteAndVerify(kPid, kVid, std::span(image).first(512));
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.readingBack);
    EXPECT_TRUE(result.same);

    chip.CorruptOnRead(300, 0x04);  // a worn cell: written right, read back wrong
    result = link.WriteAndVerify(kPid, kVid, std::span(image).first(512));
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(result.same);

    backend.Detach(chip);
    result = link.WriteAndVerify(kPid, kVid, std::span(image).first(512));
    EXPECT_EQ(result.code, 1);
    EXPECT_FALSE(result.readingBack);
}

// --- word sets -------------------------------------------------------------------

struct WordSetCase {
    const char* name;
    unsigned size;
    std::vector<unsigned> words;   // as the caller gives them
    std::vector<unsigned> moved;   // what reaches the chip, in order
};

class WordSetTransfer : public TransferTest, public ::testing::WithParamInterface<WordSetCase> {
protected:
    // The command, block and half writes a word sequence needs: a block
    // write where the block changes, a half write where the half changes.
    void ExpectEngineTraffic(std::uint8_t command)
    {
        std::vector<std::uint8_t> commands, blocks, halves;
        int block = -1, half = -1;
        for (unsigned w : GetParam().moved) {
            if (int(w / 128) != block) {
                block = int(w / 128);
                blocks.push_back(static_cast<std::uint8_t>(block));
                half = -1;
            }
            if (int(w / 64 % 2) != half) {
                half = int(w / 64 % 2);
                halves.push_back(static_cast<std::uint8_t>(half));
            }
            commands.push_back(static_cast<std::uint8_t>(command | (w % 64)));
        }
        const auto accesses = Accesses();
        EXPECT_EQ(WritesTo(accesses, kCommand), commands);
        EXPECT_EQ(WritesTo(accesses, 0x110), blocks);
        EXPECT_EQ(WritesTo(accesses, 0x008), halves);
        // Over the words moved: the last one's second byte of all their bytes.
        const std::size_t n = GetParam().moved.size();
        ASSERT_EQ(status.progress.size(), n);
        EXPECT_TRUE(std::is_sorted(status.progress.begin(), status.progress.end()));
        EXPECT_EQ(status.progress.back(), int((2 * n - 1) * 100 / (2 * n)));
        EXPECT_EQ(sleeper.Count(10), 1);
        EXPECT_EQ(backend.OpenHandles(), 0);
    }
    bool Moved(unsigned byte) const
    {
        const auto& m = GetParam().moved;
        return std::find(m.begin(), m.end(), byte / 2) != m.end();
    }
};

TEST_P(WordSetTransfer, WriteChangesExactlyTheWordsOfTheSet)
{
    FillEeprom([](unsigned) -> std::uint8_t { return 0xEE; });
    const RomImageBytes image = PatternImage();
    ASSERT_EQ(link.WriteWords(kPid, kVid, std::span(image).first(GetParam().size), GetParam().words), 0);
    for (unsigned i = 0; i < chip.Eeprom().size(); ++i)
        ASSERT_EQ(chip.Eeprom()[i], Moved(i) ? image[i] : 0xEE) << i;
    ExpectEngineTraffic(0xC0);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_P(WordSetTransfer, ReadFillsExactlyTheWordsOfTheSet)
{
    FillEeprom(Pattern);
    RomImageBytes buffer;
    buffer.fill(0x5A);
    ASSERT_EQ(link.ReadWords(kPid, kVid, buffer, GetParam().words), 0);
    for (unsigned i = 0; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], Moved(i) ? Pattern(i) : 0x5A) << i;
    // A read is cut by the buffer only, so the size plays no part here.
    if (GetParam().size == 2048) {
        ExpectEngineTraffic(0x80);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, WordSetTransfer,
    ::testing::Values(WordSetCase{"OneWord", 2048, {5}, {5}},
                      WordSetCase{"AcrossHalvesAndBlocksUnsortedTwice", 2048, {700, 3, 64, 3, 1023, 65}, {3, 64, 65, 700, 1023}},
                      WordSetCase{"FirstAndLastOfEachHalf", 512, {0, 63, 64, 127, 128, 255}, {0, 63, 64, 127, 128, 255}},
                      WordSetCase{"PastTheImageLeftOut", 2048, {10, 1023, 5000}, {10, 1023}},
                      // A new block sets its half again, as the whole transfer does.
                      WordSetCase{"SameHalfInTwoBlocks", 2048, {64, 192}, {64, 192}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, WriteWordsDropsWordsPastTheImage)
{
    FillEeprom([](unsigned) -> std::uint8_t { return 0xEE; });
    const RomImageBytes image = PatternImage();
    const std::vector<unsigned> words{10, 128, 1000};
    ASSERT_EQ(link.WriteWords(kPid, kVid, std::span(image).first(256), words), 0);
    EXPECT_EQ(WritesTo(Accesses(), kCommand), (std::vector<std::uint8_t>{0xC0 | 10}));
    EXPECT_EQ(chip.Eeprom()[256], 0xEE);
    EXPECT_EQ(chip.Eeprom()[2000], 0xEE);
}

// Every word as a set is the whole-EEPROM write, report for report.
TEST_F(TransferTest, EveryWordAsASetSendsTheWholeWritesReports)
{
    const RomImageBytes image = PatternImage();
    std::uint8_t value = 0;
    link.ReadRegister(*OpenDevice(backend, kPid, kVid), 0x120, value);  // the same register cached for both
    chip.ClearLog();
    ASSERT_EQ(link.WriteEeprom(kPid, kVid, std::span(image).first(1024)), 0);
    const auto whole = chip.Log();
    const auto wholeProgress = status.texts;
    link.ReadRegister(*OpenDevice(backend, kPid, kVid), 0x120, value);
    chip.ClearLog();
    status.texts.clear();
    std::vector<unsigned> all(512);
    std::iota(all.rbegin(), all.rend(), 0u);  // given backwards
    ASSERT_EQ(link.WriteWords(kPid, kVid, std::span(image).first(1024), all), 0);
    ASSERT_EQ(chip.Log().size(), whole.size());
    // Input reports carry what the registers hold, which the first write changed.
    for (std::size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(chip.Log()[i].kind, whole[i].kind) << i;
        if (whole[i].kind == ReportLogEntry::Output) {
            ASSERT_EQ(chip.Log()[i].bytes, whole[i].bytes) << i;
        }
    }
    EXPECT_EQ(status.texts, wholeProgress);
}

TEST_F(TransferTest, AnEmptySetTouchesNothing)
{
    backend.Detach(chip);
    RomImageBytes buffer{};
    const RomImageBytes image = PatternImage();
    EXPECT_EQ(link.WriteWords(kPid, kVid, image, {}), 0);
    EXPECT_EQ(link.ReadWords(kPid, kVid, buffer, {}), 0);
    EXPECT_EQ(backend.Opens(), 0);
    EXPECT_TRUE(services.boxes.empty());
    const auto result = link.WriteWordsAndVerify(kPid, kVid, image, {}, ChipLink::VerifyScope::WrittenWords);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.same);
}

// The whole read-back sees a word that differs outside the set; the read-back
// of the written words sees only those.
TEST_F(TransferTest, WordSetVerifyScopes)
{
    using Scope = ChipLink::VerifyScope;
    const RomImageBytes image = PatternImage();
    const std::vector<unsigned> words{3, 400};
    struct Case {
        const char* name;
        Scope scope;
        unsigned strayByte;     // differs from the image before the write; 0: none
        unsigned corruptByte;   // reads back wrong; 0: none
        bool same;
        std::size_t readCommands;
    } cases[] = {
        {"whole, clean", Scope::WholeImage, 0, 0, true, 512},
        {"whole, stray word", Scope::WholeImage, 900, 0, false, 512},
        {"written, stray word", Scope::WrittenWords, 900, 0, true, 2},
        {"written, worn written word", Scope::WrittenWords, 0, 801, false, 2},
    };
    for (const Case& c : cases) {
        std::copy(image.begin(), image.end(), chip.Eeprom().begin());
        if (c.strayByte != 0)
            chip.Eeprom()[c.strayByte] ^= 0x10;
        chip.CorruptOnRead(c.corruptByte, c.corruptByte != 0 ? 0x02 : 0);
        chip.ClearLog();
        const auto result = link.WriteWordsAndVerify(kPid, kVid, std::span(image).first(1024), words, c.scope);
        EXPECT_EQ(result.code, 0) << c.name;
        EXPECT_TRUE(result.readingBack) << c.name;
        EXPECT_EQ(result.same, c.same) << c.name;
        std::size_t reads = 0;
        for (std::uint8_t command : WritesTo(Accesses(), kCommand))
            reads += (command & 0xC0) == 0x80;
        EXPECT_EQ(reads, c.readCommands) << c.name;
    }
    chip.CorruptOnRead(801, 0);
}

// --- faults at every report ----------------------------------------------------------

// The register accesses of a clean transfer, each with the report indexes it
// spans and what its failure means.
struct Access {
    ChipAccess::Kind kind;
    std::uint16_t address;
    std::size_t firstReport, lastReport;
    int code;  // the transfer's code when this access fails; 0 when its failure is ignored
    bool afterRead;  // a write that follows a read of the same register (read-modify-write)
};

std::vector<Access> GroupAccesses(const std::vector<ChipAccess>& reports)
{
    std::vector<Access> accesses;
    std::size_t first = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (reports[i].kind == ChipAccess::Select)
            continue;
        const bool afterRead = reports[i].kind == ChipAccess::Write && !accesses.empty() &&
                               accesses.back().kind == ChipAccess::Read &&
                               accesses.back().address == reports[i].address;
        accesses.push_back({reports[i].kind, reports[i].address, first, i, 0, afterRead});
        first = i + 1;
    }
    return accesses;
}

// Codes of the read transfer by register and direction.
void AssignReadCodes(std::vector<Access>& accesses)
{
    bool commandSent = false;
    for (Access& a : accesses) {
        const bool read = a.kind == ChipAccess::Read;
        switch (a.address) {
        case 0x00B:
            a.code = read ? (commandSent ? 11 : 2) : 10;
            commandSent |= !read;
            break;
        case 0x100: a.code = read ? 4 : 5; break;
        case 0x110: a.code = read ? 6 : 7; break;
        case 0x008: a.code = read ? 8 : 9; break;
        case 0x009: a.code = 13; break;
        case 0x00A: a.code = 14; break;
        }
    }
}

// Codes of the write transfer; the second pass over 0x100, the half register,
// the data and the command are ignored.
void AssignWriteCodes(std::vector<Access>& accesses)
{
    int controlAccesses = 0;
    bool controlSeen = false;
    const Access* previous = nullptr;
    for (Access& a : accesses) {
        const bool read = a.kind == ChipAccess::Read;
        if (a.address == 0x00B && read) {
            const bool afterCommand = previous && previous->address == 0x00B && previous->kind == ChipAccess::Write;
            a.code = !controlSeen ? 2 : afterCommand ? 10 : 8;
        } else if (a.address == 0x100) {
            controlSeen = true;
            a.code = controlAccesses++ < 2 ? (read ? 4 : 5) : 0;
        } else if (a.address == 0x110) {
            a.code = read ? 6 : 7;
        }
        previous = &a;
    }
}

class FaultSweep : public TransferTest {
protected:
    FaultSweep() { FillEeprom(Pattern); }

    // Runs the transfer once cleanly to learn its accesses.
    template <typename Run>
    std::vector<Access> CleanAccesses(Run run, void (*assign)(std::vector<Access>&))
    {
        ResetRun();
        EXPECT_EQ(run(), 0);
        std::vector<Access> accesses = GroupAccesses(Accesses());
        assign(accesses);
        EXPECT_EQ(accesses.back().lastReport + 1, chip.Log().size());
        return accesses;
    }

    // Every run starts with the same register selected, so that the cache
    // makes the same reports each time.
    void ResetRun()
    {
        std::uint8_t value = 0;
        link.ReadRegister(*OpenDevice(backend, kPid, kVid), 0x120, value);
        chip.ClearLog();
        chip.FailFromReport(-1);
        chip.StayBusyFromStatusRead(-1);
        services.boxes.clear();
        status.texts.clear();
        status.progress.clear();
        sleeper.pauses.clear();
    }

    int StatusReads() const
    {
        int reads = 0;
        for (const ChipAccess& a : Accesses())
            reads += a.kind == ChipAccess::Read && a.address == kCommand;
        return reads;
    }

    // The boxes of a link that breaks at report k for good: the access that
    // holds k names its step, every later access up to the one with a code
    // fails at its select; a read-modify-write whose read failed skips its write.
    static std::vector<std::string> ExpectedBoxes(const std::vector<Access>& accesses, std::size_t i,
                                                  std::size_t k, const std::vector<ChipAccess>& clean, int& code)
    {
        std::vector<std::string> boxes;
        const bool input = clean[k].kind == ChipAccess::Read;
        boxes.push_back(std::string(input ? "HidD_GetInputReport" : "HidD_SetOutputReport") + kUnplugged);
        code = accesses[i].code;
        for (std::size_t j = i + 1; code == 0 && j < accesses.size(); ++j) {
            if (accesses[j].afterRead)
                continue;
            boxes.push_back("HidD_SetOutputReport" + kUnplugged);
            code = accesses[j].code;
        }
        return boxes;
    }

};

TEST_F(FaultSweep, ReadStopsWithTheCodeOfTheFailingStep)
{
    RomImageBytes buffer;
    auto run = [&] { return link.ReadEeprom(kPid, kVid, buffer, 256); };
    const std::vector<Access> accesses = CleanAccesses(run, AssignReadCodes);
    const std::vector<ChipAccess> clean = Accesses();
    std::set<int> codesSeen;

    for (std::size_t i = 0; i < accesses.size(); ++i) {
        for (std::size_t k = accesses[i].firstReport; k <= accesses[i].lastReport; ++k) {
            ResetRun();
            chip.FailFromReport(long(k));
            int code = -1;
            const auto boxes = ExpectedBoxes(accesses, i, k, clean, code);
            ASSERT_EQ(run(), code) << "report " << k << ": " << clean[k];
            ASSERT_EQ(services.Texts(), boxes) << "report " << k;
            ASSERT_EQ(backend.OpenHandles(), 0);
            ASSERT_EQ(link.SelectedRegister(), 0);
            ASSERT_EQ(sleeper.Count(10), 0);
            codesSeen.insert(code);
            // Words read before the failure hold EEPROM data, the rest 0xFF.
            std::size_t lows = 0, highs = 0;
            for (std::size_t j = 0; j < i; ++j) {
                lows += accesses[j].address == 0x009;
                highs += accesses[j].address == 0x00A;
            }
            for (unsigned n = 0; n < buffer.size(); ++n) {
                const bool read = n < 256 && (n % 2 == 0 ? n / 2 < lows : n / 2 < highs);
                ASSERT_EQ(buffer[n], read ? Pattern(n) : 0xFF) << "report " << k << " byte " << n;
            }
        }
    }
    EXPECT_EQ(codesSeen, (std::set<int>{2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14}));
}

TEST_F(FaultSweep, WriteStopsWithTheCodeOfTheFailingStep)
{
    const RomImageBytes image = PatternImage();
    RomImageBytes working = image;
    auto run = [&] {
        working = image;
        return link.WriteEeprom(kPid, kVid, std::span(working).first(256));
    };
    const std::vector<Access> accesses = CleanAccesses(run, AssignWriteCodes);
    const std::vector<ChipAccess> clean = Accesses();
    std::set<int> codesSeen;

    for (std::size_t i = 0; i < accesses.size(); ++i) {
        for (std::size_t k = accesses[i].firstReport; k <= accesses[i].lastReport; ++k) {
            FillEeprom([](unsigned) -> std::uint8_t { return 0xEE; });
            ResetRun();
            chip.FailFromReport(long(k));
            int code = -1;
            const auto boxes = ExpectedBoxes(accesses, i, k, clean, code);
            ASSERT_EQ(run(), code) << "report " << k << ": " << clean[k];
            ASSERT_EQ(services.Texts(), boxes) << "report " << k;
            ASSERT_EQ(backend.OpenHandles(), 0);
            ASSERT_EQ(link.SelectedRegister(), 0);
            codesSeen.insert(code);
            // Words whose command went through before the failure are new.
            std::size_t written = 0;
            for (std::size_t j = 0; j < i; ++j)
                written += accesses[j].address == 0x00B && accesses[j].kind == ChipAccess::Write;
            for (unsigned n = 0; n < 256; ++n)
                ASSERT_EQ(chip.Eeprom()[n], n / 2 < written ? image[n] : 0xEE) << "report " << k << " byte " << n;
        }
    }
    EXPECT_EQ(codesSeen, (std::set<int>{2, 4, 5, 6, 7, 8, 10}));
}

// With repeats off (the window), a chip pulled at any report of a write or
// a read says so in its first box only, stops with the same code as with
// every box, and the link tells the caller the device went away. The next
// transfer starts with a clean slate.
TEST_F(FaultSweep, APulledChipShowsOneBoxWithRepeatsOff)
{
    const RomImageBytes image = PatternImage();
    RomImageBytes buffer;
    const std::pair<const char*, std::function<int()>> runs[] = {
        {"write", [&] { return link.WriteEeprom(kPid, kVid, std::span(image).first(256)); }},
        {"read", [&] { return link.ReadEeprom(kPid, kVid, buffer, 256); }},
    };
    for (const auto& [name, run] : runs) {
        SCOPED_TRACE(name);
        const std::vector<Access> accesses =
            CleanAccesses(run, std::string(name) == "write" ? AssignWriteCodes : AssignReadCodes);
        const std::vector<ChipAccess> clean = Accesses();
        link.SetRepeatBoxesOfGoneDevice(false);
        for (std::size_t i = 0; i < accesses.size(); ++i) {
            const std::size_t k = accesses[i].firstReport;
            ResetRun();
            chip.FailFromReport(long(k));
            int code = -1;
            const auto boxes = ExpectedBoxes(accesses, i, k, clean, code);
            ASSERT_EQ(run(), code) << "report " << k << ": " << clean[k];
            ASSERT_EQ(services.Texts(), std::vector<std::string>{boxes.front()}) << "report " << k;
            ASSERT_TRUE(link.DeviceWentAway()) << "report " << k;
        }
        ResetRun();
        ASSERT_EQ(run(), 0);
        EXPECT_FALSE(link.DeviceWentAway());
        link.SetRepeatBoxesOfGoneDevice(true);
    }
}

// Outside a transfer every failure keeps its box, and a time-out is no
// device gone.
TEST_F(FaultSweep, RepeatsOffLeavesSingleAccessesAndTimeOutsAlone)
{
    link.SetRepeatBoxesOfGoneDevice(false);
    ResetRun();
    chip.StayBusyFromStatusRead(0);
    RomImageBytes buffer;
    EXPECT_EQ(link.ReadEeprom(kPid, kVid, buffer, 256), 3);
    EXPECT_FALSE(link.DeviceWentAway());
    ResetRun();
    chip.FailFromReport(0);
    const auto device = OpenDevice(backend, kPid, kVid);
    std::uint8_t value = 0;
    EXPECT_EQ(link.ReadRegister(*device, 0x120, value), 1);
    EXPECT_EQ(link.ReadRegister(*device, 0x120, value), 1);
    EXPECT_EQ(services.Texts().size(), 2u);
}

TEST_F(FaultSweep, WordSetWriteStopsWithTheCodeOfTheFailingStep)
{
    const RomImageBytes image = PatternImage();
    const std::vector<unsigned> words{2, 70, 200, 300};
    auto run = [&] { return link.WriteWords(kPid, kVid, std::span(image).first(1024), words); };
    const std::vector<Access> accesses = CleanAccesses(run, AssignWriteCodes);
    const std::vector<ChipAccess> clean = Accesses();
    std::set<int> codesSeen;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        for (std::size_t k = accesses[i].firstReport; k <= accesses[i].lastReport; ++k) {
            FillEeprom([](unsigned) -> std::uint8_t { return 0xEE; });
            ResetRun();
            chip.FailFromReport(long(k));
            int code = -1;
            const auto boxes = ExpectedBoxes(accesses, i, k, clean, code);
            ASSERT_EQ(run(), code) << "report " << k << ": " << clean[k];
            ASSERT_EQ(services.Texts(), boxes) << "report " << k;
            ASSERT_EQ(backend.OpenHandles(), 0);
            codesSeen.insert(code);
            std::size_t written = 0;
            for (std::size_t j = 0; j < i; ++j)
                written += accesses[j].address == 0x00B && accesses[j].kind == ChipAccess::Write;
            for (unsigned n = 0; n < 1024; ++n) {
                const auto at = std::find(words.begin(), words.end(), n / 2);
                const bool isNew = at != words.end() && std::size_t(at - words.begin()) < written;
                ASSERT_EQ(chip.Eeprom()[n], isNew ? image[n] : 0xEE) << "report " << k << " byte " << n;
            }
        }
    }
    EXPECT_EQ(codesSeen, (std::set<int>{2, 4, 5, 6, 7, 8, 10}));
}

TEST_F(FaultSweep, WordSetReadStopsWithTheCodeOfTheFailingStep)
{
    RomImageBytes buffer;
    const std::vector<unsigned> words{1, 100, 129, 500};
    auto run = [&] {
        buffer.fill(0x5A);
        return link.ReadWords(kPid, kVid, buffer, words);
    };
    const std::vector<Access> accesses = CleanAccesses(run, AssignReadCodes);
    const std::vector<ChipAccess> clean = Accesses();
    std::set<int> codesSeen;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        for (std::size_t k = accesses[i].firstReport; k <= accesses[i].lastReport; ++k) {
            ResetRun();
            chip.FailFromReport(long(k));
            int code = -1;
            const auto boxes = ExpectedBoxes(accesses, i, k, clean, code);
            ASSERT_EQ(run(), code) << "report " << k << ": " << clean[k];
            ASSERT_EQ(services.Texts(), boxes) << "report " << k;
            ASSERT_EQ(backend.OpenHandles(), 0);
            codesSeen.insert(code);
            std::size_t lows = 0, highs = 0;
            for (std::size_t j = 0; j < i; ++j) {
                lows += accesses[j].address == 0x009;
                highs += accesses[j].address == 0x00A;
            }
            for (unsigned n = 0; n < buffer.size(); ++n) {
                const auto at = std::find(words.begin(), words.end(), n / 2);
                const std::size_t rank = std::size_t(at - words.begin());
                const bool read = at != words.end() && (n % 2 == 0 ? rank < lows : rank < highs);
                ASSERT_EQ(buffer[n], read ? Pattern(n) : 0x5A) << "report " << k << " byte " << n;
            }
        }
    }
    EXPECT_EQ(codesSeen, (std::set<int>{2, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14}));
}

// --- an engine that never gets idle ----------------------------------------------------

// Each wait of a transfer hangs in turn: its time-out code (one above its
// HID failure code), the busy box alone, ten status reads in that wait after
// one in each earlier wait, nine pauses in it, and no final pause.
class BusySweep : public FaultSweep {
protected:
    template <typename Run>
    void SweepWaits(Run run, void (*assign)(std::vector<Access>&))
    {
        std::vector<int> waitCodes;
        for (const Access& a : CleanAccesses(run, assign))
            if (a.kind == ChipAccess::Read && a.address == kCommand)
                waitCodes.push_back(a.code + 1);
        std::set<int> codesSeen;
        for (std::size_t wait = 0; wait < waitCodes.size(); ++wait) {
            ResetRun();
            chip.StayBusyFromStatusRead(long(wait));
            ASSERT_EQ(run(), waitCodes[wait]) << "wait " << wait;
            ASSERT_EQ(services.Texts(), std::vector<std::string>{kBusyBox}) << "wait " << wait;
            ASSERT_EQ(StatusReads(), int(wait) + 10) << "wait " << wait;
            ASSERT_EQ(sleeper.Count(2), int(wait) + 9) << "wait " << wait;
            ASSERT_EQ(sleeper.Count(10), 0) << "wait " << wait;
            ASSERT_EQ(backend.OpenHandles(), 0) << "wait " << wait;
            codesSeen.insert(waitCodes[wait]);
        }
        waitCount = waitCodes.size();
        codes = codesSeen;
    }

    std::size_t waitCount = 0;
    std::set<int> codes;
};

TEST_F(BusySweep, EveryWaitOfAReadTimesOut)
{
    RomImageBytes buffer;
    SweepWaits([&] { return link.ReadEeprom(kPid, kVid, buffer, 256); }, AssignReadCodes);
    EXPECT_EQ(waitCount, 1u + 128u);
    EXPECT_EQ(codes, (std::set<int>{3, 12}));
}

TEST_F(BusySweep, EveryWaitOfAWriteTimesOut)
{
    RomImageBytes image;
    SweepWaits([&] { image = PatternImage(); return link.WriteEeprom(kPid, kVid, std::span(image).first(256)); }, AssignWriteCodes);
    EXPECT_EQ(waitCount, 1u + 2u + 128u);
    EXPECT_EQ(codes, (std::set<int>{3, 9, 11}));
}

}  // namespace
