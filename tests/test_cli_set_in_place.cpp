// SPDX-License-Identifier: MIT
// `set` on a config the user keeps: the changed value's text is replaced and
// every other byte of the file stays, comments and odd spacing included.
#include <sstream>

#include "cli_fixture.h"
#include "config/config_toml.h"
#include "image/image_fields.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Written by hand, not by decode: comments everywhere, keys out of the
// writer's order, spacing the writer never uses.
constexpr const char* kBoard =
    "# Line 3 board, rev B: kept in git, reviewed line by line.\n"
    "eeprom   =   \"24C04\"      # the part fitted on rev B\n"
    "\n"
    "[header]\n"
    "PlayVolumeDefault = 53\n"
    "  UsbPid=0x1620   # ours\n"
    "UsbVid    =   0x0c76\n"
    "\n"
    "# what the host shows\n"
    "ProductString = \"Line 3 board\"        # marketing's name\n"
    "\n"
    "[agc_ir]\n"
    "\n"
    "[[eq_bank]]   # flat\n"
    "Gain = [ 0x400,0x400 ,  0x400, 0x400, 0x400 ]   # 60Hz .. 12KHz\n"
    "EqBankEnd = true\n"
    "\n"
    "# the end\n";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class SetInPlace : public CliTest {
protected:
    // The image a config file describes, as encode builds it.
    std::string Encoded(const std::string& name)
    {
        const auto config = config::EncodeConfig(ReadFile(name), name, std::nullopt);
        EXPECT_TRUE(config.image) << config.error;
        return config.image ? std::string(config.image->begin(), config.image->begin() + 512) : std::string();
    }

    // `set` on the config, and the same `set` on the image the config encodes
    // to: the edited config must encode to the image's result.
    void ExpectSameAsImage(const std::string& assignment)
    {
        const CliResult image = Run({"set", Path("board.bin"), assignment});
        ASSERT_EQ(image.code, 0) << image.err;
        EXPECT_EQ(Encoded("board.toml"), ReadFile("board.bin")) << assignment;
    }

    void SetUp() override
    {
        WriteFile("board.toml", kBoard);
        ASSERT_EQ(Run({"encode", Path("board.toml"), "-o", Path("board.bin")}).code, 0);
    }
};

TEST_F(SetInPlace, ChangesOnlyTheValueOnItsLine)
{
    const struct {
        std::string assignment;
        std::size_t line;  // counted from 0
        std::string after;
    } cases[] = {
        {"header.UsbPid=0x1234", 5, "  UsbPid=0x1234   # ours"},
        {"header.UsbVid=0x4d8", 6, "UsbVid    =   0x04d8"},
        {"header.PlayVolumeDefault=7", 4, "PlayVolumeDefault = 7"},
        {"header.ProductString=Line 4", 9, "ProductString = \"Line 4\"        # marketing's name"},
        {"eq_bank[0].Gain[2]=0x123", 14, "Gain = [ 0x400,0x400 ,  0x123, 0x400, 0x400 ]   # 60Hz .. 12KHz"},
        {"eq_bank[0].Gain[0]=0x3ff", 14, "Gain = [ 0x3ff,0x400 ,  0x400, 0x400, 0x400 ]   # 60Hz .. 12KHz"},
    };
    const std::vector<std::string> before = Lines(kBoard);
    for (const auto& c : cases) {
        SetUp();
        const CliResult result = Run({"set", Path("board.toml"), c.assignment});
        ASSERT_EQ(result.code, 0) << c.assignment << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.assignment;
        const std::vector<std::string> after = Lines(ReadFile("board.toml"));
        ASSERT_EQ(after.size(), before.size()) << c.assignment;
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], i == c.line ? c.after : before[i]) << c.assignment << ", line " << i + 1;
        ExpectSameAsImage(c.assignment);
    }
}

TEST_F(SetInPlace, AddsAMissingKeyAtTheEndOfItsTable)
{
    const struct {
        std::string assignment;
        std::size_t at;  // the line the new one becomes, counted from 0
        std::string line;
    } cases[] = {
        {"header.MixerVolumeDefault=20", 10, "MixerVolumeDefault = 20"},  // after ProductString
        {"eq_bank[0].ThreeDEnable=true", 16, "ThreeDEnable = true"},       // after EqBankEnd
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_EQ(Run({"set", Path("board.toml"), c.assignment}).code, 0) << c.assignment;
        std::vector<std::string> expected = Lines(kBoard);
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.at), c.line);
        EXPECT_EQ(Lines(ReadFile("board.toml")), expected) << c.assignment;
        ExpectSameAsImage(c.assignment);
    }
}

TEST_F(SetInPlace, AddsAMissingTableAtTheEndOfTheFile)
{
    ASSERT_EQ(Run({"set", Path("board.toml"), "three_d.LeftAlpha=12"}).code, 0);
    EXPECT_EQ(ReadFile("board.toml"), std::string(kBoard) + "\n[three_d]\nLeftAlpha = 12\n");
    ExpectSameAsImage("three_d.LeftAlpha=12");
}

