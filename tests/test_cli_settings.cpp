// SPDX-License-Identifier: MIT
// Where pelmora-cli takes its settings from, how strictly it reads them, and
// what -q and -v leave on stderr.
#include <filesystem>

#include "cli_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class CliSettings : public CliTest {
protected:
    CliSettings()
    {
        backend.Attach(chip, 0x161B, 0x0C76);
        backend.Attach(other, 0x1620, 0x0C76);
        chip.Eeprom()[0] = kDefaultChip;
        other.Eeprom()[0] = kOtherChip;
    }
    // Which chip `read` brought a.bin from.
    char ChipRead() const
    {
        const std::string bytes = ReadFile("a.bin");
        return bytes.empty() ? '\0' : bytes[0];
    }
    static constexpr char kDefaultChip = 0x22, kOtherChip = 0x11;
    // A settings file whose read PID tells which one was taken.
    void Settings(const std::string& name, const char* pid) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        WriteFile(name, std::string("[SETTING]\nReadDevicePID=") + pid + "\n");
    }
    SimulatedChip chip{512}, other{512};
};

TEST_F(CliSettings, TakesTheFirstOfOptionEnvironmentConfigFolderAndProgramFolder)
{
    struct Case {
        const char* name;
        bool option, environment, userFile, programFile;  // which are given / present
        bool environmentFileExists;
        int code;
        std::string readFrom;  // the file -v names; "" for none
        std::string error;     // a text in stderr
    };
    const std::string option = Path("option.ini"), named = Path("named.ini"),
                      user = Path("config/pelmora/pelmora.ini"), beside = Path("pelmora.ini");
    const Case cases[] = {
        {"all four: --settings", true, true, true, true, true, 0, option, ""},
        {"environment over the config folder", false, true, true, true, true, 0, named, ""},
        {"config folder over the program's", false, false, true, true, true, 0, user, ""},
        {"only the program's", false, false, false, true, true, 0, beside, ""},
        {"none: the defaults", false, false, false, false, true, 0, "", "no settings file"},
        {"named by the environment, missing", false, true, true, true, false, 2, "",
         "PELMORA_SETTINGS: " + named + ": no such settings file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Each candidate names another chip; the defaults name the 512-byte one.
        if (c.option)
            Settings("option.ini", "1620");
        if (c.environment && c.environmentFileExists)
            Settings("named.ini", "1620");
        if (c.userFile)
            Settings("config/pelmora/pelmora.ini", c.option || c.environment ? "161b" : "1620");
        if (c.programFile)
            Settings("pelmora.ini", c.option || c.environment || c.userFile ? "161b" : "1620");
        settingsEnvironment = c.environment ? named : "";
        configHome = Path("config");
        std::vector<std::string> args = {"-v", "read", "-o", Path("a.bin")};
        if (c.option)
            args.insert(args.end(), {"--settings", option});
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (!c.readFrom.empty()) {
            EXPECT_NE(r.err.find("settings read from " + c.readFrom), std::string::npos) << r.err;
            EXPECT_EQ(ChipRead(), kOtherChip) << "the chip the file names was read";
        }
        if (c.readFrom.empty() && c.code == 0) {
            EXPECT_EQ(ChipRead(), kDefaultChip);
        }
        if (!c.error.empty()) {
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliSettings, AMissingFileNamedByTheOptionIsAnErrorAMissingImplicitOneIsNot)
{
    configHome = Path("nowhere");
    const CliResult missing = Run({"read", "--settings", Path("gone.ini"), "-o", Path("a.bin")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_NE(missing.err.find("--settings: " + Path("gone.ini") + ": no such settings file"), std::string::npos)
        << missing.err;
    EXPECT_FALSE(Exists("a.bin"));

    const CliResult implicit = Run({"read", "-o", Path("a.bin")});
    EXPECT_EQ(implicit.code, 0) << implicit.err;
    EXPECT_EQ(implicit.err, "");
}

// Named by the option or the variable, what is no settings file is refused
// with its reason, before any chip is read; /dev/zero is not read at all.
TEST_F(CliSettings, WhatIsNoSettingsFileIsRefusedWithItsReason)
{
    std::filesystem::create_directory(Path("dir.ini"));
    const std::pair<std::string, const char*> files[] = {
        {Path("dir.ini"), "is a directory"},
        {"/dev/zero", "is a character device, not a file"},
    };
    for (const auto& [file, why] : files)
        for (const bool byVariable : {false, true}) {
            SCOPED_TRACE(file + (byVariable ? " in PELMORA_SETTINGS" : " in --settings"));
            settingsEnvironment = byVariable ? file : "";
            std::vector<std::string> args = {"read", "-o", Path("a.bin")};
            if (!byVariable)
                args.insert(args.end(), {"--settings", file});
            const std::size_t reports = chip.Log().size();
            const CliResult r = Run(args);
            EXPECT_EQ(r.code, 2);
            EXPECT_NE(r.err.find("bad settings: " + file + ": cannot be read: " + why), std::string::npos) << r.err;
            EXPECT_FALSE(Exists("a.bin"));
            EXPECT_EQ(chip.Log().size(), reports);
        }
}

TEST_F(CliSettings, ABadValueIsAnErrorNamingFileKeyAndValue)
{
    struct Case {
        const char* line;
        const char* shown;  // KEY=VALUE as the error shows it
    };
    const Case cases[] = {
        {"ReadDeviceVID=zzzz", "ReadDeviceVID=zzzz"},
        {"ReadDevicePID=161b0", "ReadDevicePID=161b0"},
        {"WriteDeviceVID=", "WriteDeviceVID="},
        {"writedevicepid = 0x", "WriteDevicePID=0x"},
        {"I2CTypeIndex=9", "I2CTypeIndex=9"},
        {"I2CTypeIndex=-1", "I2CTypeIndex=-1"},
        {"I2CTypeIndex=1x", "I2CTypeIndex=1x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteFile("pelmora.ini", std::string("[SETTING]\n") + c.line + "\n");
        for (const char* command : {"list", "read"}) {
            std::vector<std::string> args = {command};
            if (std::string(command) == "read")
                args.insert(args.end(), {"-o", Path("a.bin")});
            const CliResult r = Run(args);
            EXPECT_EQ(r.code, 2) << command;
            EXPECT_NE(r.err.find(Path("pelmora.ini")), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_FALSE(Exists("a.bin"));
    }
}

TEST_F(CliSettings, GoodValuesInEveryFormTheyMayTake)
{
    struct Case {
        const char* ini;
        char chipRead;  // which chip the settings name
        std::size_t size = 512;  // the EEPROM type they name: 24C04 without one
    };
    const Case cases[] = {
        {"ReadDevicePID=1620", kOtherChip},
        {"ReadDevicePID=0x1620", kOtherChip},
        {"ReadDevicePID=  \"1620\"", kOtherChip},
        {"ReadDeviceVID=C76\nReadDevicePID=161B", kDefaultChip},
        {"I2CTypeIndex=0\nReadDevicePID=1620", kOtherChip, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteFile("pelmora.ini", std::string("[SETTING]\n") + c.ini + "\n");
        std::filesystem::remove(Path("a.bin"));
        const CliResult r = Run({"read", "-o", Path("a.bin")});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ChipRead(), c.chipRead);
        EXPECT_EQ(ReadFile("a.bin").size(), c.size);
    }
}

TEST_F(CliSettings, QuietAndVerboseOnStderr)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> present;  // texts stderr holds
        std::vector<std::string> absent;   // texts it must not
        int code;
    };
    terminal = true;  // progress would show
    WriteImage("in.bin", SampleImage(), 512);
    const Case cases[] = {
        {{"write", Path("in.bin")}, {"saved in", "%"}, {"opened the chip", "settings"}, 0},
        {{"-q", "write", Path("in.bin")}, {}, {"saved in", "%", "opened"}, 0},
        {{"write", "--quiet", Path("in.bin")}, {}, {"saved in", "%"}, 0},
        // The first write left the file in the EEPROM: no word differs.
        {{"write", Path("in.bin"), "-v"},
         {"no settings file", "read 512 bytes from " + Path("in.bin") + " as bin",
          "opened the chip at /dev/hidraw0 (0c76:161b)", "reading 512 bytes", "writing 0 of 256 words", "saved in"},
         {},
         0},
        {{"--verbose", "read", "--path", "/dev/hidraw1", "-o", Path("a.bin"), "--type", "24c02"},
         {"opened the chip at /dev/hidraw1", "reading 256 bytes"},
         {"settings"},
         0},
        // Errors show whatever -q says.
        {{"-q", "read", "--device", "0c76:9999", "-o", Path("a.bin")}, {"no chip with IDs 0c76:9999"}, {}, 1},
        {{"-q", "list", "--device", "0c76:9999"}, {}, {"attached"}, 1},
        {{"-q", "-v", "list"}, {"--quiet and --verbose: choose one"}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        for (const std::string& text : c.present)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
        for (const std::string& text : c.absent)
            EXPECT_EQ(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
    }
}

// A burn's progress lines: on a terminal unless -q; with -v anywhere.
TEST_F(CliSettings, BurnProgressFollowsQuietAndVerbose)
{
    struct Case {
        bool terminal;
        const char* flag;  // "" for none
        bool progress;
    };
    const Case cases[] = {
        {true, "", true}, {true, "-q", false}, {false, "", false}, {false, "-v", true}, {true, "--verbose", true},
    };
    WriteImage("in.bin", SampleImage(), 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + (c.terminal ? " on a terminal" : " into a file"));
        terminal = c.terminal;
        std::vector<std::string> args = {"burn", Path("in.bin"), "--db", Path("record.db")};
        if (c.flag[0] != '\0')
            args.push_back(c.flag);
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("writing    25%") != std::string::npos, c.progress) << r.err;
    }
}

TEST_F(CliSettings, HelpStatesTheOrderAndTheVariable)
{
    const CliResult r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    const auto option = r.out.find("--settings FILE");
    const auto variable = r.out.find("PELMORA_SETTINGS", option);
    const auto config = r.out.find("$XDG_CONFIG_HOME/pelmora/pelmora.ini", variable);
    const auto beside = r.out.find("pelmora.ini in the folder of the program", config);
    EXPECT_NE(beside, std::string::npos) << r.out;
    for (const char* global : {"-q,--quiet", "-v,--verbose"})
        EXPECT_NE(r.out.find(global), std::string::npos) << global;
}

}  // namespace
