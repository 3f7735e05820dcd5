// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "files/intel_hex.h"
#include "support/disk_full.h"

using namespace pelmora;
namespace fs = std::filesystem;

namespace {

// The tests fill a buffer with one known value first, so a byte that the parser left alone can be
// told from one it wrote. 0x5A marks untouched bytes in the parse tests, and no record in the good
// texts writes that value.
RomImageBytes Filled(std::uint8_t value)
{
    RomImageBytes bytes;
    bytes.fill(value);
    return bytes;
}

// --- good texts ------------------------------------------------------------------

struct GoodCase {
    const char* name;
    const char* text;
    // The EEPROM size handed to the parser, which bounds the addresses. The buffer itself keeps
    // its full kImageBytes whatever this is.
    unsigned size;
    unsigned at;                  // first byte the text writes
    std::vector<std::uint8_t> bytes;  // what it writes there
    // One past the highest address written, so a byte at 0x105 gives 0x106. A text with nothing
    // but the end record gives 0.
    std::size_t end;
};
// gtest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GoodIntelHex : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodIntelHex, WritesOnlyTheBytesItsRecordsCover)
{
    const GoodCase& c = GetParam();
    RomImageBytes buffer = Filled(0x5A);
    const IntelHexRead read = ParseIntelHex(c.text, buffer, c.size);
    // The streamed text is evaluated only when the assertion fails, so the fault is dereferenced
    // only when there is one.
    ASSERT_FALSE(read.fault) << read.fault->line << ":" << read.fault->column << ": " << read.fault->what;
    EXPECT_EQ(read.end, c.end);
    // The loop runs over the whole buffer and not just the first c.size bytes, so a stray write
    // beyond the EEPROM's size fails as well.
    for (unsigned i = 0; i < kImageBytes; ++i) {
        const bool covered = i >= c.at && i < c.at + c.bytes.size();
        EXPECT_EQ(buffer[i], covered ? c.bytes[i - c.at] : 0x5A) << "byte " << i;
    }
}

// The last two digits of a record bring the sum of its bytes to 0 modulo 256: in OneRecordLf
// 03+00+00+00+01+02+7A is 80, and 80 more makes 100. A case with a wrong checksum would fail for
// that instead of for what its name says. The lambda turns the case names into test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Records, GoodIntelHex,
    ::testing::Values(
        GoodCase{"OneRecordLf", ":0300000001027A80\n:00000001FF\n", 256, 0, {0x01, 0x02, 0x7A}, 3},
        GoodCase{"CrLfAndLowerCase", ":03001000aabbccbc\r\n:00000001ff\r\n", 256, 0x10, {0xAA, 0xBB, 0xCC}, 0x13},
        GoodCase{"BlankLinesAndNoFinalBreak", "\n:0100FF0042BE\n\n:00000001FF", 256, 0xFF, {0x42}, 0x100},
        // 02 segment 0x0010 → base 0x100; 04 linear 0 → base 0
        GoodCase{"SegmentBase", ":020000020010EC\n:0100050011E9\n:00000001FF\n", 512, 0x105, {0x11}, 0x106},
        GoodCase{"LinearBaseZero", ":020000040000FA\n:0107FF0022D7\n:00000001FF\n", 2048, 0x7FF, {0x22}, 0x800},
        GoodCase{"StartAddressSkipped", ":0400000500000000F7\n:0100000033CC\n:00000001FF\n", 256, 0, {0x33}, 1},
        GoodCase{"BlankLinesAfterTheEnd", ":0100000044BB\n:00000001FF\n\r\n  \n\n", 256, 0, {0x44}, 1},
        GoodCase{"OverlapWithTheSameBytes", ":02000000446654\n:02000100667720\n:00000001FF\n", 256, 0,
                 {0x44, 0x66, 0x77}, 3},
        GoodCase{"OnlyTheEnd", ":00000001FF\n", 256, 0, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- bad texts: where and why ----------------------------------------------------------

struct BadCase {
    const char* name;
    const char* text;
    unsigned size;
    // Both count from 1, and the colon is column 1. A missing end record is reported on the line
    // after the last line break.
    std::size_t line, column;
    // A part of the message is enough; the test searches for it, so the wording around it may
    // change.
    const char* says;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadIntelHex : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadIntelHex, NamesTheFirstFaultAndLeavesTheBufferAlone)
{
    const BadCase& c = GetParam();
    RomImageBytes buffer = Filled(0x5A);
    const IntelHexRead read = ParseIntelHex(c.text, buffer, c.size);
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->line, c.line);
    EXPECT_EQ(read.fault->column, c.column);
    EXPECT_NE(read.fault->what.find(c.says), std::string::npos) << read.fault->what;
    EXPECT_EQ(buffer, Filled(0x5A)) << "a good record before the fault must not reach the buffer";
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadIntelHex,
    ::testing::Values(
        BadCase{"BadChecksum", ":0100000044BB\n:0100010055AB\n:00000001FF\n", 256, 2, 12, "checksum AB is wrong"},
        BadCase{"NoColon", ":0100000044BB\n0100010055AA\n", 256, 2, 1, "starts with ':'"},
        BadCase{"StrayCharacter", ":01000000G4BB\n", 256, 1, 10, "'G' is no hex digit"},
        BadCase{"OddDigits", ":0100000044BB0\n", 256, 1, 14, "has no partner"},
        BadCase{"CountDisagrees", ":0200000044BA\n", 256, 1, 2, "says 2 data bytes but holds 1"},
        BadCase{"TooShort", ":000000\n", 256, 1, 8, "too short"},
        BadCase{"PastTheEeprom", ":0200FF0041427C\n:00000001FF\n", 256, 1, 4, "00FF..0100 is past the 256-byte"},
        BadCase{"LinearBasePastTheEeprom", ":020000040001F9\n:0100000044BB\n:00000001FF\n", 2048, 2, 4,
                "past the 2048-byte"},
        BadCase{"UnknownType", ":0100000744B4\n", 256, 1, 8, "record type 07"},
        BadCase{"EndWithData", ":0100000144BA\n", 256, 1, 2, "holds no data"},
        BadCase{"MissingEnd", ":0100000044BB\n", 256, 2, 1, "end-of-file record"},
        BadCase{"DataAfterTheEnd", ":0100000044BB\n:00000001FF\n\n:010001008876\n", 256, 4, 1,
                "the end-of-file record on line 2 is not the last record"},
        BadCase{"TextAfterTheEnd", ":0100000044BB\n:00000001FF\ngarbage\n", 256, 3, 1, "not the last record"},
        BadCase{"TwoEnds", ":00000001FF\n:00000001FF\n", 256, 2, 1, "on line 1 is not the last"},
        // The second record's second byte disagrees: the column is its digits'.
        BadCase{"OverlapWithOtherBytes", ":02000000446654\n:0100010055A9\n:00000001FF\n", 256, 2, 10,
                "address 0001 is 55 here but 66 on line 1"},
        BadCase{"OverlapAtARecordsSecondByte", ":02000000446654\n:02000000449921\n:00000001FF\n", 256, 2, 12,
                "address 0001 is 99 here but 66 on line 1"},
        BadCase{"OverlapInsideARecord", ":02000000446654\n:02000100667720\n:010001008876\n:00000001FF\n", 256, 3,
                10, "address 0001 is 88 here but 66 on line 2"},
        BadCase{"OverlapThroughASegmentBase", ":0100100044AB\n:020000020001FB\n:0100000055AA\n:00000001FF\n", 256,
                3, 10, "address 0010 is 55 here but 44 on line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- writing ---------------------------------------------------------------------------

TEST(IntelHexFormat, RecordsOfSixteenBytesWithChecksumsThenTheEnd)
{
    std::vector<std::uint8_t> data(20);
    // The start value is typed as a byte, so the count wraps: the first 16 bytes are F0 to FF and
    // the last four 00 to 03.
    std::iota(data.begin(), data.end(), std::uint8_t{0xF0});
    const std::string text = FormatIntelHex(data.data(), 20);
    // The second record starts at address 0010 with 4 bytes: 04+10+00+00+01+02+03 is 1A, so its
    // checksum is E6.
    EXPECT_EQ(text,
              ":10000000F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF78\n"
              ":0400100000010203E6\n"
              ":00000001FF\n");
}

TEST(IntelHexFormat, EveryEepromSizeReadsBackAsWritten)
{
    for (const unsigned size : {256u, 512u, 1024u, 2048u}) {
        RomImageBytes image;
        // The factor 7 is odd, so 256 neighbouring bytes all differ, and a byte lost or moved by
        // one place shows up in the comparison.
        for (unsigned i = 0; i < kImageBytes; ++i)
            image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        RomImageBytes back = Filled(0x00);
        const IntelHexRead read = ParseIntelHex(FormatIntelHex(image.data(), size), back, size);
        ASSERT_FALSE(read.fault) << size;
        EXPECT_EQ(read.end, size);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + size, back.begin())) << size;
        // The buffer started as zeros, so this proves that reading a smaller size leaves the rest
        // of the image alone.
        EXPECT_TRUE(std::all_of(back.begin() + size, back.end(), [](auto b) { return b == 0; })) << size;
    }
}

class IntelHexFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart, and the test's name
        // keeps the tests of one program apart.
        dir = fs::temp_directory_path() / ("pelmora_ihex_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was cut short may have left a folder of this name
        // behind.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Slurp(const fs::path& path)
    {
        // Binary mode keeps the line breaks as they are on disk. A file that can't be opened reads
        // as an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};

TEST_F(IntelHexFileTest, AFileWrittenReadsBack)
{
    RomImageBytes image = Filled(0x00);
    // The first and the last byte of a 512-byte image, so a file cut short at either end would not
    // match.
    image[0] = 0x12;
    image[511] = 0x34;
    const auto path = (dir / "board.ihx").string();
    ASSERT_EQ(WriteIntelHexFile(path, image.data(), 512), WriteResult::Ok);
    EXPECT_EQ(Slurp(path), FormatIntelHex(image.data(), 512));
    RomImageBytes back = Filled(0xFF);
    const IntelHexRead read = ReadIntelHexFile(path, back, 512);
    ASSERT_FALSE(read.fault);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, back.begin()));

    const IntelHexRead missing = ReadIntelHexFile((dir / "none.ihx").string(), back, 512);
    ASSERT_TRUE(missing.fault);
    EXPECT_EQ(missing.fault->line, 0u);
}

TEST_F(IntelHexFileTest, AWriteThatRunsOutOfSpaceKeepsTheOldFile)
{
    // The disk fills up part way through the write.
    const fs::path path = dir / "old.ihx";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the write under test starts.
    std::ofstream(path) << "previous";
    const RomImageBytes image = Filled(0xAB);
    // The lambda limits the full disk to the write; the checks below run after that object is
    // gone. The text for 256 bytes is 716 characters: 16 records of 44 with their line breaks, and
    // 12 for the end.
    const WriteResult result = [&] {
        const test::DiskFullAfter full(100);
        return WriteIntelHexFile(path.string(), image.data(), 256);
    }();
    EXPECT_EQ(result, WriteResult::Failed);
    EXPECT_EQ(Slurp(path), "previous");
    // The old file must be the only entry, so a failed write may not leave a partial or temporary
    // file next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
