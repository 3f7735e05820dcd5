// SPDX-License-Identifier: MIT
// The one image module: which format a name says, what a read gives (the
// bytes, or the cause in words with the line and column of a text fault and
// the caller's buffer untouched), and that each format written reads back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/image_io.h"
#include "support/recording_services.h"

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

// A uniform image serves as a sentinel. With 0x5A in every byte beforehand, one comparison after a
// read shows whether any byte was written, since neither fill value 0xFF nor the test data 0xC7
// and 0x61 equals it.
RomImageBytes Filled(std::uint8_t value)
{
    RomImageBytes image;
    image.fill(value);
    return image;
}

// Byte i holds (i * 7 + 3) mod 256, so the image starts 03 0A 11 18. As 7 is odd, any 256 bytes in
// a row are all different, and a byte lost or moved by a short distance on the way through a file
// shows up in the comparison.
RomImageBytes Counting()
{
    RomImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

TEST(ImageFormatOfName, ExtensionsInAnyCaseAndNothingForOtherNames)
{
    using F = ImageFileFormat;
    struct Case {
        const char* path;
        std::optional<F> format;
    };
    // Only the last part of the path counts: the dot in "dir.x/b.hex" is ignored, and "a.ihx/b"
    // has no extension at all. A name that is nothing but a dot and letters, like ".ihx", has none
    // either, and "a.bin.txt" goes by its final ".txt".
    for (const Case c : {Case{"a.bin", F::Bin}, Case{"A.BIN", F::Bin}, Case{"dir.x/b.hex", F::Hex},
                         Case{"c.ihx", F::IntelHex}, Case{"c.IHEX", F::IntelHex}, Case{"d.toml", F::Toml},
                         Case{"e.Json", F::Json}, Case{"-", std::nullopt}, Case{"image", std::nullopt},
                         Case{".ihx", std::nullopt}, Case{"a.ihx/b", std::nullopt}, Case{"a.bin.txt", std::nullopt}})
        EXPECT_EQ(FileFormatOfName(c.path), c.format) << c.path;
    EXPECT_TRUE(IsConfigFormat(F::Toml) && IsConfigFormat(F::Json));
    EXPECT_FALSE(IsConfigFormat(F::Bin) || IsConfigFormat(F::Hex) || IsConfigFormat(F::IntelHex));
}

class ImageReadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's directory.
        // Removing the directory first clears what an earlier process with the same id may have
        // left.
        dir = fs::temp_directory_path() / ("pelmora_image_io_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps "\r\n" and bytes such as 0x80 exactly as given. The stream is a temporary,
    // so it is flushed and closed at the end of its statement, before the caller gets the path to
    // read.
    std::string Make(const std::string& name, const std::string& content) const
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    RecordingServices services;
};

// A failed read names its cause, points into the text where the text is at
// fault, and leaves the buffer as the caller had it.
TEST_F(ImageReadTest, AFailedReadSaysWhyAndWhereAndLeavesTheBuffer)
{
    using F = ImageFileFormat;
    struct Case {
        const char* name;
        const char* content;  // nullptr: nothing is made at the name
        F format;
        // Both count from 1; 0 in both means that the cause lies in the file or its name and not
        // at a place in the text.
        std::size_t line, column;
        const char* why;
    };
    fs::create_directories(dir / "folder.bin");
    for (const Case c : {
             // In "odd.hex" the second line begins with a blank, which puts the lone 6 at column
             // 2. In "intel.hex" the second record sums to 01+00+01+00+55 = 57, so its checksum
             // would be A9; the colon and ten digits before it put AB at column 12.
             Case{"letter.hex", "C7\n6x\n", F::Hex, 2, 2, "'x' is no hex digit"},
             Case{"odd.hex", "C7 60\r\n 6\r\n", F::Hex, 2, 2, "the digit '6' has no partner"},
             Case{"byte.hex", "C7\n\x80", F::Hex, 2, 1, "byte 0x80 is no hex digit"},
             Case{"plain.ihx", "C7\n", F::IntelHex, 1, 1, "a record starts with ':'"},
             Case{"intel.hex", ":0100000044BB\n:0100010055AB\n", F::IntelHex, 2, 12, "checksum AB is wrong"},
             Case{"missing.bin", nullptr, F::Bin, 0, 0, "No such file or directory"},
             Case{"folder.bin", nullptr, F::Bin, 0, 0, "is a directory"},
             Case{"settings.toml", "eeprom = \"24C04\"\n", F::Toml, 0, 0, "it is a config"},
             Case{"image.txt", "C7", F::Bin, 0, 0, "its name says no image format"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content ? Make(c.name, c.content) : (dir / c.name).string();
        RomImageBytes buffer = Filled(0x5A);
        const ImageRead read = ReadImageFile(path, buffer, 512, services);
        EXPECT_EQ(read.code, 1);
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(read.line, c.line);
        EXPECT_EQ(read.column, c.column);
        EXPECT_NE(read.why.find(c.why), std::string::npos) << read.why;
        // The first record of "intel.hex" is valid and names byte 0, yet that byte must still be
        // 0x5A. A read may therefore hand over bytes only once the whole text has been accepted.
        EXPECT_EQ(buffer, Filled(0x5A));
        if (c.line != 0)
            EXPECT_EQ(ImageReadText(read).rfind("line " + std::to_string(c.line) + ", column " +
                                                    std::to_string(c.column) + ": ",
                                                0),
                      0u)
                << ImageReadText(read);
    }
    EXPECT_TRUE(services.boxes.empty()) << "a refused file warns of no length";
}

TEST_F(ImageReadTest, DevicesAreRefusedBeforeTheyAreRead)
{
#ifdef _WIN32
    const char* const devices[] = {"NUL", "nul"};
#else
    const char* const devices[] = {"/dev/zero", "/dev/null"};
#endif
    for (const char* device : devices) {
        RomImageBytes buffer = Filled(0x5A);
        // These names have no extension, so the format is passed in; otherwise the read could fail
        // over the name and the device check would go untested. /dev/zero has no end, which is why
        // the refusal has to come before reading.
        const ImageRead read = ReadImageFile(device, buffer, 512, services, ImageFileFormat::Bin);
        EXPECT_EQ(read.code, 1) << device;
        EXPECT_NE(read.why.find("character device"), std::string::npos) << read.why;
        EXPECT_EQ(buffer, Filled(0x5A));
    }
}

// A .bin or .hex image is the whole EEPROM: what it does not hold is 0xFF.
// Intel HEX records patch: every byte they do not name keeps its value.
TEST_F(ImageReadTest, WholeImagesFillAndIntelHexPatches)
{
    using F = ImageFileFormat;
    struct Case {
        const char* name;
        std::string content;
        F format;
        std::uint8_t untouched;  // what bytes 2.. hold afterwards
    };
    // "two-intel.hex" is named like plain hex but holds records, and is expected to be read as
    // Intel HEX: the content decides between the two. The record's checksum follows from
    // 02+00+00+00+C7+61 = 12A, whose low byte 2A needs D6 to reach 0.
    for (const Case& c : {Case{"two.bin", std::string("\xC7\x61", 2), F::Bin, 0xFF},
                          Case{"two.hex", "c7\r\n61\r\n", F::Hex, 0xFF},
                          Case{"two.ihx", ":02000000C761D6\n:00000001FF\n", F::IntelHex, 0x5A},
                          Case{"two-intel.hex", ":02000000C761D6\n:00000001FF\n", F::IntelHex, 0x5A}}) {
        SCOPED_TRACE(c.name);
        RomImageBytes buffer = Filled(0x5A);
        const ImageRead read = ReadImageFile(Make(c.name, c.content), buffer, 512, services);
        ASSERT_TRUE(read.ok()) << read.why;
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(buffer[0], 0xC7);
        EXPECT_EQ(buffer[1], 0x61);
        EXPECT_TRUE(std::all_of(buffer.begin() + 2, buffer.begin() + 512, [&](auto b) { return b == c.untouched; }));
    }
}

// Each format is written through the one writer and reads back the same.
TEST_F(ImageReadTest, EachFormatWrittenReadsBack)
{
    const RomImageBytes image = Counting();
    for (const auto format : {ImageFileFormat::Bin, ImageFileFormat::Hex, ImageFileFormat::IntelHex}) {
        SCOPED_TRACE(FileFormatName(format));
        const std::string path = (dir / (std::string("out.") + FileFormatName(format))).string();
        ASSERT_TRUE(WriteImageFile(path, format, image.data(), 1024).ok());
        EXPECT_EQ(Slurp(path), ImageFileContent(format, image.data(), 1024));
        RomImageBytes back = Filled(0x00);
        // Only the first 1024 bytes were written, so only those are compared. The buffer starts as
        // zeros, which differ from the pattern nearly everywhere, so a read that did nothing would
        // not pass.
        ASSERT_TRUE(ReadImageFile(path, back, 1024, services, format).ok());
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 1024, back.begin()));
    }
    EXPECT_EQ(ImageFileContent(ImageFileFormat::Bin, image.data(), 4), std::string("\x03\x0A\x11\x18", 4));
    EXPECT_EQ(ImageFileContent(ImageFileFormat::Hex, image.data(), 2), "03\r\n0A\r\n");
}

TEST_F(ImageReadTest, AConfigIsNoImageToWrite)
{
    const RomImageBytes image = Counting();
    const std::string path = Make("kept.toml", "eeprom = \"24C04\"\n");
    // The target exists beforehand so that a refusal after opening would be noticed: a file
    // truncated on the way would no longer hold its text.
    const FileWrite written = WriteImageFile(path, ImageFileFormat::Toml, image.data(), 512);
    EXPECT_EQ(written.result, WriteResult::NotAFile);
    EXPECT_EQ(Slurp(path), "eeprom = \"24C04\"\n");
}

}  // namespace
