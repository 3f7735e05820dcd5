// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include "sim/virtual_chip/chip_options.h"

using namespace pelmora;

namespace {

// Feeds argument lists, size texts, temporary files and ID strings to the virtual chip's option
// code and compares what comes back. Arguments become a VirtualChipOptions, ChooseEepromSize turns
// that into a byte count, and LoadEepromFile fills a buffer of a given size. An eepromBytes of 0
// means that no size was given, so the choice falls to the file and then to 2048. Parse errors
// come back as an empty optional with a text in error, load errors as ok being false with a text
// in note.
TEST(VirtualChipOptions, DefaultsAreTheChipsIdsAndNoFile)
{
    std::string error;
    auto options = ParseVirtualChipOptions({}, &error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->vid, 0x0c76);
    EXPECT_EQ(options->pid, 0x161b);
    EXPECT_EQ(options->eepromBytes, 0u);
    EXPECT_TRUE(options->file.empty());
    EXPECT_FALSE(options->logRegisters);
    EXPECT_EQ(ChooseEepromSize(*options), 2048u);
}

TEST(VirtualChipOptions, ValuesAreTaken)
{
    std::string error;
    // "AB" shows that the 0x prefix is optional and that short values are filled with leading
    // zeros, giving 0x00ab. --log-registers takes no value, so the --size after it must still be
    // read as an option.
    auto options = ParseVirtualChipOptions(
        {"--vid", "0x1234", "--pid", "AB", "--log-registers", "--size", "24c04", "--file", "x.bin"}, &error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->vid, 0x1234);
    EXPECT_EQ(options->pid, 0x00ab);
    EXPECT_EQ(options->eepromBytes, 512u);
    EXPECT_EQ(options->file, "x.bin");
    EXPECT_TRUE(options->logRegisters);
}

TEST(VirtualChipOptions, BadArgumentsSayWhatIsWrong)
{
    // The two IDs are 16-bit hex: 12345 has one digit too many, g1 is no hex number and 0x has no
    // digits after its prefix. The message must name the option or quote the refused text.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--vid", "12345"}, "--vid"},
        {{"--pid", "g1"}, "--pid"},
        {{"--pid", "0x"}, "--pid"},
        {{"--vid"}, "needs a value"},
        {{"--size", "300"}, "'300'"},
        {{"--size", "24c32"}, "'24c32'"},
        {{"--speed", "1"}, "'--speed'"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseVirtualChipOptions(c.args, &error)) << c.args[0];
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(VirtualChipOptions, EepromSizes)
{
    // The number in a 24Cxx name counts kilobits, so 24c16 is 16 * 1024 / 8 = 2048 bytes. The C
    // may be in either case.
    struct Case {
        const char* text;
        std::optional<unsigned> size;
    } cases[] = {
        {"256", 256}, {"512", 512}, {"1024", 1024}, {"2048", 2048}, {"24C02", 256},
        {"24c04", 512}, {"24C08", 1024}, {"24c16", 2048}, {"128", std::nullopt},
        {"4096", std::nullopt}, {"", std::nullopt}, {"24C1", std::nullopt},
    };
    // Compares optionals, so a refused text must give no value at all; a size of 0 would fail.
    for (const auto& c : cases) EXPECT_EQ(ParseEepromSize(c.text), c.size) << c.text;
}

class EepromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder's name, which keeps the files of different tests
        // in one run apart.
        dir = std::filesystem::temp_directory_path() /
              ("pelmora_vchip_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Byte i is i * 7 + 1 modulo 256, so byte 37 is 260 - 256 = 4. The first 0xff comes at index
    // 146, so the 100 bytes of the short file can't be mistaken for padding. The stream closes on
    // return, before the caller reads the file.
    std::string Write(const std::string& name, std::size_t length)
    {
        std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < length; ++i) out.put(static_cast<char>(i * 7 + 1));
        return path;
    }

    std::filesystem::path dir;
};

TEST_F(EepromFile, SizeFollowsTheFileUnlessGiven)
{
    // A length counts only if it is a chip size: 300 and 0 fall back to 2048. A given option wins
    // over the file, as in the row 256, 2048.
    struct Case {
        std::size_t fileLength;
        unsigned option;
        unsigned chosen;
    } cases[] = {
        {256, 0, 256}, {1024, 0, 1024}, {300, 0, 2048}, {256, 2048, 2048}, {0, 0, 2048},
    };
    for (const auto& c : cases) {
        VirtualChipOptions options;
        // Opening the stream truncates f.bin, so each pass sees exactly its own row's length.
        options.file = Write("f.bin", c.fileLength);
        options.eepromBytes = c.option;
        EXPECT_EQ(ChooseEepromSize(options), c.chosen) << c.fileLength << " " << c.option;
    }
    VirtualChipOptions missing;
    missing.file = (dir / "none.bin").string();
    EXPECT_EQ(ChooseEepromSize(missing), 2048u);
    // A .hex text of 256 bytes is 1024 characters long: its length says nothing.
    VirtualChipOptions text;
    // Under a .bin name this length would choose 1024, as in the table above, so the name has to
    // decide here.
    text.file = Write("f.hex", 1024);
    EXPECT_EQ(ChooseEepromSize(text), 2048u);
}

TEST_F(EepromFile, ShortFileIsPaddedWithBlankBytes)
{
    auto loaded = LoadEepromFile(Write("short.bin", 100), 256);
    ASSERT_TRUE(loaded.ok);
    // Fatal on a mismatch, because the loops below index up to 255.
    ASSERT_EQ(loaded.bytes.size(), 256u);
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(loaded.bytes[i], static_cast<std::uint8_t>(i * 7 + 1));
    for (std::size_t i = 100; i < 256; ++i) ASSERT_EQ(loaded.bytes[i], 0xff) << i;
    // The note is not only for errors: here the load succeeds and the note tells the padding, 256
    // - 100 = 156 bytes.
    EXPECT_NE(loaded.note.find("156"), std::string::npos) << loaded.note;
}

TEST_F(EepromFile, MissingFileGivesABlankEeprom)
{
    // A path that doesn't exist yet is no error; it loads as an erased chip, all 0xff.
    auto loaded = LoadEepromFile((dir / "new.bin").string(), 512);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.bytes, std::vector<std::uint8_t>(512, 0xff));
}