TEST_F(SetInPlace, ManyChangesAtOnceKeepEveryOtherLine)
{
    const std::vector<std::string> assignments = {"header.UsbPid=0x1", "eq_bank[0].Gain[4]=0x7ff",
                                                  "header.UsbVid=0x2"};
    std::vector<std::string> args = {"set", Path("board.toml"), "-o", Path("out.toml")};
    args.insert(args.end(), assignments.begin(), assignments.end());
    ASSERT_EQ(Run(args).code, 0);
    EXPECT_EQ(ReadFile("board.toml"), kBoard);  // the input stays
    const std::vector<std::string> before = Lines(kBoard), after = Lines(ReadFile("out.toml"));
    ASSERT_EQ(after.size(), before.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        differing += after[i] != before[i];
    EXPECT_EQ(differing, 3u);
    std::vector<std::string> onImage = {"set", Path("board.bin")};
    onImage.insert(onImage.end(), assignments.begin(), assignments.end());
    ASSERT_EQ(Run(onImage).code, 0);
    EXPECT_EQ(Encoded("out.toml"), ReadFile("board.bin"));
}

// A file with CR LF line ends keeps them, on the new lines too.
TEST_F(SetInPlace, KeepsCrLfLineEnds)
{
    std::string crlf;
    for (const std::string& line : Lines(kBoard))
        crlf += line + "\r\n";
    WriteFile("board.toml", crlf);
    ASSERT_EQ(Run({"set", Path("board.toml"), "header.UsbPid=0x1234", "three_d.LeftAlpha=12"}).code, 0);
    std::string expected = crlf;
    expected.replace(expected.find("0x1620"), 6, "0x1234");
    EXPECT_EQ(ReadFile("board.toml"), expected + "\r\n[three_d]\r\nLeftAlpha = 12\r\n");
}

// A key the config leaves out that already holds the value is not added.
TEST_F(SetInPlace, SettingTheValueAFieldHoldsChangesNothing)
{
    ASSERT_EQ(Run({"set", Path("board.toml"), "header.UsbPid=0x1620", "eq_bank[0].EqBypass=true"}).code, 0);
    EXPECT_EQ(ReadFile("board.toml"), kBoard);
}

// A refused assignment leaves the config as it was, with the exit status
// the same assignment gets on an image.
TEST_F(SetInPlace, RefusedValueLeavesTheFileUntouched)
{
    for (const std::string assignment :
         {"header.UsbPid=0x12345", "header.UsbPd=1", "eq_bank[3].Gain[0]=1", "header.PlayVolumeDefault=64",
          "header.UsbPid"}) {
        const CliResult onConfig = Run({"set", Path("board.toml"), "header.UsbVid=0x1", assignment});
        const CliResult onImage = Run({"set", Path("board.bin"), "header.UsbVid=0x1", assignment});
        EXPECT_NE(onConfig.code, 0) << assignment;
        EXPECT_EQ(onConfig.code, onImage.code) << assignment;
        EXPECT_EQ(ReadFile("board.toml"), kBoard) << assignment;
    }
}

// When the edited text would not say what the image holds (here the
// config names another EEPROM than --type), the config is written whole.
TEST_F(SetInPlace, WritesTheConfigWholeWhenItsTextCannotCarryTheChange)
{
    const CliResult result = Run({"set", Path("board.toml"), "--type", "24C08", "header.UsbPid=0x1"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.err.find("written whole"), std::string::npos) << result.err;
    const auto config = config::EncodeConfig(ReadFile("board.toml"), "board.toml", std::nullopt);
    ASSERT_TRUE(config.image) << config.error;
    EXPECT_EQ(config.eepromType, 2);
}

// A key missing from an inline table cannot go on a line of its own; the
// config is written whole rather than left describing another image.
TEST_F(SetInPlace, AnInlineTableTakesItsValueInPlaceOrTheConfigIsWrittenWhole)
{
    const std::string inlineBoard = "eeprom = \"24C04\"\nheader = { UsbPid = 0x1620, UsbVid=0x0c76 }  # short\n";
    const struct {
        std::string assignment;
        bool inPlace;
    } cases[] = {{"header.UsbVid=0x1", true}, {"header.MixerVolumeDefault=20", false}};
    for (const auto& c : cases) {
        WriteFile("inline.toml", inlineBoard);
        ASSERT_EQ(Run({"encode", Path("inline.toml"), "-o", Path("inline.bin")}).code, 0);
        const CliResult result = Run({"set", Path("inline.toml"), c.assignment});
        ASSERT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(result.err.find("written whole") == std::string::npos, c.inPlace) << c.assignment << result.err;
        EXPECT_EQ(ReadFile("inline.toml").find("# short") != std::string::npos, c.inPlace) << c.assignment;
        ASSERT_EQ(Run({"set", Path("inline.bin"), c.assignment}).code, 0);
        const auto config = config::EncodeConfig(ReadFile("inline.toml"), "inline.toml", std::nullopt);
        ASSERT_TRUE(config.image) << config.error;
        EXPECT_EQ(std::string(config.image->begin(), config.image->begin() + 512), ReadFile("inline.bin"))
            << c.assignment;
    }
}

}  // namespace
