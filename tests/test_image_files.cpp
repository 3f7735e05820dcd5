#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/image_files.h"
#include "image/defaults.h"
#include "support/recording_services.h"

using namespace pelmora;
using test::RecordingServices;
namespace fs = std::filesystem;

namespace {

class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("pelmora_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        buffer.fill(0x5A);
    }
    void TearDown() override
    {
        ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir);
    }

    std::string Write(const std::string& name, const std::string& content)
    {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool AllFF(unsigned from, unsigned to = kImageBytes) const
    {
        return std::all_of(buffer.begin() + from, buffer.begin() + to, [](auto b) { return b == 0xFF; });
    }

    fs::path dir;
    RomImageBytes buffer;
    RecordingServices services;
};

TEST_F(ImageFilesTest, BinLongerThanTheEepromLoadsItsStart)
{
    std::string content(300, '\0');
    for (int i = 0; i < 300; ++i)
        content[i] = static_cast<char>(i);
    ASSERT_EQ(ReadBinFile(Write("a.bin", content), buffer, 256, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is greater than 256 bytes, read only the first 256 bytes!"});
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i));
    EXPECT_TRUE(AllFF(256));
}

TEST_F(ImageFilesTest, EmptyBinLeavesTheBufferErased)
{
    ASSERT_EQ(ReadBinFile(Write("e.bin", ""), buffer, 512, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is only 0 bytes, the remaining 512 bytes used to add 0xff"});
    EXPECT_TRUE(AllFF(0));
}

TEST_F(ImageFilesTest, BinOfExactSizeShowsNoBox)
{
    ASSERT_EQ(ReadBinFile(Write("x.bin", std::string(1024, '\x11')), buffer, 1024, services), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(buffer[1023], 0x11);
    EXPECT_TRUE(AllFF(1024));
}

TEST_F(ImageFilesTest, UnreadableFilesLeaveTheBufferUntouched)
{
    const auto before = buffer;
    EXPECT_EQ(ReadBinFile((dir / "missing.bin").string(), buffer, 256, services), 1);
    EXPECT_EQ(ReadHexFile((dir / "missing.hex").string(), buffer, 256, services), 1);
    EXPECT_EQ(ReadBinFile(dir.string(), buffer, 256, services), 1);  // a folder
    EXPECT_EQ(buffer, before);
    EXPECT_TRUE(services.boxes.empty());
}

struct HexCase {
    const char* name;
    std::string text;
    unsigned size;
    int result;
    std::vector<std::uint8_t> bytes;  // expected at the start of the buffer
    std::vector<std::string> boxes;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class HexReaderTest : public ImageFilesTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexReaderTest, ReadsDigitPairs)
{
    const auto& c = GetParam();
    EXPECT_EQ(ReadHexFile(Write("t.hex", c.text), buffer, c.size, services), c.result);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + c.bytes.size()), c.bytes);
    EXPECT_TRUE(AllFF(static_cast<unsigned>(c.bytes.size())));
    EXPECT_EQ(services.Texts(), c.boxes);
}

const std::string kShort253 = "File length is only 3 bytes, the remaining 253 bytes used to add 0xff";

INSTANTIATE_TEST_SUITE_P(
    Cases, HexReaderTest,
    ::testing::Values(
        HexCase{"spaced", "c7 61\r\nfc", 256, 0, {0xC7, 0x61, 0xFC}, {kShort253}},
        HexCase{"split_pair", "C 7", 256, 0, {0xC7},
                {"File length is only 1 bytes, the remaining 255 bytes used to add 0xff"}},
        HexCase{"tabs_and_case", "\tAb\t\n0a", 256, 0, {0xAB, 0x0A},
                {"File length is only 2 bytes, the remaining 254 bytes used to add 0xff"}},
        HexCase{"prefix_fails", "0xC7", 256, 1, {}, {}},
        HexCase{"letter_after_bytes_fails", "C7 61 g", 256, 1, {0xC7, 0x61}, {}},
        HexCase{"odd_digits_fail", "C7A", 256, 1, {0xC7}, {}},
        HexCase{"empty", "", 256, 0, {},
                {"File length is only 0 bytes, the remaining 256 bytes used to add 0xff"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageFilesTest, HexWithMoreLinesLoadsTheFirstBytesAndIgnoresTrailingGarbage)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "A5\r\n";
    ASSERT_EQ(ReadHexFile(Write("long.hex", text), buffer, 256, services), 0);
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is greater than 256 bytes, read only the first 256 bytes!"});
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 256, [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(AllFF(256));

    services.boxes.clear();
    ASSERT_EQ(ReadHexFile(Write("garbage.hex", std::string(512, '0') + "zz!"), buffer, 256, services), 0);
    EXPECT_TRUE(services.boxes.empty());  // no digit after the 256th byte: no warning, no check
}

TEST_F(ImageFilesTest, HexWriterRoundTripsTheDefaultImage)
{
    RomImageBytes image;
    image.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    const auto path = (dir / "out.hex").string();
    ASSERT_EQ(WriteHexFile(path, image.data(), 256), 0);
    const auto text = Slurp(path);
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.substr(0, 8), "C7\r\n61\r\n");
    ASSERT_EQ(ReadHexFile(path, buffer, 256, services), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256, buffer.begin()));
}

TEST_F(ImageFilesTest, BinWriterWritesExactlyTheEepromSizeAndReplaces)
{
    RomImageBytes image;
    for (unsigned i = 0; i < kImageBytes; ++i)
        image[i] = static_cast<std::uint8_t>(i ^ 0x3C);
    const auto path = Write("out.bin", std::string(4000, 'x'));
    ASSERT_EQ(WriteBinFile(path, image.data(), 512), 0);
    const auto content = Slurp(path);
    ASSERT_EQ(content.size(), 512u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, reinterpret_cast<const std::uint8_t*>(content.data())));
    // no temporary file stays behind
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ImageFilesTest, FailedWritesReportAndKeepTheOldFile)
{
    RomImageBytes image{};
    // A folder that cannot take a new file.
    const auto locked = dir / "locked";
    fs::create_directories(locked);
    const auto oldPath = (locked / "old.bin").string();
    std::ofstream(oldPath, std::ios::binary) << "previous";
    ::chmod(locked.c_str(), 0555);
    if (::access(locked.c_str(), W_OK) == 0) {
        // root ignores permission bits; a missing folder still cannot take a file
        EXPECT_EQ(WriteBinFile((dir / "no" / "such.bin").string(), image.data(), 256), kWriteCannotCreate);
        EXPECT_EQ(WriteHexFile((dir / "no" / "such.hex").string(), image.data(), 256), kWriteCannotCreate);
    } else {
        EXPECT_EQ(WriteBinFile(oldPath, image.data(), 256), kWriteCannotCreate);
        EXPECT_EQ(WriteHexFile(oldPath, image.data(), 256), kWriteCannotCreate);
        EXPECT_EQ(Slurp(oldPath), "previous");
    }
    ::chmod(locked.c_str(), 0755);
    // A target that is a folder cannot be replaced; nothing is left behind.
    const auto target = dir / "target.bin";
    fs::create_directories(target / "inside");
    EXPECT_EQ(WriteBinFile(target.string(), image.data(), 256), kWriteCannotReplace);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ImageFilesTest, AWriteThatRunsOutOfSpaceFailsAndKeepsTheOldFile)
{
    // A file size limit makes the write fail part way, as a full disk does.
    const auto path = Write("old.hex", "previous");
    RomImageBytes image{};
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = WriteHexFile(path, image.data(), 256);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, kWriteFailed);
    EXPECT_EQ(Slurp(path), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