// Saving on exit writes only the EEPROM's bytes: a longer file is refused
// instead of being cut short.
TEST_F(EepromFile, LongerFileIsRefused)
{
    std::string path = Write("long.bin", 1024);
    auto loaded = LoadEepromFile(path, 512);
    EXPECT_FALSE(loaded.ok);
    EXPECT_NE(loaded.note.find("--size"), std::string::npos) << loaded.note;
    EXPECT_EQ(std::filesystem::file_size(path), 1024u);
}

TEST_F(EepromFile, UnreadableFileIsAnError)
{
    // A folder exists, so it must not pass for a missing file, which would load as blank.
    auto loaded = LoadEepromFile(dir.string(), 256);  // a folder
    EXPECT_FALSE(loaded.ok);
    EXPECT_FALSE(loaded.note.empty());
}

// Run through sudo as root, the tool's node and saved file go to the user
// who ran sudo; anything less than two plain numbers leaves them alone.
TEST(SudoUser, TakenOnlyAsRootFromTwoPlainNumbers)
{
    // A null pointer stands for an ID that isn't set. The rows with a leading space and a minus
    // sign matter because the strtoul family accepts both, and the last row overflows any ID type.
    struct Case {
        const char* uid;
        const char* gid;
        bool root;
        std::optional<std::pair<uid_t, gid_t>> user;
    } cases[] = {
        {"1000", "1001", true, std::pair<uid_t, gid_t>{1000, 1001}},
        {"0", "0", true, std::pair<uid_t, gid_t>{0, 0}},
        {"1000", "1001", false, std::nullopt},
        {nullptr, "1001", true, std::nullopt},
        {"1000", nullptr, true, std::nullopt},
        {"", "1001", true, std::nullopt},
        {"10x0", "1001", true, std::nullopt},
        {"1000", " 1001", true, std::nullopt},
        {"-1", "1001", true, std::nullopt},
        {"4294967295", "1001", true, std::nullopt},  // -1: "no change" to chown
        {"1000", "99999999999999999999999", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, hence the "(none)" text for
        // both IDs.
        SCOPED_TRACE(std::string(c.uid ? c.uid : "(none)") + ":" + (c.gid ? c.gid : "(none)"));
        const auto user = ParseSudoUser(c.uid, c.gid, c.root);
        // Fatal on a mismatch, so below this line c.user holds a value whenever user does.
        ASSERT_EQ(user.has_value(), c.user.has_value());
        if (user) {
            EXPECT_EQ(user->uid, c.user->first);
            EXPECT_EQ(user->gid, c.user->second);
        }
    }
}

}  // namespace
