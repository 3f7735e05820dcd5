// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/settings_file.h"

using namespace pelmora;

namespace {

// The sample text mixes CRLF and LF line ends, blanks around key and value, and the same key twice
// in different case. Getting "1234" back means the blanks and carriage return were stripped and
// the later 9999 did not replace the earlier value.
TEST(IniFile, SectionAndKeyNamesIgnoreCaseAndTheFirstKeyWins)
{
    const IniFile file = IniFile::Parse(
        "; comment\r\n[setting]\r\n  readdevicepid = 1234 \r\nReadDevicePID=9999\n[Other]\nI2CTypeIndex=2\n");
    EXPECT_EQ(file.GetString("SETTING", "ReadDevicePID", "x"), "1234");
    EXPECT_EQ(file.GetString("Setting", "I2CTypeIndex", "none"), "none");  // other section
    EXPECT_EQ(file.GetInt("OTHER", "i2ctypeindex", 7), 2);
    EXPECT_EQ(file.GetInt("SETTING", "Missing", 7), 7);
}

// One text after "K=" and the number GetInt must make of it. No row expects 99, the fallback the
// test passes, so a 0 means the key was found and read as zero, not that it was missing.
struct IntCase {
    const char* text;
    int value;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failing case would be printed as raw bytes.
void PrintTo(const IntCase& c, std::ostream* os) { *os << "K=" << c.text << " -> " << c.value; }

class IniIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniIntTest, ReadsLeadingDecimalDigits)
{
    // An empty text still leaves the line "K=", so that case tests a key that is present with no
    // value.
    const IniFile file = IniFile::Parse(std::string("[S]\nK=") + GetParam().text + "\n");
    EXPECT_EQ(file.GetInt("S", "K", 99), GetParam().value);
}

// Reading stops at the first character that is not a digit: "12abc" gives 12, while "abc" and "-1"
// have no leading digit and give 0. Quotes around a value are dropped first, and a number too
// large for an int is held at 0x7FFFFFFF instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, IniIntTest,
                         ::testing::Values(IntCase{"3", 3}, IntCase{"9", 9}, IntCase{"12abc", 12}, IntCase{"abc", 0},
                                           IntCase{"", 0}, IntCase{"-1", 0}, IntCase{"\"2\"", 2},
                                           IntCase{"99999999999", 0x7FFFFFFF}));

struct PathCase {
    const char* executable;
    const char* settings;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.executable; }

class SettingsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathTest, ReplacesTheExtensionOfTheFileName)
{
    EXPECT_EQ(SettingsPathFor(GetParam().executable), GetParam().settings);
}

// Only a dot in the last path component starts an extension. The dot in /home/a.b is left alone
// and .ini is appended, and pelmora.bin.exe loses just its final .exe.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsPathTest,
                         ::testing::Values(PathCase{"/opt/tools/tool.exe", "/opt/tools/tool.ini"},
                                           PathCase{"/usr/bin/pelmora", "/usr/bin/pelmora.ini"},
                                           PathCase{"/home/a.b/pelmora", "/home/a.b/pelmora.ini"},
                                           PathCase{"/x/pelmora.bin.exe", "/x/pelmora.bin.ini"}));

class ReadSettingsTest : public ::testing::Test {
protected:
    // Sends the text through a real file, so these tests cover opening and reading as well as
    // parsing.
    Settings Read(const std::string& text)
    {
        // One file per process: ctest runs the cases of this suite side by side.
        const std::string path = ::testing::TempDir() + "pelmora_settings_test_" + std::to_string(::getpid()) + ".ini";
        // Binary mode keeps the line ends exactly as the test wrote them on every platform.
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        // Closing flushes the buffered text; read before this, the file could still look empty.
        std::fclose(f);
        Settings s = ReadSettingsFile(path);
        std::remove(path.c_str());
        return s;
    }
};

TEST_F(ReadSettingsTest, MissingFileGivesTheDefaults)
{
    // The folder does not exist either, so the open must fail. This reader has no error to return
    // and answers with the defaults alone.
    const Settings s = ReadSettingsFile("/nonexistent/folder/pelmora.ini");
    EXPECT_EQ(s.I2CTypeIndex, 1);
    EXPECT_EQ(s.ReadDevicePID, 0x161B);
    EXPECT_EQ(s.ReadDeviceVID, 0x0C76);
    EXPECT_EQ(s.WriteDevicePID, 0x161B);
    EXPECT_EQ(s.WriteDeviceVID, 0x0C76);
}

// Values are hexadecimal with or without 0x. Five digits are not refused: 12345 is 0x12345, whose
// low sixteen bits are 0x2345.
TEST_F(ReadSettingsTest, HexKeysKeepTheLowSixteenBits)
{
    const Settings s = Read(
        "[SETTING]\nReadDevicePID=0x1234\nReadDeviceVID=12345\nWriteDevicePID=zz12\nWriteDeviceVID=ABCD\n"
        "I2CTypeIndex=3\n");
    EXPECT_EQ(s.ReadDevicePID, 0x1234);
    EXPECT_EQ(s.ReadDeviceVID, 0x2345);
    EXPECT_EQ(s.WriteDevicePID, 0x0012);  // non-digits count as 0
    EXPECT_EQ(s.WriteDeviceVID, 0xABCD);
    EXPECT_EQ(s.I2CTypeIndex, 3);
}

