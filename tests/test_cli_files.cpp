// dump, decode, encode, set, diff and the command line's own conventions.
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "cli/config_toml.h"
#include "files/image_files.h"
#include "image/dump_text.h"
#include "image/image_fields.h"
#include "image/image_model.h"
#include "support/recording_services.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

std::string Bytes(const RomImageBytes& image, unsigned size) { return std::string(image.begin(), image.begin() + size); }

RomImageBytes RandomImage(std::mt19937& random)
{
    RomImageBytes image;
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    if (random() % 2 != 0)  // a header the window would make, with a chain behind it
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    if (random() % 3 == 0)
        image[143] |= 0x10;
    return image;
}

// An image the window's own steps made: banks, slots, the AGC/IR bank.
RomImageBytes WindowImage()
{
    RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(1);
    model.ScanBankChain();
    I2cInitBank bank = DefaultI2cInitBank;
    bank[0] = 0x12;
    model.AddI2cBank(nullptr, bank);
    EqBank slot = DefaultEqBank;
    slot.EqBankEnd = 0;
    model.AddEqSlot(nullptr, slot);
    slot.EqBankEnd = 1;
    slot.Gain[2] = 0x123;
    model.AddEqSlot(nullptr, slot);
    return model.RomImage();
}

using CliFiles = CliTest;

// --- the config round trip ----------------------------------------------------------------

// encode(decode(x)) gives back every byte: for random images of every size,
// through the config's text.
TEST(ConfigRoundTrip, RandomImagesComeBackThroughTheirConfigText)
{
    std::mt19937 random(4242);
    for (int type = 0; type < 4; ++type)
        for (int round = 0; round < 150; ++round) {
            const RomImageBytes image = RandomImage(random);
            const std::string text = cli::ConfigText(DescribeImage(image, type));
            const auto config = cli::EncodeConfig(text, "x.toml", std::nullopt);
            ASSERT_TRUE(config.image) << config.error << "\n" << text;
            ASSERT_EQ(config.eepromType, type);
            const unsigned size = ImageModel::RomSizeOf(type);
            ASSERT_EQ(Bytes(*config.image, size), Bytes(image, size)) << "type " << type << " round " << round;
        }
}

TEST(ConfigRoundTrip, TheFuzzSeedsComeBackThroughTheirConfigText)
{
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PELMORA_SOURCE_DIR "/fuzz/seeds")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A config seed is a config; any other seed is taken as image bytes.
        if (entry.path().extension() == ".toml") {
            const auto first = cli::EncodeConfig(bytes, entry.path().string(), std::nullopt);
            if (!first.image)
                continue;  // a seed of a malformed config
            const std::string text = cli::ConfigText(DescribeImage(*first.image, first.eepromType));
            const auto second = cli::EncodeConfig(text, "again.toml", std::nullopt);
            ASSERT_TRUE(second.image) << second.error;
            EXPECT_EQ(*second.image, *first.image) << entry.path();
            ++files;
            continue;
        }
        RomImageBytes image;
        image.fill(0xFF);
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        for (int type = 0; type < 4; ++type) {
            const auto config = cli::EncodeConfig(cli::ConfigText(DescribeImage(image, type)), "x", std::nullopt);
            ASSERT_TRUE(config.image) << config.error;
            const unsigned size = ImageModel::RomSizeOf(type);
            EXPECT_EQ(Bytes(*config.image, size), Bytes(image, size)) << entry.path() << " type " << type;
        }
        ++files;
    }
    EXPECT_GT(files, 3);
}

// --- decode and encode -----------------------------------------------------------------------

