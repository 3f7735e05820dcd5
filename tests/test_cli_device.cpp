// SPDX-License-Identifier: MIT
// read, write and verify against simulated chips.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "config/config_toml.h"
#include "files/image_files.h"
#include "image/image_fields.h"
#include "support/simulated_device.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Drives the command line against a simulated chip and checks exit codes, stdout, stderr, files
// and EEPROM bytes. The constructor attaches one chip with a known pattern, and a test passes
// arguments to Run, then compares the chip with images, snapshots or the files in the backup
// folder. The chip, the backend and the temporary folder are shared by the rows of a table inside
// one test, so loops reset whatever an earlier row could have left behind. Snapshots of the EEPROM
// must be taken before the command that may change it.
class CliDevice : public CliTest {
protected:
    CliDevice()
    {
        // Attach takes the product ID first and the vendor ID second, while the command line and
        // the messages write them the other way round, so this chip is 0c76:161b there.
        backend.Attach(chip, 0x161B, 0x0C76);
        // The pattern wraps at 256: byte 0 is 1, byte 1 is 14, byte 20 is 261 and so stored as 5.
        // As 13 is odd, each run of 256 bytes holds 256 different values, which makes a shifted or
        // swapped byte within it show up in a comparison.
        for (unsigned i = 0; i < chip.Eeprom().size(); ++i)
            chip.Eeprom()[i] = static_cast<std::uint8_t>(i * 13 + 1);
        for (unsigned i = 0; i < 6; ++i)  // the old contents' serial number: 0a0b0c0d0e0f
            chip.Eeprom()[28 + i] = static_cast<std::uint8_t>(0x0a + i);
    }
    std::string Eeprom(unsigned size)
    {
        // Copies the first bytes out, so the result stays as it was when the chip is written
        // later, and can be compared directly with what ReadFile returns. The size must not exceed
        // the chip's 2048 bytes, for the end iterator is computed without a check.
        return std::string(chip.Eeprom().begin(), chip.Eeprom().begin() + size);
    }
    static std::string Bytes(const RomImageBytes& image, unsigned size)
    {
        // Gives an image the same form as Eeprom does, cut to the size of the EEPROM type under
        // test. Two results can only be equal if both were taken with the same size.
        return std::string(image.begin(), image.begin() + size);
    }
    std::vector<std::string> Backups() const
    {
        // A missing folder, or a plain file in its place, gives an empty list instead of an
        // exception. Tests use that to show that no backup was made, whether or not the folder
        // exists.
        std::vector<std::string> names;
        if (std::filesystem::is_directory(folder / "backups"))
            for (const auto& e : std::filesystem::directory_iterator(folder / "backups"))
                names.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted to make comparisons with
        // a fixed list and the use of the first entry repeatable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // 2048 bytes is the size of a 24C16, the largest type used here. One chip can thus stand for
    // the smaller types too, and the bytes past a smaller type's size remain available to show
    // whether a command went too far.
    SimulatedChip chip{2048};
};

// --- read ----------------------------------------------------------------------------

TEST_F(CliDevice, ReadPutsTheEepromIntoTheNamedFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string ini;
        unsigned size;
        const char* file;  // "" for stdout
        const char* format;
    };
    // Without --type the size comes from the settings: no entry gives a 24C04 of 512 bytes, and
    // I2CTypeIndex=2 gives 1024. The format follows the file's extension unless --format names it.
    // The last row sets only the write product ID, which a read must not use, or it would look for
    // a chip that is not attached.
    const Case cases[] = {
        {"settings' type (none: 24C04), .bin", {"read", "-o", Path("a.bin")}, "", 512, "a.bin", "bin"},
        {"--type", {"read", "--type", "24c16", "-o", Path("a.bin")}, "", 2048, "a.bin", "bin"},
        {"settings' type", {"read", "-o", Path("a.bin")}, "[SETTING]\nI2CTypeIndex=2\n", 1024, "a.bin", "bin"},
        {".hex", {"read", "--type", "24C02", "-o", Path("a.hex")}, "", 256, "a.hex", "hex"},
        {".toml", {"read", "--type", "24C08", "-o", Path("a.toml")}, "", 1024, "a.toml", "toml"},
        {"--format hex to stdout", {"read", "--format", "hex", "-o", "-"}, "", 512, "", "hex"},
        {"stdout", {"read", "-o", "-"}, "", 512, "", "bin"},
        {"by path", {"read", "--path", "/dev/hidraw0", "-o", Path("a.bin")}, "", 512, "a.bin", "bin"},
        {"settings' read IDs", {"read", "-o", Path("a.bin")}, "[SETTING]\nWriteDevicePID=9999\n", 512, "a.bin", "bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, so the settings of one row do not carry over into the next.
        WriteFile("pelmora.ini", c.ini);
        // Most rows write the same name. Without this, a read that wrote nothing could pass on the
        // file that the row before it left.
        std::filesystem::remove(Path("a.bin"));
        const CliResult r = Run(c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string got = *c.file ? ReadFile(c.file) : r.out;
        const std::string format = c.format;
        if (format == "bin")
            EXPECT_EQ(got, Eeprom(c.size));
        else if (format == "hex")
            EXPECT_EQ(got, FormatHexImage(chip.Eeprom().data(), c.size));
        else {
            // The config is not compared as text but encoded back into an image, so the test holds
            // whatever the layout of the text is. The assertion on the image must come before it
            // is dereferenced, and it shows the encoder's own error if there is none.
            const auto config = config::EncodeConfig(got, "a.toml", std::nullopt);
            ASSERT_TRUE(config.image) << config.error;
            EXPECT_EQ(Bytes(*config.image, c.size), Eeprom(c.size));
        }
        // The summary is expected only when the image goes to a file. With -o - stdout is the
        // image itself, and the exact comparison above would fail if a summary were mixed into it.
        if (*c.file) {
            EXPECT_NE(r.out.find("read " + std::to_string(c.size) + " bytes"), std::string::npos) << r.out;
        }
    }
}

TEST_F(CliDevice, ReadFailuresSayWhyAndLeaveNoFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::vector<const char*> err;
    };
    // A chip that is missing or cannot be opened gives exit code 1, and a command line that cannot
    // be carried out as given gives 2. JSON with -o - belongs to the second kind, because both
    // would go to stdout.
    const Case cases[] = {
        {"no chip with the IDs", {"read", "--device", "0c76:1620", "-o", Path("a.bin")}, 1,
         {"pelmora-cli: no chip with IDs 0c76:1620 is attached"}},
        {"no such node", {"read", "--path", "/dev/hidraw7", "-o", Path("a.bin")}, 1,
         {"pelmora-cli: cannot open the chip at /dev/hidraw7: No such file or directory"}},
        {"bad IDs", {"read", "--device", "0c76:1g20", "-o", Path("a.bin")}, 2, {"not VID:PID"}},
        {"both chips", {"read", "--device", "0c76:161b", "--path", "/dev/hidraw0", "-o", Path("a.bin")}, 2,
         {"excludes"}},
        {"bad type", {"read", "--type", "24C32", "-o", Path("a.bin")}, 2, {"--type: \"24C32\""}},
        {"no output", {"read"}, 2, {"--output is required"}},
        {"json and stdout", {"read", "--json", "-o", "-"}, 2, {"needs -o FILE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code);
        for (const char* text : c.err)
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        // Checked in each row, including those without an output file, so a command that creates
        // its output before it has the chip's data is caught.
        EXPECT_FALSE(Exists("a.bin"));
    }
}

TEST_F(CliDevice, AChipThatFailsInMidReadLeavesNoFile)
{
    // The failure begins after the chip has already answered part of the 512-byte read. The file
    // must therefore not be created, or must be gone again, when only some of the bytes have
    // arrived.
    chip.FailFromReport(500);
    const CliResult r = Run({"read", "-o", Path("a.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Loading data from EEPROM fail!("), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("a.bin"));
}

TEST_F(CliDevice, ProgressShowsOnlyOnATerminal)
{
    Run({"read", "-o", Path("a.bin")});
    // The file exists from the run before, so this also shows that reading over an earlier output
    // adds nothing to stderr.
    const CliResult quiet = Run({"read", "-o", Path("a.bin")});
    EXPECT_EQ(quiet.err, "");
    terminal = true;
    const CliResult shown = Run({"read", "-o", Path("a.bin")});
    EXPECT_NE(shown.err.find("\rLoad data from EEPROM......50%"), std::string::npos);
    // Progress redraws one line with a carriage return, so the last character must be a newline,
    // or whatever the terminal prints next would land on that line.
    EXPECT_EQ(shown.err.back(), '\n');
    // Progress belongs to stderr alone. On stdout it would get into output that another program
    // reads.
    EXPECT_EQ(shown.out.find('%'), std::string::npos);
}

TEST_F(CliDevice, ReadJson)
{
    const CliResult r = Run({"read", "--json", "-o", Path("a.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    // The device is given as a VID:PID string in lower case, the form that --device takes in these
    // tests, while the byte count is a JSON number. With no settings and no --type the chip is
    // read as a 24C04.
    EXPECT_EQ(json["device"], "0c76:161b");
    EXPECT_EQ(json["eeprom"], "24C04");
    EXPECT_EQ(json["bytes"], 512);
}

// --- write ---------------------------------------------------------------------------

TEST_F(CliDevice, WriteBurnsTheFileAfterABackupOfTheOldContents)
{
    const std::string old = Eeprom(512);
    RomImageBytes image = SampleImage();
    // A backup's name carries the serial number found on the chip. After the first write the chip
    // holds this image, so bytes 28 to 33 must match the old contents for the second backup to
    // want the same name as the first.
    std::copy_n(chip.Eeprom().begin() + 28, 6, image.begin() + 28);  // the same serial number
    WriteImage("new.bin", image, 512);
    const CliResult r = Run({"write", Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Eeprom(512), Bytes(image, 512));
    EXPECT_NE(r.out.find("Write data to EEPROM success!"), std::string::npos) << r.out;
    ASSERT_EQ(Backups(), std::vector<std::string>{"pelmora-20240601T120000Z-0a0b0c0d0e0f.bin"});
    EXPECT_EQ(ReadFile("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f.bin"), old);
    EXPECT_NE(r.err.find("saved in " + Path("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f.bin")),
              std::string::npos)
        << r.err;

    // The same second and serial again: a new name, the first backup kept.
    chip.Eeprom()[40] ^= 0xFF;
    // Flipping byte 40 makes the contents differ from the image just written, so the two backups
    // can be told apart. It lies outside the serial number in bytes 28 to 33, and the name the
    // backup wants is therefore unchanged.
    const std::string second = Eeprom(512);
    ASSERT_EQ(Run({"write", Path("new.bin")}).code, 0);
    EXPECT_EQ(Backups().size(), 2u);
    EXPECT_EQ(ReadFile("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f-2.bin"), second);
    EXPECT_EQ(ReadFile("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f.bin"), old);
}

TEST_F(CliDevice, WriteTakesEveryKindOfInput)
{
    RomImageBytes image = SampleImage();
    image[100] = 0x42;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinText;
        unsigned size;
    };
    WriteFile("new.hex", FormatHexImage(image.data(), 1024));
    // The type index 3 stands for the 2048 bytes of a 24C16, each step doubling the size: 2 is
    // 1024. A config carries its type with it, so the row that uses this file expects 2048 bytes
    // without a --type.
    WriteFile("new.toml", config::ConfigText(DescribeImage(image, 3)));
    WriteImage("new16.bin", image, 2048);
    // Where neither --type nor a config names the type, the length of the image decides it: 1024
    // bytes from new.hex, 256 and 512 from stdin. Input from stdin has no extension, so hex text
    // there needs --format, while raw bytes do not.
    const Case cases[] = {
        {".hex, type by length", {"write", "--no-backup", Path("new.hex")}, "", 1024},
        {"config, its type", {"write", "--no-backup", Path("new.toml")}, "", 2048},
        {"stdin", {"write", "--no-backup", "-"}, Bytes(image, 256), 256},
        {"stdin hex", {"write", "--no-backup", "--format", "hex", "-"}, FormatHexImage(image.data(), 512), 512},
        {"--type", {"write", "--no-backup", "--type", "24C02", Path("new16.bin")}, "", 256},
        {"--path", {"write", "--no-backup", "--path", "/dev/hidraw0", Path("new.hex")}, "", 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the chip keeps a row from passing on bytes that an earlier row wrote, and gives
        // the check past the type's size a known value to look for.
        std::fill(chip.Eeprom().begin(), chip.Eeprom().end(), 0x00);
        const CliResult r = Run(c.args, c.stdinText);
        ASSERT_EQ(r.code, 0) << r.err;
        RomImageBytes expected = image;
        // This check is tied to the row by its name, so the string here and the one in the table
        // must change together. The row gives 2048 bytes for a 24C02, and the command must say
        // that it uses only 256 of them.
        if (std::string(c.name) == "--type") {
            EXPECT_NE(r.err.find("only the first 256 (a 24C02) are used, the rest is ignored"), std::string::npos)
                << r.err;
        }
        EXPECT_EQ(Eeprom(c.size), Bytes(expected, c.size));
        // The row that fills all 2048 bytes has nothing beyond it, and indexing the chip at 2048
        // would run past the end of its buffer.
        if (c.size < chip.Eeprom().size()) {
            EXPECT_EQ(chip.Eeprom()[c.size], 0x00);  // nothing past the type's size
        }
    }
    EXPECT_TRUE(Backups().empty());
}

TEST_F(CliDevice, AnImageWithoutTheChipsMarkIsRefusedUnlessToldToConvert)
{
    // The first two bytes are the mark: c7 61 is what the chip takes, and this image starts with
    // c6 51 instead. The remaining bytes stay those of the sample, so the mark is the only thing
    // the command can object to.
    RomImageBytes image = SampleImage();
    image[0] = 0xC6;
    image[1] = 0x51;
    WriteImage("new.bin", image, 512);
    const std::string old = Eeprom(512);
    // The refusal must come before the backup as well as before the write: the chip is unchanged
    // and no backup exists. The message has to show the two bytes found and name the option that
    // converts them.
    const CliResult refused = Run({"write", Path("new.bin")});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("c6 51"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--convert-format"), std::string::npos) << refused.err;
    EXPECT_EQ(Eeprom(512), old);
    EXPECT_TRUE(Backups().empty());

    const CliResult converted = Run({"write", "--convert-format", Path("new.bin")});
    ASSERT_EQ(converted.code, 0) << converted.err;
    // Conversion may touch the mark and nothing else, so the expected contents are the refused
    // image with these two bytes replaced. The command must also report the change it made to the
    // user's data.
    image[0] = 0xC7;
    image[1] = 0x61;
    EXPECT_EQ(Eeprom(512), Bytes(image, 512));
    EXPECT_NE(converted.err.find("c6 51 -> c7 61"), std::string::npos) << converted.err;
}

TEST_F(CliDevice, AFailedWriteKeepsTheBackupAndNamesIt)
{
    const std::string old = Eeprom(512);
    WriteImage("new.bin", SampleImage(), 512);
    // A dry read counts the backup's reports; the chip then fails soon after the write began.
    ASSERT_EQ(Run({"read", "-o", Path("dry.bin")}).code, 0);
    const long reportsOfARead = chip.ReportCount();
    chip.FailFromReport(reportsOfARead + 300);
    const CliResult r = Run({"write", Path("new.bin")});
    EXPECT_EQ(r.code, 1);
    // An assertion that ends the test, because the next line takes the first entry of the list,
    // which must not be empty.
    ASSERT_EQ(Backups().size(), 1u);
    const std::string backup = "backups/" + Backups()[0];
    EXPECT_EQ(ReadFile(backup), old);
    EXPECT_NE(r.err.find("Write data to EEPROM fail!("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("what the EEPROM held before is in " + Path(backup)), std::string::npos) << r.err;
}

TEST_F(CliDevice, WriteFailuresAndTheirExitCodes)
{
    WriteImage("new.bin", SampleImage(), 512);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        int code;
        const char* err;
        // True where the write went ahead before it failed: one backup must remain and stderr must
        // say where it is. False where the command stopped earlier: there must be no backup and
        // the first 512 bytes of the chip must be as before.
        bool backupKept;
    };
    const Case cases[] = {
        {"no chip: no backup, nothing written", [] {}, {"write", "--device", "0c76:1620", Path("new.bin")}, 1,
         "could not be read for its backup, so nothing was written", false},
        {"the read-back differs", [&] { chip.CorruptOnRead(17, 0x01); }, {"write", Path("new.bin")}, 1,
         "Data compare fail!", true},
        {"backup folder cannot be made", [&] { WriteFile("backups", "a file in the way"); },
         {"write", Path("new.bin")}, 1, "backups is not a directory", false},
        {"--backup and --no-backup", [] {}, {"write", "--backup", Path("b.bin"), "--no-backup", Path("new.bin")}, 2,
         "excludes", false},
        {"no such file", [] {}, {"write", Path("missing.bin")}, 1, "cannot read", false},
        {"bad .hex", [&] { WriteFile("bad.hex", "C7 6G"); }, {"write", Path("bad.hex")}, 1, "is not a .hex image",
         false},
        {"bad config", [&] { WriteFile("bad.toml", "eeprom = \"24C04\"\n[header]\nUsbPid = true\n"); },
         {"write", Path("bad.toml")}, 1, "bad.toml:3: header.UsbPid: expected a number", false},
        {"a config's bytes past a smaller --type",
         [&] { WriteFile("big.toml", "eeprom = \"24C04\"\n[raw]\n0x0100 = 1\n"); },
         {"write", "--type", "24C02", Path("big.toml")}, 1, "big.toml:3: raw.0x0100: offset 0x0100 is past the end",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One row puts a plain file where the backup folder should be, and another leaves a folder
        // with a backup in it. remove_all takes away either kind and does not mind if nothing is
        // there.
        std::filesystem::remove_all(folder / "backups");
        // Ends the corruption that the read-back row arranged, with a mask of 0 that alters no
        // bits. Left in place, it would still be active in the rows that follow.
        chip.CorruptOnRead(17, 0);
        // Taken in each row and not once before the loop, because the read-back row does write the
        // chip, and later rows start from what it left there.
        const std::string before = Eeprom(512);
        c.arrange();
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.backupKept) {
            EXPECT_EQ(Backups().size(), 1u);
            EXPECT_NE(r.err.find("what the EEPROM held before is in"), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(Backups().empty());
            EXPECT_EQ(Eeprom(512), before);
        }
        std::filesystem::remove_all(Path("backups"));
    }
}

TEST_F(CliDevice, WriteBacksUpWhereToldInTheFormatTold)
{
    const std::string old = Eeprom(512);
    WriteImage("new.bin", SampleImage(), 512);
    // The extension of the --backup path chooses the backup's format, independently of the .bin
    // image being written. A path given this way takes the place of the default folder, which must
    // stay empty.
    const CliResult r = Run({"write", "--json", "--backup", Path("old.hex"), Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile("old.hex"), FormatHexImage(reinterpret_cast<const std::uint8_t*>(old.data()), 512));
    EXPECT_TRUE(Backups().empty());
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["backup"], Path("old.hex"));
    EXPECT_EQ(json["verified"], true);
    EXPECT_EQ(json["bytes"], 512);
}

TEST_F(CliDevice, WriteUsesTheSettingsWriteIds)
{
    // Two chips with different product IDs are attached at once, so writing the wrong one is
    // possible and would be seen.
    SimulatedChip second(512);
    backend.Attach(second, 0x1620, 0x0C76);
    WriteFile("pelmora.ini", "[SETTING]\nWriteDevicePID=1620\n");
    WriteImage("new.bin", SampleImage(), 512);
    // No IDs are given on the command line, so the settings choose the chip. WriteDevicePID=1620
    // is read as hexadecimal and selects 0x1620, the second chip. The last check of the test shows
    // that the first one did not receive the image.
    ASSERT_EQ(Run({"write", "--no-backup", Path("new.bin")}).code, 0);
    EXPECT_TRUE(std::equal(second.Eeprom().begin(), second.Eeprom().begin() + 512, SampleImage().begin()));
    EXPECT_NE(Eeprom(512), Bytes(SampleImage(), 512));
}

// --- verify -------------------------------------------------------------------------

TEST_F(CliDevice, VerifyListsTheFieldsThatDiffer)
{
    RomImageBytes image = SampleImage();
    std::copy_n(image.begin(), 512, chip.Eeprom().begin());
    WriteImage("same.bin", image, 512);
    // The field lies in bytes 26 and 27, low byte first. Replacing 0x1b by 0x20 in byte 26 and
    // leaving 0x16 in byte 27 turns 0x161b into 0x1620, so the two files differ in just one field.
    image[26] = 0x20;  // UsbPid 0x1620
    WriteImage("other.bin", image, 512);

    const CliResult same = Run({"verify", Path("same.bin")});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_NE(same.out.find("matches"), std::string::npos);

    const CliResult differs = Run({"verify", Path("other.bin")});
    EXPECT_EQ(differs.code, 1);
    // Compared as a whole, so a second line for the same byte, or a heading, would fail the test.
    // One differing field gives one line, with the chip's value before the file's.
    EXPECT_EQ(differs.out, "header.UsbPid: EEPROM 0x161b, file 0x1620\n");

    const CliResult json = Run({"verify", "--json", Path("other.bin")});
    EXPECT_EQ(json.code, 1);
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["same"], false);
    EXPECT_EQ(parsed["differences"][0]["field"], "header.UsbPid");
    // The JSON holds the values as numbers, not as the hexadecimal text that the plain list
    // prints.
    EXPECT_EQ(parsed["differences"][0]["eeprom"], 0x161B);
    EXPECT_EQ(parsed["differences"][0]["file"], 0x1620);

    const CliResult noChip = Run({"verify", "--device", "0c76:1620", Path("same.bin")});
    EXPECT_EQ(noChip.code, 2);  // nothing to compare with: trouble, not a difference
    EXPECT_NE(noChip.err.find("no chip with IDs 0c76:1620"), std::string::npos) << noChip.err;
}

// As cmp(1): 0 the same, 1 different, 2 trouble: whatever kept verify from
// comparing is never reported as a difference.
TEST_F(CliDevice, VerifyExitsAsCmpDoes)
{
    RomImageBytes image = SampleImage();
    std::copy_n(image.begin(), 512, chip.Eeprom().begin());
    WriteImage("same.bin", image, 512);
    image[26] = 0x20;
    WriteImage("other.bin", image, 512);
    // These files keep verify from comparing at all: 300 bytes match no EEPROM size, 0x123456
    // needs three bytes where UsbPid has two, and 6X is not a hexadecimal byte. Each must end in
    // 2, not in the 1 that means a difference.
    WriteImage("odd.bin", image, 300);
    WriteFile("bad.toml", "eeprom = \"24C04\"\n[header]\nUsbPid = 0x123456\n");
    WriteFile("bad.hex", "C7\n6X\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        bool printsOut = false;  // a list, a match line or JSON on stdout
    };
    const Case cases[] = {
        {"the same", {"verify", Path("same.bin")}, 0, true},
        {"different", {"verify", Path("other.bin")}, 1, true},
        {"different, as JSON", {"verify", "--json", Path("other.bin")}, 1, true},
        // -q as cmp -s: the exit status alone; asked-for JSON still comes.
        {"the same, quiet", {"-q", "verify", Path("same.bin")}, 0},
        {"different, quiet", {"verify", "-q", Path("other.bin")}, 1},
        {"different, quiet, as JSON", {"verify", "-q", "--json", Path("other.bin")}, 1, true},
        {"missing file, quiet", {"verify", "-q", Path("none.bin")}, 2},
        {"missing file", {"verify", Path("none.bin")}, 2},
        {"a bad config", {"verify", Path("bad.toml")}, 2},
        {"a garbled .hex", {"verify", Path("bad.hex")}, 2},
        {"no EEPROM's size", {"verify", Path("odd.bin")}, 2},
        {"no chip", {"verify", "--device", "0c76:1620", Path("same.bin")}, 2},
        {"a bad type", {"verify", "--type", "24C99", Path("same.bin")}, 2},
        {"a misspelled option", {"verify", "--tpye", "24C04", Path("same.bin")}, 2},
        {"no file", {"verify"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // An exact condition in both directions: exit code 2 comes with a message even under -q,
        // and codes 0 and 1 leave stderr empty, so a script may take any text there as trouble.
        EXPECT_EQ(r.err.empty(), c.code != 2) << r.err;  // trouble is always said
        // Stdout is checked only when a comparison took place. The table makes no demand on it for
        // the rows that end in 2.
        if (c.code != 2) {
            EXPECT_EQ(r.out.empty(), !c.printsOut) << r.out;
        }
    }
}

// --- why a chip could not be opened ----------------------------------------------------

// Every command that opens a chip names the IDs or the node it tried; only a
// refused access gets the advice (on Linux to install the udev rule), for
// that is the only failure it mends. diff and verify call it trouble (2).
TEST_F(CliDevice, OpenFailuresNameWhatWasTriedAndAdviseUdevOnlyWhenAccessIsRefused)
{
    WriteImage("same.bin", SampleImage(), 2048);
    struct Situation {
        const char* name;
        int refuseWith;  // errno of every open of the chip, 0: it opens
        std::vector<std::string> chip;
        const char* says;
        bool udev;
    };
    const Situation situations[] = {
        {"no chip with the IDs", 0, {"--device", "0c76:1620"}, "no chip with IDs 0c76:1620 is attached", false},
        {"no such node", 0, {"--path", "/dev/hidraw9"},
         "cannot open the chip at /dev/hidraw9: No such file or directory", false},
        {"access refused (IDs)", EACCES, {"--device", "0c76:161b"},
         "cannot open the chip with IDs 0c76:161b: /dev/hidraw0: Permission denied", true},
        {"not permitted (node)", EPERM, {"--path", "/dev/hidraw0"},
         "cannot open the chip at /dev/hidraw0: Operation not permitted", true},
        {"busy", EBUSY, {"--device", "0c76:161b"},
         "cannot open the chip with IDs 0c76:161b: /dev/hidraw0: Device or resource busy", false},
    };
    struct Command {
        std::vector<std::string> args;
        int code;
    };
    const Command commands[] = {
        {{"read", "-o", Path("a.bin")}, 1},
        {{"write", "--no-backup", Path("same.bin")}, 1},
        {{"write", Path("same.bin")}, 1},
        {{"verify", Path("same.bin")}, 2},
        {{"diff", Path("same.bin")}, 2},
    };
    for (const Situation& s : situations) {
        // Set for each situation, including those with 0, which lifts the refusal of the situation
        // before.
        backend.RefuseOpen(chip, s.refuseWith);
        for (const Command& c : commands) {
            std::vector<std::string> args = c.args;
            if (args[0] == "diff" && s.chip[0] == "--device")
                args.push_back("--device=" + s.chip[1]);  // diff's --device takes its IDs only attached
            else
                args.insert(args.end(), s.chip.begin(), s.chip.end());
            SCOPED_TRACE(std::string(s.name) + ": " + ::testing::PrintToString(args));
            const CliResult r = Run(args);
            EXPECT_EQ(r.code, c.code) << r.err;
            // The position must be 0: the reason is the first thing on stderr, with nothing
            // printed before it.
            EXPECT_EQ(r.err.find(std::string("pelmora-cli: ") + s.says), 0u) << r.err;
            // Compares two truth values, so the hint must be present where access was refused and
            // absent elsewhere. A busy chip is the case that separates the two, since it also
            // fails to open but would not be helped by the advice.
            EXPECT_EQ(r.err.find("; " + OpenFailureHint()) != std::string::npos, s.udev) << r.err;
            EXPECT_EQ(r.err.find("Can not open the device!"), std::string::npos) << "said twice: " << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_FALSE(Exists("a.bin"));
    // Counts over all commands and situations above, so a handle left open on any of these failure
    // paths shows here.
    EXPECT_EQ(backend.OpenHandles(), 0);
}

// A backend that refuses every open with the cause it is given.
class RefusingBackend : public HidBackend {
public:
    // Keeps only a reference, so the wrapped backend must outlive this object.
    explicit RefusingBackend(HidBackend& inner) : inner_(inner) {}
    // The IDs are ignored: whatever is asked for, the result is null. The reason goes out through
    // whyNot, which callers may leave null if they do not want it.
    std::unique_ptr<HidDevice> Open(std::uint16_t, std::uint16_t, std::string* whyNot) override
    {
        if (whyNot != nullptr)
            *whyNot = cause;
        return nullptr;
    }
    // Passed on unchanged, so the attached chip is still listed and only opening it fails. The
    // vendor ID comes first here but second in Open. Both have the same type, so the compiler
    // would not notice if they were swapped.
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return inner_.Enumerate(vid, pid);
    }
    // Public so that a test can change it between runs without building a new backend.
    std::string cause;

private:
    HidBackend& inner_;
};

// Whether access was refused is read from the system's code that ends the
// cause, not from its words: Windows says them in the user's language, and
// its code is the same in every one.
TEST_F(CliDevice, RefusedAccessIsKnownByTheSystemsCode)
{
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    struct Case {
        std::string cause;
        bool refused;
    };
    // The code counts only as a whole number at the end of the cause: 0x00000050 contains a 5 but
    // is another error, and 0x00000005 followed by more words does not count. The rows with that
    // code at the end expect a refusal on Windows only, since elsewhere the system's own errno
    // texts decide.
    const Case cases[] = {
        {std::string("/dev/hidraw0: ") + std::strerror(EACCES), true},
        {std::string("/dev/hidraw0: ") + std::strerror(EPERM), true},
        {"hid#vid_0c76: Access is denied (0x00000005)", windows},
        {"hid#vid_0c76: Zugriff verweigert (0x00000005)", windows},
        {"hid#vid_0c76: system error 0x00000005", windows},
        {"hid#vid_0c76: system error 0x00000050", false},
        {"hid#vid_0c76: The device is busy (0x000000aa)", false},
        {"hid#vid_0c76: (0x00000005) came first, then the busy device", false},
        {std::string("/dev/hidraw0: ") + std::strerror(EBUSY), false},
    };
    RefusingBackend refusing(backend);
    // The fixture sends commands through this pointer. The refusing backend is local to the test,
    // so the pointer is set back to the fixture's own one once the loop is done.
    backendInUse = &refusing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // The decision is tested twice, here on the bare text and below through a whole command,
        // which shows that the cause reaches stderr unaltered and that the hint follows the same
        // answer.
        EXPECT_EQ(AccessRefused(c.cause), c.refused);
        refusing.cause = c.cause;
        const CliResult r = Run({"read", "-o", Path("a.bin")});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("; " + OpenFailureHint()) != std::string::npos, c.refused) << r.err;
    }
    backendInUse = &backend;
    // The advice is the system's own: no udev rule where there is none.
    EXPECT_EQ(OpenFailureHint().find("udev rule") != std::string::npos, !windows) << OpenFailureHint();
}

}  // namespace

namespace {

// --- whole images for a chip -----------------------------------------------------------------

// write and verify take an image of an EEPROM's size, or one at least as
// long as --type says, and never pad or cut one silently.
TEST_F(CliDevice, AChipTakesOnlyWholeImages)
{
    RomImageBytes image = SampleImage();
    WriteImage("odd.bin", image, 300);
    WriteImage("big.bin", image, 1024);
    WriteFile("odd.hex", FormatHexImage(image.data(), 300));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* err;
        unsigned written;  // bytes of the image the chip then holds
    };
    // The 300-byte file covers three answers. Without --type it matches no EEPROM and is refused,
    // for a 24C04 it is 212 bytes short and refused, and for a 24C02 its first 256 bytes are
    // written with a notice that the rest is ignored.
    const Case cases[] = {
        {"write, no EEPROM's size", {"write", "--no-backup", Path("odd.bin")}, 2, "300 bytes, which is no EEPROM's size", 0},
        {"write .hex, no EEPROM's size", {"write", "--no-backup", Path("odd.hex")}, 2, "which is no EEPROM's size", 0},
        {"write, shorter than --type", {"write", "--no-backup", "--type", "24C04", Path("odd.bin")}, 2,
         "fewer than the 512 of a 24C04", 0},
        {"write, longer than --type", {"write", "--no-backup", "--type", "24C02", Path("odd.bin")}, 0,
         "only the first 256 (a 24C02) are used, the rest is ignored", 256},
        {"write, a smaller --type of a whole image", {"write", "--no-backup", "--type", "24C04", Path("big.bin")}, 0,
         "the rest is ignored", 512},
        {"verify, no EEPROM's size", {"verify", Path("odd.bin")}, 2, "which is no EEPROM's size", 0},
        {"verify, shorter than --type", {"verify", "--type", "24C04", Path("odd.bin")}, 2, "fewer than", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(chip.Eeprom().begin(), chip.Eeprom().end(), 0x00);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(Eeprom(c.written), Bytes(image, c.written));
        // For the refused rows, written is 0 and the comparison above is of two empty strings, so
        // this line does the work: an image that is written starts with c7, and byte 0 must still
        // be 0. For the others it looks at the first byte after the type's end.
        EXPECT_EQ(chip.Eeprom()[c.written], 0x00);  // nothing past it
    }
}

// --- backups ---------------------------------------------------------------------------------

// A name that is taken by anything, even a link to nowhere, is never
// replaced or written through: the backup takes the next name.
TEST_F(CliDevice, ABackupNeverReplacesWhatHoldsItsName)
{
    const std::string old = Eeprom(512);
    WriteImage("new.bin", SampleImage(), 512);
    std::filesystem::create_directory(folder / "backups");
    // The folder is made by the test and not by the command, so it must be given private
    // permissions, or the command would refuse it before it came to choosing a name.
    std::filesystem::permissions(folder / "backups", std::filesystem::perms::owner_all);
    // A link whose target does not exist looks free to a check that follows links, and opening it
    // for writing would create the target. The name must count as taken all the same, which the
    // missing elsewhere.bin and the suffix -2 confirm.
    std::filesystem::create_symlink(Path("elsewhere.bin"), Path("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f.bin"));
    const CliResult r = Run({"write", Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(Exists("elsewhere.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(Path("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f.bin")));
    EXPECT_EQ(ReadFile("backups/pelmora-20240601T120000Z-0a0b0c0d0e0f-2.bin"), old);
}

// A backup folder others could change is refused, and the chip is not written.
TEST_F(CliDevice, ABackupFolderOthersMayChangeIsRefused)
{
    const std::string old = Eeprom(512);
    WriteImage("new.bin", SampleImage(), 512);
    struct Case {
        const char* name;
        std::function<bool()> arrange;  // false: cannot be arranged here
        const char* err;
    };
    // The permissions are set in a separate step because those of a new directory depend on the
    // umask of whoever runs the tests. In the second case they are private, so the owner is the
    // only reason left for the refusal.
    const Case cases[] = {
        {"others may write",
         [&] {
             std::filesystem::create_directory(folder / "backups");
             std::filesystem::permissions(folder / "backups", std::filesystem::perms::all);
             return true;
         },
         "may be written by its group or by others"},
        {"another user owns it",
         [&] {
             std::filesystem::create_directory(folder / "backups");
             std::filesystem::permissions(folder / "backups", std::filesystem::perms::owner_all);
             return GiveToUser(Path("backups"), 4242);
         },
         "belongs to another user (uid 4242)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "backups");
        if (!c.arrange())
            continue;  // changing a folder's owner needs root
        const CliResult r = Run({"write", Path("new.bin")});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("pelmora-cli: the backup folder " + Path("backups") + " " + c.err), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        // The folder is judged before the chip is written. A write that went ahead and only then
        // found that it had nowhere to keep the old contents would have destroyed them.
        EXPECT_EQ(Eeprom(512), old);
        EXPECT_TRUE(Backups().empty());
    }
}

// A new backup folder is this user's alone.
TEST_F(CliDevice, TheBackupFolderIsMadePrivate)
{
    WriteImage("new.bin", SampleImage(), 512);
    const mode_t old = ::umask(0);  // a umask that would leave it open to all
    // The umask belongs to the whole process, so it is put back right after the command and before
    // any assertion. An assertion that ends the test in between would leave it at 0 for the tests
    // that follow.
    const CliResult r = Run({"write", Path("new.bin")});
    ::umask(old);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto perms = std::filesystem::status(folder / "backups").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
              std::filesystem::perms::none);
}

// Without HOME the backups go to the home the password database names,
// never into a shared folder.
TEST(CliBackupFolder, WithoutHomeItIsTheUsersHomeFromThePasswordDatabase)
{
    // The expected path is built from the same password database entry that the command must fall
    // back to, so the test depends neither on the user who runs it nor on the HOME of the
    // environment.
    const std::string home = UserDatabaseHome();
    ASSERT_FALSE(home.empty());
    const std::string expected = home + "/.local/state/pelmora/backups";
    EXPECT_EQ(cli::DefaultBackupFolder(nullptr, nullptr), expected);
    EXPECT_EQ(cli::DefaultBackupFolder(nullptr, ""), expected);
    // A state folder counts only if it is an absolute path. A relative one would make the place of
    // the backups depend on the current directory, so it is treated as if it were not set, just as
    // an empty home is. Here both are then lacking and the password database decides.
    EXPECT_EQ(cli::DefaultBackupFolder("relative", nullptr), expected);
    EXPECT_EQ(cli::DefaultBackupFolder(nullptr, "/home/u"), "/home/u/.local/state/pelmora/backups");
    // An absolute state folder comes before the home, and .local/state is then left out of the
    // path.
    EXPECT_EQ(cli::DefaultBackupFolder("/state", "/home/u"), "/state/pelmora/backups");
}

// --- writing only what changed -------------------------------------------------------------

class CliDifferential : public CliDevice {
protected:
    // The chip holds board.bin; new.bin is board.bin with `assignment` set.
    void PrepareOneFieldChange(const std::string& assignment)
    {
        // On return the chip and board agree in the first 512 bytes, changed holds the wanted
        // contents, reportsOfARead is known and the log is empty. Tests that loop call this again
        // for each row, which also undoes what the last row wrote to those bytes.
        board = SampleImage();
        std::copy(board.begin(), board.begin() + 512, chip.Eeprom().begin());
        WriteImage("board.bin", board, 512);
        // The assertions in here end only this helper, which is why it must return void. The image
        // is made with the set command, so the words expected to differ come from what the program
        // itself puts into a file.
        ASSERT_EQ(Run({"set", Path("board.bin"), assignment, "-o", Path("new.bin")}).code, 0);
        const std::string bytes = ReadFile("new.bin");
        ASSERT_EQ(bytes.size(), 512u);
        std::copy(bytes.begin(), bytes.end(), changed.begin());
        // A dry read counts the backup's reports.
        ASSERT_EQ(Run({"read", "-o", Path("dry.bin")}).code, 0);
        reportsOfARead = chip.ReportCount();
        // The log must hold only the command under test, since the tests count its reads and
        // writes. The dry read above would otherwise be counted too.
        chip.ClearLog();
    }
    std::vector<unsigned> WordsThatDiffer() const
    {
        // Word w is bytes 2w and 2w+1, and 256 words make up the 512 bytes of a 24C04. A new
        // UsbPid changes bytes 26 and 27, so the list is just word 13. The words come in ascending
        // order, and the comparisons with the written words rely on that order.
        std::vector<unsigned> words;
        for (unsigned w = 0; w < 256; ++w)
            if (board[2 * w] != changed[2 * w] || board[2 * w + 1] != changed[2 * w + 1])
                words.push_back(w);
        return words;
    }
    // With no backup the text is one that no message should contain, so a check fails with
    // readable output instead of indexing an empty list.
    std::string BackupPath() { return Backups().empty() ? "(none)" : Path("backups/" + Backups()[0]); }

    RomImageBytes board{}, changed{};
    long reportsOfARead = 0;
};

TEST_F(CliDifferential, AOneFieldChangeWritesExactlyTheWordsThatDiffer)
{
    struct Case {
        const char* assignment;
        std::vector<std::string> options;
        // 0 means as many words as were written, a number known only once the image has been made.
        // The check on the reads replaces it by the count of differing words.
        std::size_t verifyReads;  // words read after the backup
        const char* summary;
    };
    const Case cases[] = {
        {"header.UsbPid=0x1234", {}, 256, "wrote 1 of 256 words, verified all 512 bytes"},
        {"header.UsbPid=0x1234", {"--verify=changed"}, 1, "wrote 1 of 256 words, verified the 2 bytes written"},
        {"header.ProductString=Bench board", {}, 256, "verified all 512 bytes"},
        {"header.ProductString=Bench board", {"--verify", "changed"}, 0, "bytes written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.assignment) + " " + testing::PrintToString(c.options));
        PrepareOneFieldChange(c.assignment);
        const std::vector<unsigned> expected = WordsThatDiffer();
        ASSERT_FALSE(expected.empty());
        std::vector<std::string> args{"write", Path("new.bin")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Eeprom(512), Bytes(changed, 512));
        const EngineWork work = WorkIn(chip.Log());
        EXPECT_EQ(work.written, expected);
        // The first 256 reads are the backup, which has to cover the whole EEPROM for the
        // comparison. A full verify adds 256 more, 512 in total, while --verify=changed after a
        // new UsbPid adds just 1, giving 257.
        EXPECT_EQ(work.reads, 256 + (c.verifyReads == 0 ? expected.size() : c.verifyReads));
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // output begins with the text.
        EXPECT_EQ(r.out.rfind("Write data to EEPROM success! wrote " + std::to_string(expected.size()) + " of 256 words", 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        std::filesystem::remove_all(folder / "backups");
    }
}

TEST_F(CliDifferential, NothingThatDiffersIsWrittenAndStillVerified)
{
    PrepareOneFieldChange("header.UsbPid=0x1234");
    // The file is what the chip already holds. Nothing is written, yet the chip is read twice,
    // once for the backup and once for the verify, so success still rests on a read-back and not
    // on the comparison alone.
    const CliResult r = Run({"write", Path("board.bin"), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const EngineWork work = WorkIn(chip.Log());
    EXPECT_TRUE(work.written.empty());
    EXPECT_EQ(work.reads, 256u + 256u);
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["words_written"], 0);
    EXPECT_EQ(json["words_total"], 256);
    EXPECT_EQ(json["bytes_verified"], 512);
    EXPECT_EQ(json["verify"], "all");
    EXPECT_EQ(json["whole_write"], false);
    EXPECT_EQ(json["verified"], true);
    EXPECT_EQ(json["bytes"], 512);
}

// Another program changes a word that the file and the backup agree on:
// the whole read-back finds it and names the backup; the read-back of the
// written words alone cannot.
TEST_F(CliDifferential, TheVerifyCatchesAWordChangedBehindPelmorasBack)
{
    struct Case {
        std::vector<std::string> options;
        int code;
    };
    const Case cases[] = {{{}, 1}, {{"--verify=changed"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        PrepareOneFieldChange("header.UsbPid=0x1234");
        // The byte flips once the backup has been read. Byte 300 belongs to word 150, while the
        // write touches only word 13, so the write does not repair it. A read-back of all 256
        // words meets it, and one of word 13 alone does not.
        chip.AtReport(reportsOfARead, [&] { chip.Eeprom()[300] ^= 0x40; });
        std::vector<std::string> args{"write", Path("new.bin")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(WorkIn(chip.Log()).written, WordsThatDiffer());
        ASSERT_EQ(Backups().size(), 1u);
        EXPECT_EQ(ReadFile("backups/" + Backups()[0]), Bytes(board, 512)) << "the backup is from before the change";
        if (c.code != 0) {
            EXPECT_NE(r.err.find("Data compare fail!"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the chip changed since its backup was read"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("what the EEPROM held before is in " + BackupPath()), std::string::npos) << r.err;
        }
        // The next row expects exactly one backup, and the loop takes the first name it finds.
        std::filesystem::remove_all(folder / "backups");
    }
}

TEST_F(CliDifferential, AChipPulledMidWriteNamesTheBackup)
{
    PrepareOneFieldChange("header.ProductString=Bench board");
    const std::vector<unsigned> words = WordsThatDiffer();
    // With fewer words the write could be over before the chip fails, and the test would no longer
    // see a set that is partly written.
    ASSERT_GE(words.size(), 3u);
    chip.FailFromReport(reportsOfARead + 40);  // a few words into the write
    const CliResult r = Run({"write", Path("new.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Write data to EEPROM fail!("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("what the EEPROM held before is in " + BackupPath()), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile("backups/" + Backups()[0]), Bytes(board, 512));
    // Words outside the set are untouched; those of the set are old or new.
    for (unsigned i = 0; i < 512; ++i)
        ASSERT_TRUE(chip.Eeprom()[i] == board[i] || chip.Eeprom()[i] == changed[i]) << i;
    // Makes sure that the failure really came before the last word, since otherwise the checks
    // above would also hold for a complete write.
    EXPECT_NE(Eeprom(512), Bytes(changed, 512));
}

// --full is the whole write and read-back the window makes, report for report.
TEST_F(CliDifferential, FullSendsTheWholeWritesReports)
{
    PrepareOneFieldChange("header.UsbPid=0x1234");
    // The twin starts from the same contents and registers as the chip did, because a comparison
    // report for report could also be upset by a different starting state. It has to be copied
    // before the command runs and changes the chip.
    SimulatedChip twin{2048};
    std::copy(chip.Eeprom().begin(), chip.Eeprom().end(), twin.Eeprom().begin());
    for (std::uint16_t address : {0x008, 0x009, 0x00A, 0x00B, 0x100, 0x110})
        twin.SetRegister(address, chip.Register(address));  // as the dry read left them
    const CliResult r = Run({"write", "--full", Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("wrote 256 of 256 words, verified all 512 bytes"), std::string::npos) << r.out;

    TwinLink face(twin, pauses);
    RomImageBytes backup{};
    // The engine is driven by hand in the order the command uses: a read of 512 bytes for the
    // backup, then the write with its read-back. Another order or size would give a different list
    // of reports.
    ASSERT_EQ(face.link.ReadEeprom(kPid, kVid, backup, 512), 0);
    ASSERT_TRUE(face.link.WriteAndVerify(kPid, kVid, std::span(changed).first(512)).same);
    ExpectSameReports(chip.Log(), twin.Log());
}

TEST_F(CliDifferential, WithoutABackupEveryWordIsWritten)
{
    PrepareOneFieldChange("header.UsbPid=0x1234");
    const CliResult r = Run({"write", "--no-backup", Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The backup is also what the image is compared with to find the words to write. Without it
    // nothing is known of the chip's contents, so all 256 words go out even though only one
    // differs.
    EXPECT_EQ(WorkIn(chip.Log()).written.size(), 256u);
    EXPECT_NE(r.out.find("wrote 256 of 256 words"), std::string::npos) << r.out;
    EXPECT_EQ(Run({"write", "--verify=some", Path("new.bin")}).code, 2);
}

// --- one chip per write ---------------------------------------------------------------------

// "The first interface with these IDs" is another chip after the first
// open, as when one is plugged in during the write.
class PlugInAfterFirstOpen : public HidBackend {
public:
    PlugInAfterFirstOpen(HidBackend& first, HidBackend& later) : first_(first), later_(later) {}
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        // The counter goes up with each call, so only the first open reaches the first backend,
        // and every later one gets the other chip under the same IDs. Whether that first open
        // succeeded makes no difference.
        return (opens_++ == 0 ? first_ : later_).Open(pid, vid, whyNot);
    }

private:
    HidBackend& first_;
    HidBackend& later_;
    int opens_ = 0;
};

TEST_F(CliDevice, TheBackupTheWriteAndTheReadBackAreOfOneChip)
{
    SimulatedChip second{2048};
    // A uniform value makes any write to the second chip visible, wherever it lands, and would
    // also give it away if it turned up in the backup.
    std::fill(second.Eeprom().begin(), second.Eeprom().end(), 0x5A);
    SimulatedHidBackend secondBackend;
    secondBackend.Attach(second, 0x161B, 0x0C76);
    PlugInAfterFirstOpen plugged(backend, secondBackend);
    // The backup, the write and the read-back must share one open device. Were any of them to open
    // the chip again by its IDs, it would get the second chip: the backup would hold 0x5A, the
    // write would land there, or the verify would fail.
    backendInUse = &plugged;

    const std::string old = Eeprom(512);
    const RomImageBytes image = SampleImage();
    WriteImage("new.bin", image, 512);
    const CliResult r = Run({"write", Path("new.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Eeprom(512), Bytes(image, 512));
    EXPECT_TRUE(std::all_of(second.Eeprom().begin(), second.Eeprom().end(), [](std::uint8_t b) { return b == 0x5A; }));
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(ReadFile("backups/" + Backups()[0]), old);
}

}  // namespace

// --- outputs that are inputs, backups that would replace, nodes that are no chip ------

namespace {

// What each name in the folder holds, byte for byte.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        // Folders and other things that are not plain files are skipped. The test follows links,
        // so a link to a file is listed under its own name with its target's contents, and a write
        // through the link shows up under both names.
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        contents[std::filesystem::relative(e.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
}

}  // namespace

// Every row is refused before the chip is read or written, and no file changes.
TEST_F(CliDevice, AnOutputThatIsAnInputOrWouldReplaceABackupIsRefused)
{
    RomImageBytes image = SampleImage();
    WriteImage("new.bin", image, 512);
    WriteFile("new.toml", config::ConfigText(DescribeImage(image, 1)));
    WriteFile("kept.bin", "the only copy of an earlier chip");
    WriteFile("pelmora.ini", "[SETTING]\nI2CTypeIndex=1\n");
    std::filesystem::create_symlink(Path("new.bin"), Path("sym.bin"));
    std::filesystem::create_hard_link(Path("new.bin"), Path("hard.bin"));
    std::filesystem::create_symlink(Path("kept.bin"), Path("kept-link.bin"));
    // The descriptor gives the file one more name, under /proc/self/fd. It must stay open until
    // the last row has run, and it works because Run executes the command inside this process, so
    // that self means the same process for both.
    const int held = ::open(Path("new.bin").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const std::string viaFd = "/proc/self/fd/" + std::to_string(held);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* words;
    };
    // An output that is the same file as an input is refused with 2, however it is named, so
    // comparing path strings would not be enough. A backup name held by an unrelated file gives 1,
    // for the command line itself makes sense and only the state of the folder stands in the way.
    const Case cases[] = {
        {"write, backup over the image", {"write", "--backup", Path("new.bin"), Path("new.bin")}, 2, "same file as FILE"},
        {"write, backup through a symlink", {"write", "--backup", Path("sym.bin"), Path("new.bin")}, 2, "same file"},
        {"write, backup through a hard link", {"write", "--backup", Path("hard.bin"), Path("new.bin")}, 2, "same file"},
        {"write, backup through /proc/self/fd", {"write", "--backup", viaFd, Path("new.bin")}, 2, "same file"},
        {"write, second backup to a file", {"write", "--backup", Path("kept.bin"), Path("new.bin")}, 1,
         "exists already; a backup never replaces a file"},
        {"write, backup to a link to a file", {"write", "--backup", Path("kept-link.bin"), Path("new.bin")}, 1,
         "exists already"},
        {"write, backup on stdout", {"write", "--backup", "-", Path("new.bin")}, 2, "cannot share stdout"},
        {"read over the settings", {"read", "--format", "bin", "-o", Path("pelmora.ini")}, 2,
         "same file as the settings file"},
        {"decode over its input via a hard link", {"decode", Path("new.bin"), "-o", Path("hard.bin")}, 2, "same file"},
        {"decode over its input via /proc/self/fd", {"decode", Path("new.bin"), "-o", viaFd}, 2, "same file"},
        {"encode over its config", {"encode", Path("new.toml"), "-o", Path("new.toml")}, 2, "same file as CONFIG"},
        {"diff's chip path is a regular file", {"diff", Path("new.bin"), "--path", Path("kept.bin")}, 2,
         "is a regular file, not a hidraw node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each row, so a change is reported under the row that caused it and does
        // not make the later ones fail too.
        const auto before = FolderContents(folder);
        const std::string eeprom = Eeprom(2048);
        const std::size_t reports = chip.Log().size();
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(FolderContents(folder), before);
        EXPECT_EQ(Eeprom(2048), eeprom);
        // Not even a read may have happened: the paths must be judged before the first report is
        // sent to the chip.
        EXPECT_EQ(chip.Log().size(), reports) << "the chip was spoken to";
    }
    ::close(held);
    // set edits its file in place, whatever name reaches it (the new
    // content arrives by rename, so only the name written gets it).
    const CliResult inPlace = Run({"set", Path("new.bin"), "header.UsbPid=0x1234", "-o", Path("hard.bin")});
    EXPECT_EQ(inPlace.code, 0) << inPlace.err;
    EXPECT_NE(ReadFile("hard.bin"), Bytes(image, 512));
}

// Any other file at --path is refused in words before the HID library opens it.
TEST_F(CliDevice, APathThatIsNoHidInterfaceIsRefusedByItsKind)
{
    WriteImage("new.bin", SampleImage(), 512);
    WriteFile("plain", "not a chip");
    std::filesystem::create_directory(Path("dir"));
    // Opening a FIFO for reading can wait until someone opens it for writing. The kind must
    // therefore be found without opening the node, or this test could hang instead of failing.
    ASSERT_TRUE(MakeFifo(Path("fifo")));
    const std::pair<std::string, const char*> nodes[] = {
        {Path("plain"), "is a regular file, not a hidraw node"},
        {Path("dir"), "is a directory, not a hidraw node"},
        {Path("fifo"), "is a FIFO, not a hidraw node"},
        {"/dev/null", "is a character device, not a hidraw node"},
        {Path("none"), std::strerror(ENOENT)},
    };
    // Functions rather than fixed lists, because the node stands at a different place in each
    // command. All four must give the same words for the same node.
    const std::function<std::vector<std::string>(const std::string&)> commands[] = {
        [&](const std::string& n) { return std::vector<std::string>{"read", "--path", n, "-o", Path("out.bin")}; },
        [&](const std::string& n) { return std::vector<std::string>{"write", "--path", n, Path("new.bin")}; },
        [&](const std::string& n) { return std::vector<std::string>{"verify", "--path", n, Path("new.bin")}; },
        [&](const std::string& n) { return std::vector<std::string>{"diff", Path("new.bin"), "--path", n}; },
    };
    for (const auto& [node, words] : nodes)
        for (const auto& command : commands) {
            const std::vector<std::string> args = command(node);
            SCOPED_TRACE(args[0] + " " + node);
            const std::string eeprom = Eeprom(2048);
            const CliResult r = Run(args);
            // Only a failure is demanded here, since read and write report trouble with 1, but
            // verify and diff with 2.
            EXPECT_NE(r.code, 0);
            EXPECT_NE(r.err.find("cannot open the chip at " + node + ": " + words), std::string::npos) << r.err;
            EXPECT_FALSE(Exists("out.bin"));
            EXPECT_TRUE(Backups().empty());
            EXPECT_EQ(Eeprom(2048), eeprom);
        }
}

namespace {

// A chip whose first answer comes with a side effect: another program
// creates `path` while the chip is being read for its backup.
class RacingBackend : public HidBackend {
public:
    RacingBackend(HidBackend& inner, std::function<void()> race) : inner_(inner), race_(std::move(race)) {}
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        return Wrap(inner_.Open(pid, vid, whyNot));
    }
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return inner_.Enumerate(vid, pid);
    }

private:
    class Device : public HidDevice {
    public:
        // The action is held by reference to the backend's own copy, so it runs once for the
        // backend and not once for each device opened. The backend must therefore outlive its
        // devices.
        Device(std::unique_ptr<HidDevice> inner, std::function<void()>& race) : inner_(std::move(inner)), race_(race) {}
        std::size_t OutputReportLength() override { return inner_->OutputReportLength(); }
        std::size_t InputReportLength() override { return inner_->InputReportLength(); }
        bool SendOutputReport(std::span<const std::uint8_t> report) override { return inner_->SendOutputReport(report); }
        bool GetInputReport(std::span<std::uint8_t> report) override
        {
            // The action is emptied before it is called, so it runs only at the first input
            // report. At that moment the command has chosen its backup name and begun to read the
            // chip, but cannot yet have the whole backup.
            if (race_)
                std::exchange(race_, nullptr)();
            return inner_->GetInputReport(report);
        }
        std::uint32_t LastError() const override { return inner_->LastError(); }

    private:
        std::unique_ptr<HidDevice> inner_;
        std::function<void()>& race_;
    };
    std::unique_ptr<HidDevice> Wrap(std::unique_ptr<HidDevice> device)
    {
        // A failed open stays null. A wrapper around nothing would look like an open chip and
        // crash at its first call.
        return device ? std::make_unique<Device>(std::move(device), race_) : nullptr;
    }

    HidBackend& inner_;
    std::function<void()> race_;
};

}  // namespace

// The name was free when the command looked, and taken by the time the
// backup is put in place: the other file stays, and the chip is not written.
TEST_F(CliDevice, ABackupNameTakenWhileTheChipIsReadIsNotReplaced)
{
    WriteImage("new.bin", SampleImage(), 512);
    // The name is free when the command starts, so a check made only at the start would pass. The
    // last step, which gives the backup its name, must itself refuse a name that has been taken
    // meanwhile.
    RacingBackend racing(backend, [&] { WriteFile("keep.bin", "another program's file"); });
    backendInUse = &racing;
    const std::string eeprom = Eeprom(2048);
    const CliResult r = Run({"write", "--backup", Path("keep.bin"), Path("new.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("the backup " + Path("keep.bin") + " exists already"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile("keep.bin"), "another program's file");
    EXPECT_EQ(Eeprom(2048), eeprom);
    std::vector<std::string> names;
    // The iterator lists names that begin with a dot as well, so a temporary file is found
    // whatever it is called. The final comparison also shows that the command did not fall back to
    // the default backup folder.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != "run")  // the fixture's runtime folder
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.bin", "new.bin"})) << "a temporary file stayed";
}