TEST_F(ReadSettingsTest, KeysOutsideTheSectionAreNotRead)
{
    // The first key stands before any section header and the second in a foreign section, so both
    // IDs must keep their defaults.
    const Settings s = Read("ReadDevicePID=1111\n[OTHER]\nReadDeviceVID=2222\n");
    EXPECT_EQ(s.ReadDevicePID, 0x161B);
    EXPECT_EQ(s.ReadDeviceVID, 0x0C76);
}

// The command line's reading: every value checked, the first bad one named
// with its file and key; a missing key keeps its default.
TEST(StrictSettings, ChecksEveryValueAndNamesTheFirstBadOne)
{
    struct Case {
        const char* text;
        const char* error;  // "" when all is well
        // Filled by position: I2CTypeIndex, then PID and VID of the read device, then PID and VID
        // of the write device. It is compared only when no error is expected.
        Settings expected;
    };
    // Several rows would pass the lenient reader: 12345 is refused here instead of being cut to
    // 0x2345, and 01 is refused although its value is 1. A bare 0x has no digits and fails too.
    const Case cases[] = {
        {"", "", {}},
        {"[SETTING]\nReadDevicePID=0X1620\nI2CTypeIndex=3\nwritedevicevid=a\n", "", {3, 0x1620, 0x0C76, 0x161B, 0x000A}},
        {"[setting]\nI2CTypeIndex=0\n", "", {0, 0x161B, 0x0C76, 0x161B, 0x0C76}},
        // Keys outside the section are not read, so not checked either.
        {"ReadDeviceVID=zzzz\n[SETTING]\n", "", {}},
        {"[SETTING]\nReadDeviceVID=zzzz\n", "f.ini: [SETTING] ReadDeviceVID=zzzz is not 1 to 4 hex digits", {}},
        {"[SETTING]\nWriteDevicePID=12345\n", "f.ini: [SETTING] WriteDevicePID=12345 is not", {}},
        {"[SETTING]\nI2CTypeIndex=4\nReadDevicePID=x\n", "f.ini: [SETTING] I2CTypeIndex=4 is not 0, 1, 2 or 3", {}},
        {"[SETTING]\nI2CTypeIndex=01\n", "I2CTypeIndex=01", {}},
        {"[SETTING]\nReadDevicePID= 0x\n", "ReadDevicePID=0x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const StrictSettings read = ParseSettingsStrictly(c.text, "f.ini");
        if (c.error[0] == '\0') {
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.settings.I2CTypeIndex, c.expected.I2CTypeIndex);
            EXPECT_EQ(read.settings.ReadDevicePID, c.expected.ReadDevicePID);
            EXPECT_EQ(read.settings.ReadDeviceVID, c.expected.ReadDeviceVID);
            EXPECT_EQ(read.settings.WriteDevicePID, c.expected.WriteDevicePID);
            EXPECT_EQ(read.settings.WriteDeviceVID, c.expected.WriteDeviceVID);
        } else {
            // The expected text may be any part of the message, so a row can name just the key and
            // value.
            EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        }
    }
}

// What is no settings file is read at most once and never grows the memory:
// the window takes the defaults, the command line says why.
TEST(StrictSettings, WhatCannotBeASettingsFileIsRefusedWithItsReason)
{
    const std::filesystem::path folder = ::testing::TempDir() + "pelmora-settings-kinds-" + std::to_string(::getpid());
    // Leftovers of an earlier run with the same process ID must go first, since mkfifo fails when
    // the name already exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "dir");
    const std::string huge = (folder / "huge.ini").string();
    // A valid line first, so that a reader that ignored the cap would take it.
    std::ofstream(huge, std::ios::binary) << "[SETTING]\nI2CTypeIndex=3\n";
    // One byte above the limit: 2^20 is 1048576, so the file has 1048577. The stream above was a
    // temporary, already flushed and closed when the size is changed.
    std::filesystem::resize_file(huge, (std::size_t{1} << 20) + 1);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"/nonexistent/folder/pelmora.ini", std::strerror(ENOENT)},
        {(folder / "dir").string(), "is a directory"},
        {huge, "is larger than 1048576 bytes"},
    };
#ifdef _WIN32
    // Windows has no FIFO in its folders; its devices have names of their own.
    cases.push_back({"NUL", "is a character device, not a file"});
#else
    const std::string fifo = (folder / "fifo").string();
    // An ordinary blocking open for reading would wait here for a writer that never comes, so the
    // reader has to notice the FIFO without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This device never reaches an end, so reading until end of file would not return.
    cases.push_back({"/dev/zero", "is a character device, not a file"});
    cases.push_back({fifo, "is a FIFO that nothing was written into"});
#endif
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        const std::string error = ReadSettingsFileStrictly(path).error;
        // rfind with position 0 matches only at the start, so the message must begin with this
        // text but may go on after it.
        EXPECT_EQ(error.rfind(path + ": cannot be read: " + why, 0), 0u) << error;
        // The lenient reader gets the same paths and must return too. The default index is 1, so
        // taking the 3 from the huge file would show.
        EXPECT_EQ(ReadSettingsFile(path).I2CTypeIndex, Settings{}.I2CTypeIndex);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
