#include <gtest/gtest.h>

#include "common/settings_file.h"

using namespace pelmora;

namespace {

TEST(IniFile, SectionAndKeyNamesIgnoreCaseAndTheFirstKeyWins)
{
    const IniFile file = IniFile::Parse(
        "; comment\r\n[setting]\r\n  readdevicepid = 1234 \r\nReadDevicePID=9999\n[Other]\nI2CTypeIndex=2\n");
    EXPECT_EQ(file.GetString("SETTING", "ReadDevicePID", "x"), "1234");
    EXPECT_EQ(file.GetString("Setting", "I2CTypeIndex", "none"), "none");  // other section
    EXPECT_EQ(file.GetInt("OTHER", "i2ctypeindex", 7), 2);
    EXPECT_EQ(file.GetInt("SETTING", "Missing", 7), 7);
}

struct IntCase {
    const char* text;
    int value;
};

class IniIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IniIntTest, ReadsLeadingDecimalDigits)
{
    const IniFile file = IniFile::Parse(std::string("[S]\nK=") + GetParam().text + "\n");
    EXPECT_EQ(file.GetInt("S", "K", 99), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniIntTest,
                         ::testing::Values(IntCase{"3", 3}, IntCase{"9", 9}, IntCase{"12abc", 12}, IntCase{"abc", 0},
                                           IntCase{"", 0}, IntCase{"-1", 0}, IntCase{"\"2\"", 2},
                                           IntCase{"99999999999", 0x7FFFFFFF}));

struct PathCase {
    const char* executable;
    const char* settings;
};

class SettingsPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathTest, ReplacesTheExtensionOfTheFileName)
{
    EXPECT_EQ(SettingsPathFor(GetParam().executable), GetParam().settings);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPathTest,
                         ::testing::Values(PathCase{"/opt/tools/tool.exe", "/opt/tools/tool.ini"},
                                           PathCase{"/usr/bin/pelmora", "/usr/bin/pelmora.ini"},
                                           PathCase{"/home/a.b/pelmora", "/home/a.b/pelmora.ini"},
                                           PathCase{"/x/pelmora.bin.exe", "/x/pelmora.bin.ini"}));

class ReadSettingsTest : public ::testing::Test {
protected:
    Settings Read(const std::string& text)
    {
        const std::string path = ::testing::TempDir() + "pelmora_settings_test.ini";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        Settings s = ReadSettingsFile(path);
        std::remove(path.c_str());
        return s;
    }
};

TEST_F(ReadSettingsTest, MissingFileGivesTheDefaults)
{
    const Settings s = ReadSettingsFile("/nonexistent/folder/pelmora.ini");
    EXPECT_EQ(s.I2CTypeIndex, 1);
    EXPECT_EQ(s.ReadDevicePID, 0x161B);
    EXPECT_EQ(s.ReadDeviceVID, 0x0C76);
    EXPECT_EQ(s.WriteDevicePID, 0x161B);
    EXPECT_EQ(s.WriteDeviceVID, 0x0C76);
}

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
    const Settings s = Read("ReadDevicePID=1111\n[OTHER]\nReadDeviceVID=2222\n");
    EXPECT_EQ(s.ReadDevicePID, 0x161B);
    EXPECT_EQ(s.ReadDeviceVID, 0x0C76);
}

}  // namespace