TEST_F(CliFiles, DecodeThenEncodeGivesTheSameBytes)
{
    const RomImageBytes image = WindowImage();
    struct Case {
        const char* name;
        std::vector<std::string> decode;
        std::string stdinText;
        std::vector<std::string> encode;
        unsigned size;
    };
    WriteImage("w.bin", image, 512);
    WriteFile("w.hex", FormatHexImage(image.data(), 512));
    const Case cases[] = {
        {".bin by size", {"decode", Path("w.bin"), "-o", Path("c.toml")}, "", {"encode", Path("c.toml"), "-o", Path("o.bin")}, 512},
        {".hex by size", {"decode", Path("w.hex"), "-o", Path("c.toml")}, "", {"encode", Path("c.toml"), "-o", Path("o.bin")}, 512},
        {"stdin, --type", {"decode", "--type", "24C02", "-", "-o", Path("c.toml")}, Bytes(image, 256),
         {"encode", Path("c.toml"), "-o", Path("o.bin")}, 256},
        {"to .hex", {"decode", Path("w.bin"), "-o", Path("c.toml")}, "", {"encode", Path("c.toml"), "-o", Path("o.hex")}, 512},
        {"--format hex", {"decode", Path("w.bin"), "-o", Path("c.toml")}, "",
         {"encode", "--format", "hex", Path("c.toml"), "-o", Path("o.img")}, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = Run(c.decode, c.stdinText);
        ASSERT_EQ(r.code, 0) << r.err;
        r = Run(c.encode);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string out = c.encode.back();
        const std::string written = ReadFile(std::filesystem::path(out).filename());
        const bool hex = out.ends_with(".hex") || c.encode[1] == "--format";
        EXPECT_EQ(written, hex ? FormatHexImage(image.data(), c.size) : Bytes(image, c.size));
    }
    // The config names the blocks the window made.
    const std::string config = Run({"decode", Path("w.bin")}).out;
    for (const char* text : {"eeprom = \"24C04\"", "[[i2c_bank]]", "InitRegAddr = [0x12, 0x00", "[agc_ir]", "[agc]",
                             "[[eq_bank]]", "Gain = [0x400, 0x400, 0x123, 0x400, 0x400]", "UsbVid = 0x0c76",
                             "ProductString = \"USB PnP Audio Device\"", "PlayVolumeDefault = 53"})
        EXPECT_NE(config.find(text), std::string::npos) << text << "\n" << config;
    // and has nothing raw: every byte is a field or as the window makes it.
    EXPECT_EQ(config.substr(config.find("[raw]")).find("\n0x"), std::string::npos) << config;
}

TEST_F(CliFiles, DecodeTakesTheTypeFromTheSize)
{
    RomImageBytes image = WindowImage();
    for (unsigned size : {256u, 512u, 1024u, 2048u}) {
        WriteImage("s.bin", image, size);
        const CliResult r = Run({"decode", Path("s.bin")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("eeprom = \"" + EepromTypeName(*EepromTypeForSize(size)) + "\""), std::string::npos);
    }
    WriteImage("s.bin", image, 300);
    CliResult r = Run({"decode", Path("s.bin")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot tell the EEPROM type of " + Path("s.bin") + " from its 300 bytes"),
              std::string::npos)
        << r.err;
    r = Run({"decode", "--type", "24C02", Path("s.bin")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("warning: File length is greater than 256 bytes"), std::string::npos) << r.err;
}

TEST_F(CliFiles, DecodeJson)
{
    WriteImage("w.bin", WindowImage(), 512);
    const CliResult r = Run({"decode", "--json", Path("w.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["eeprom"], "24C04");
    EXPECT_EQ(json["header"]["UsbVid"], 0x0C76);
    EXPECT_EQ(json["header"]["ProductString"], "USB PnP Audio Device");
    EXPECT_EQ(json["header"]["MicBoostControl"], true);
    EXPECT_EQ(json["i2c_bank"][0]["InitRegAddr"][0], 0x12);
    EXPECT_EQ(json["eq_bank"].size(), 2u);
    EXPECT_EQ(json["eq_bank"][1]["Gain"][2], 0x123);
    EXPECT_TRUE(json["raw"].empty());
}

// Each malformed config is refused with its line and field, and nothing is written.
TEST_F(CliFiles, MalformedConfigsNameTheLineAndTheField)
{
    struct Case {
        const char* name;
        std::string config;
        std::string error;  // after "c.toml:"
    };
    const std::string h = "eeprom = \"24C04\"\n[header]\n";
    const Case cases[] = {
        {"unknown type", "eeprom = \"24C32\"\n", "1: eeprom: expected \"24C02\""},
        {"no type", "[header]\nUsbPid = 1\n", "1: eeprom: missing"},
        {"out of range", h + "UsbPid = 0x10000\n", "3: header.UsbPid: 0x10000 is out of range (0..0xffff)"},
        {"decimal range", h + "PlayVolumeDefault = 64\n", "3: header.PlayVolumeDefault: 64 is out of range (0..63)"},
        {"negative", h + "I2cAddress = -1\n", "3: header.I2cAddress: -1 is out of range"},
        {"wrong type", h + "UsbPid = \"1234\"\n", "3: header.UsbPid: expected a number, not a string"},
        {"flag as number", h + "MicBoostControl = 1\n", "3: header.MicBoostControl: expected true or false"},
        {"unknown field", h + "\nUsbPidd = 1\n", "4: header.UsbPidd: unknown field in [header]"},
        {"unknown section", "eeprom = \"24C04\"\n[nosuch]\n", "2: nosuch: unknown section"},
        {"serial digits", h + "SerialNumber = \"12\"\n", "3: header.SerialNumber: expected 12 hex digits"},
        {"text too long", h + "ProductString = \"" + std::string(29, 'x') + "\"\n",
         "3: header.ProductString: at most 28 characters"},
        {"text not ASCII", h + "ProductString = \"caf\xc3\xa9\"\n", "3: header.ProductString: printable ASCII"},
        {"array size", "eeprom = \"24C04\"\n[header]\nEqExtendEnable = true\n[[eq_bank]]\nGain = [1, 2]\n",
         "5: eq_bank[0].Gain: expected an array of 5 numbers"},
        {"element range", "eeprom = \"24C04\"\n[agc_ir]\nIrKeyCodes = [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]\n",
         "3: agc_ir.IrKeyCodes[15]: 0x100 is out of range (0..0xff)"},
        {"bank table, not array", "eeprom = \"24C04\"\n[i2c_bank]\n", "2: i2c_bank: expected [[i2c_bank]] tables"},
        {"chain without its flag", "eeprom = \"24C04\"\n[header]\nExternalInitialEnable = false\n[[i2c_bank]]\n[agc_ir]\n",
         "3: header.ExternalInitialEnable: is false, but the config has I2C initial banks"},
        {"chain flag without the bank", "eeprom = \"24C04\"\n[header]\nExternalInitialEnable = true\n",
         "3: header.ExternalInitialEnable: is true, so the chain must hold the AGC/IR bank"},
        {"EQ slots without their flag", "eeprom = \"24C04\"\n[header]\nEqExtendEnable = false\n[[eq_bank]]\n",
         "3: header.EqExtendEnable: is false, but the config has EQ slots"},
        {"EQ slots, the flag left out and the chain's flag false",
         "eeprom = \"24C04\"\n[header]\nExternalInitialEnable = false\n[agc_ir]\n",
         "3: header.ExternalInitialEnable: is false"},
        {"banks past the end", "eeprom = \"24C02\"\n[header]\nEqExtendEnable = true\n[[eq_bank]]\n",
         "4: eq_bank[0]: the block at 0x0100 does not fit the 24C02 (256 bytes)"},
        {"raw past the end", "eeprom = \"24C02\"\n[raw]\n0x0100 = 1\n", "3: raw.0x0100: offset 0x0100 is past the end"},
        {"raw key", "eeprom = \"24C02\"\n[raw]\nten = 1\n", "3: raw.ten: a raw key is a byte offset"},
        {"raw twice", "eeprom = \"24C02\"\n[raw]\n0x10 = [1, 2]\n0x11 = 3\n", "4: raw.0x11: byte 0x0011 is given twice"},
        {"TOML syntax", h + "UsbPid = = 1\n", "3: "},
        {"table twice", h + "[header]\n", "3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("c.toml", c.config);
        const CliResult r = Run({"encode", Path("c.toml"), "-o", Path("o.bin")});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(Path("c.toml") + ":" + c.error), std::string::npos) << r.err;
        EXPECT_FALSE(Exists("o.bin"));
    }
}

// The flags and the EQ bank index a config leaves out follow its blocks.
TEST_F(CliFiles, AConfigWithBlocksButNoFlagsGetsTheFlagsTheWindowWouldSet)
{
    WriteFile("c.toml", "eeprom = \"24C04\"\n[[i2c_bank]]\n[agc_ir]\n[[eq_bank]]\n");
    const CliResult r = Run({"encode", Path("c.toml"), "-o", Path("o.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string image = ReadFile("o.bin");
    EXPECT_EQ(static_cast<std::uint8_t>(image[143]) & 0x10, 0x10);  // ExternalInitialEnable
    EXPECT_EQ(static_cast<std::uint8_t>(image[141]) & 0x01, 0x01);  // EqExtendEnable
    EXPECT_EQ(static_cast<std::uint8_t>(image[142]) & 0x7F, 0x14);  // EqBankIndex: slots at 0x140
    // What the window makes of the same: one bank, the AGC/IR bank, one slot.
    RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(1);
    model.ScanBankChain();
    model.AddI2cBank(nullptr, DefaultI2cInitBank);
    model.AddEqSlot(nullptr, DefaultEqBank);
    EXPECT_EQ(image, Bytes(model.RomImage(), 512));
}

TEST_F(CliFiles, AShortConfigTakesTheDefaultsForWhatItLeavesOut)
{
    WriteFile("c.toml", "eeprom = \"24C02\"\n[header]\nUsbPid = 0x1234\nProductString = \"Board\"\n");
    const CliResult r = Run({"encode", Path("c.toml"), "-o", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    RomImageBytes expected;
    expected.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), expected.begin());
    expected[26] = 0x34;
    expected[27] = 0x12;
    std::fill_n(expected.begin() + 34, 28, 0);
    std::string board = "Board";
    std::copy(board.begin(), board.end(), expected.begin() + 34);
    EXPECT_EQ(r.out, Bytes(expected, 256));
}

// --- dump ----------------------------------------------------------------------------------

TEST_F(CliFiles, DumpPrintsTheWindowsDump)
{
    const RomImageBytes image = WindowImage();
    WriteImage("w.bin", image, 512);
    WriteFile("w.hex", FormatHexImage(image.data(), 256));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinText;
        int code;
        unsigned size;
    };
    const Case cases[] = {
        {".bin", {"dump", Path("w.bin")}, "", 0, 512},
        {".hex", {"dump", Path("w.hex")}, "", 0, 256},
        {"stdin bin", {"dump", "-"}, Bytes(image, 1024), 0, 1024},
        {"stdin hex by its content", {"dump", "-"}, FormatHexImage(image.data(), 256), 0, 256},
        {"--type", {"dump", "--type", "24C02", Path("w.bin")}, "", 0, 256},
        {"odd size", {"dump", "-"}, "abc", 2, 0},
        {"no file", {"dump", Path("none.bin")}, "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args, c.stdinText);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            EXPECT_EQ(r.out, DumpText(image, c.size) + "\n");
        }
    }
    const CliResult json = Run({"dump", "--json", Path("w.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["bytes"], 512);
    EXPECT_EQ(parsed["dump"], DumpText(image, 512));
}

// --- set -----------------------------------------------------------------------------------

TEST_F(CliFiles, SetChangesFieldsAsThePagesDo)
{
    const RomImageBytes image = WindowImage();
    struct Case {
        const char* name;
        std::vector<std::string> assignments;
        std::vector<std::pair<unsigned, std::uint8_t>> bytes;  // offset, value after
        std::string out;
    };
    std::vector<std::pair<unsigned, std::uint8_t>> bench;  // "Bench", zero-padded to 28 bytes
    for (unsigned i = 0; i < 28; ++i)
        bench.emplace_back(34 + i, i < 5 ? "Bench"[i] : 0);
    const Case cases[] = {
        {"one field", {"header.UsbPid=0x1234"}, {{26, 0x34}, {27, 0x12}}, "header.UsbPid: 0x161b -> 0x1234\n"},
        {"several", {"header.PlayVolumeDefault=63", "three_d.LeftAlpha=1"}, {{13, 0xC0}, {14, 0x3F}, {231, 0x13}},
         "header.PlayVolumeDefault: 53 -> 63\nthree_d.LeftAlpha: 10 -> 1\n"},
        {"a bank", {"i2c_bank[0].InitRegAddr[0]=0x34"}, {{256, 0x34}}, "i2c_bank[0].InitRegAddr[0]: 0x12 -> 0x34\n"},
        {"a slot", {"eq_bank[1].Gain[2]=0x456"}, {{320 + 16 + 3, 0x56}, {320 + 16 + 4, 0x04}},
         "eq_bank[1].Gain[2]: 0x123 -> 0x456\n"},
        {"text", {"header.ProductString=Bench"}, bench,
         "header.ProductString: \"USB PnP Audio Device\" -> \"Bench\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage("w.bin", image, 512);
        std::vector<std::string> args = {"set", Path("w.bin")};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        const std::string after = ReadFile("w.bin");
        ASSERT_EQ(after.size(), 512u);
        for (const auto& [offset, value] : c.bytes)
            EXPECT_EQ(static_cast<std::uint8_t>(after[offset]), value) << offset;
        // Nothing else changed.
        std::string expected = Bytes(image, 512);
        for (const auto& [offset, value] : c.bytes)
            expected[offset] = static_cast<char>(value);
        EXPECT_EQ(after, expected);
    }
}

TEST_F(CliFiles, SetWritesWhereToldAndKeepsTheFormat)
{
    const RomImageBytes image = WindowImage();
    WriteImage("w.bin", image, 512);
    WriteFile("w.toml", cli::ConfigText(DescribeImage(image, 1)));

    ASSERT_EQ(Run({"set", Path("w.bin"), "header.UsbPid=0x1234", "-o", Path("o.hex")}).code, 0);
    EXPECT_EQ(ReadFile("w.bin"), Bytes(image, 512));  // the input stays
    RomImageBytes changed = image;
    changed[26] = 0x34;
    changed[27] = 0x12;
    EXPECT_EQ(ReadFile("o.hex"), FormatHexImage(changed.data(), 512));

    ASSERT_EQ(Run({"set", Path("w.toml"), "header.UsbPid=0x1234"}).code, 0);
    const auto config = cli::EncodeConfig(ReadFile("w.toml"), "w.toml", std::nullopt);
    ASSERT_TRUE(config.image) << config.error;
    EXPECT_EQ(Bytes(*config.image, 512), Bytes(changed, 512));

    const CliResult piped = Run({"set", "-", "header.UsbPid=0x1234"}, Bytes(image, 512));
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, Bytes(changed, 512));

    const CliResult json = Run({"set", "--json", Path("w.bin"), "header.UsbVid=0x1", "-o", Path("j.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["changes"][0]["field"], "header.UsbVid");
    EXPECT_EQ(parsed["changes"][0]["old"], "0x0c76");
    EXPECT_EQ(parsed["changes"][0]["new"], "0x0001");
}

TEST_F(CliFiles, SetRefusesAndWritesNothing)
{
    RecordingServices services;
    ImageModel bare(services);
    bare.ResetToDefaultImage();
    struct Case {
        const char* name;
        std::vector<std::string> assignments;
        int code;
        std::string error;
    };
    const Case cases[] = {
        {"unknown field", {"header.UsbPid=0x1234", "header.Nope=1"}, 2,
         "header.Nope=1: no field \"Nope\" in header"},
        {"no '='", {"header.UsbPid"}, 2, "\"header.UsbPid\" is not FIELD=VALUE"},
        {"bad value", {"header.UsbPid=12ab"}, 2, "header.UsbPid=12ab: expected a number"},
        {"out of range", {"header.MixerVolumeDefault=0"}, 2,
         "header.MixerVolumeDefault=0: 0 is out of range (1..63)"},
        {"IR mode 2", {"agc_ir.IrMode=2"}, 2, "agc_ir.IrMode=2: 2 is out of range (0, 1 or 3)"},
        {"not a page's field", {"header.EqBankIndex=3"}, 2, "no page edits this field"},
        {"no such bank", {"i2c_bank[0].SlaveAddress=1"}, 1, "has no such block (0 of them)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteImage("w.bin", bare.RomImage(), 256);
        std::vector<std::string> args = {"set", Path("w.bin")};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile("w.bin"), Bytes(bare.RomImage(), 256));
    }
}

// --- diff ----------------------------------------------------------------------------------

TEST_F(CliFiles, DiffListsFieldLevelDifferences)
{
    const RomImageBytes a = WindowImage();
    RomImageBytes b = a;
    b[26] = 0x20;
    b[3] = 0x99;
    WriteImage("a.bin", a, 512);
    WriteImage("b.bin", b, 512);
    WriteFile("a.toml", cli::ConfigText(DescribeImage(a, 1)));
    SimulatedChip chip(512);
    std::copy_n(b.begin(), 512, chip.Eeprom().begin());
    backend.Attach(chip, 0x161B, 0x0C76);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const std::string differences = "header.UsbPid: 0x161b -> 0x1620\nraw[0x0003]: 0x17 -> 0x99\n";
    const Case cases[] = {
        {"equal", {"diff", Path("a.bin"), Path("a.bin")}, 0, ""},
        {"config and image", {"diff", Path("a.toml"), Path("a.bin")}, 0, ""},
        {"different", {"diff", Path("a.bin"), Path("b.bin")}, 1, differences},
        {"against the chip", {"diff", Path("a.bin"), "--device"}, 1, differences},
        {"against the chip by IDs", {"diff", Path("a.toml"), "--device", "0c76:161b"}, 1, differences},
        {"against the chip by node", {"diff", Path("a.bin"), "--path", "/dev/hidraw0"}, 1, differences},
        {"no B", {"diff", Path("a.bin")}, 2, ""},
        {"B and the chip", {"diff", Path("a.bin"), Path("b.bin"), "--device"}, 2, ""},
        {"stdin twice", {"diff", "-", "-"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const CliResult json = Run({"diff", "--json", Path("a.bin"), Path("b.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["equal"], false);
    EXPECT_EQ(parsed["differences"][0]["field"], "header.UsbPid");
    EXPECT_EQ(parsed["differences"][0]["a"], "0x161b");
    EXPECT_EQ(parsed["differences"][1]["b"], "0x99");
}

// --- the command line's own conventions -------------------------------------------------------

TEST_F(CliFiles, HelpVersionAndUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pelmora-cli [OPTIONS] SUBCOMMAND", ""},
        {{"--version"}, 0, "pelmora-cli 1.9.2019.916", ""},
        {{}, 2, "", "A subcommand is required"},
        {{"burn"}, 2, "", "pelmora-cli: "},
        {{"dump", "--bogus", "x"}, 2, "", "pelmora-cli: run 'pelmora-cli dump --help' for more."},
        {{"dump"}, 2, "", "FILE is required"},
        {{"dump", "--format", "elf", "x.bin"}, 2, "", "--format: \"elf\" is none of bin, hex, toml"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("pelmora-cli: ", 0), 0u) << line;
    }
    for (const char* sub : {"list", "read", "write", "verify", "dump", "decode", "encode", "set", "diff"}) {
        const CliResult r = Run({sub, "--help"});
        EXPECT_EQ(r.code, 0) << sub;
        EXPECT_NE(r.out.find(std::string("Usage: pelmora-cli ") + sub), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--json"), std::string::npos) << sub;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

namespace {

// --- output formats ------------------------------------------------------------------------

// The output's extension says what it holds, for every command: decode can
// no longer turn board.bin into text, and a name that says nothing known is
// refused before anything is written.
TEST_F(CliFiles, TheOutputsExtensionDecidesItsFormat)
{
    const RomImageBytes image = WindowImage();
    WriteImage("board.bin", image, 512);
    const std::string config = cli::ConfigText(DescribeImage(image, 1));
    WriteFile("board.toml", config);
    const std::string bin = Bytes(image, 512), hex = FormatHexImage(image.data(), 512);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output;  // its name in the folder
        int code;
        std::string expected;  // "json": valid JSON; else the exact content (none when code != 0)
    };
    const Case cases[] = {
        {"decode over its own .bin", {"decode", Path("board.bin"), "-o", Path("board.bin")}, "board.bin", 0, bin},
        {"decode to .hex", {"decode", Path("board.bin"), "-o", Path("d.hex")}, "d.hex", 0, hex},
        {"decode to .toml", {"decode", Path("board.bin"), "-o", Path("d.toml")}, "d.toml", 0, config},
        {"decode to .json", {"decode", Path("board.bin"), "-o", Path("d.json")}, "d.json", 0, "json"},
        {"decode to a name without one", {"decode", Path("board.bin"), "-o", Path("plain")}, "plain", 0, config},
        {"decode to .txt", {"decode", Path("board.bin"), "-o", Path("d.txt")}, "d.txt", 2, ""},
        {"decode --json to .toml", {"decode", "--json", Path("board.bin"), "-o", Path("d.toml")}, "d.toml", 2, ""},
        {"encode to .toml", {"encode", Path("board.toml"), "-o", Path("e.toml")}, "e.toml", 0, config},
        {"encode to .json", {"encode", Path("board.toml"), "-o", Path("e.json")}, "e.json", 0, "json"},
        {"encode to .img", {"encode", Path("board.toml"), "-o", Path("e.img")}, "e.img", 2, ""},
        {"encode --format toml to .bin", {"encode", "--format", "toml", Path("board.toml"), "-o", Path("e.bin")},
         "e.bin", 2, ""},
        {"set to .hex", {"set", Path("board.bin"), "agc.AgcMax=0x10", "-o", Path("s.hex")}, "s.hex", 0, ""},
        {"set to .txt", {"set", Path("board.bin"), "agc.AgcMax=0x10", "-o", Path("s.txt")}, "s.txt", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool existed = Exists(c.output);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code != 0) {
            EXPECT_EQ(r.err.rfind("pelmora-cli: ", 0), 0u) << r.err;
            EXPECT_EQ(Exists(c.output), existed);
        } else if (c.expected == "json") {
            EXPECT_TRUE(nlohmann::json::accept(ReadFile(c.output)));
        } else if (!c.expected.empty()) {
            EXPECT_EQ(ReadFile(c.output), c.expected);
        } else {  // a .hex of the changed image
            RomImageBytes changed{};
            RecordingServices quiet;
            EXPECT_EQ(ParseHexImage(ReadFile(c.output), changed, 512, quiet), 0);
        }
    }
    EXPECT_EQ(ReadFile("board.bin"), bin);
}

}  // namespace
