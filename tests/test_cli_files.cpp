// SPDX-License-Identifier: MIT
// dump, decode, encode, set, diff and the command line's own conventions.
#include <cstdlib>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "config/config_json.h"
#include "config/config_toml.h"
#include "config/json_output.h"
#include "cli/cli_io.h"
#include "config/suggest.h"
#include "files/image_files.h"
#include "files/intel_hex.h"
#include "image/dump_text.h"
#include "image/field_table.h"
#include "image/image_fields.h"
#include "image/image_model.h"
#include "support/recording_services.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Turns the first size bytes into a std::string, so an image compares directly with ReadFile and
// with captured stdout. The iterator range keeps zero bytes, which a C-string constructor would
// stop at. size must not exceed the image's own length.
std::string Bytes(const RomImageBytes& image, unsigned size) { return std::string(image.begin(), image.begin() + size); }

// Takes the generator by reference, so successive calls continue one sequence and a fixed seed in
// the caller repeats the whole run. About half the images get the default header, and about a
// third have a chain flag forced on.
RomImageBytes RandomImage(std::mt19937& random)
{
    RomImageBytes image;
    // The cast keeps the low 8 bits of each 32-bit draw.
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    if (random() % 2 != 0)  // a header the window would make, with a chain behind it
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
    // Bit 4 of byte 143 is ExternalInitialEnable, as the flags test below checks. It is set after
    // the header copy, so the copy cannot clear it. The decoder then has to follow a chain made of
    // random bytes.
    if (random() % 3 == 0)
        image[143] |= 0x10;
    return image;
}

// An image the window's own steps made: banks, slots, the AGC/IR bank.
RomImageBytes WindowImage()
{
    // Builds the reference image through ImageModel instead of from a byte table. The bank starts
    // at byte 256 and the two 16-byte slots at 320 and 336. Tests below rely on these offsets and
    // on the values 0x12 and 0x123, so a change here must be carried into them.
    RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    // Type 1 is the 24C04 with 512 bytes. The blocks start at byte 256, which is already past the
    // end of a 24C02.
    model.SetEepromType(1);
    model.ScanBankChain();
    I2cInitBank bank = DefaultI2cInitBank;
    // This byte lands at offset 256 and reads back as i2c_bank[0].InitRegAddr[0].
    // DefaultI2cInitBank was copied first, so the shared constant stays as it is.
    bank[0] = 0x12;
    model.AddI2cBank(nullptr, bank);
    EqBank slot = DefaultEqBank;
    // The first slot says that another follows. The same struct is then edited for the second
    // slot, which carries EqBankEnd 1 as the last one.
    slot.EqBankEnd = 0;
    model.AddEqSlot(nullptr, slot);
    slot.EqBankEnd = 1;
    // Only one of the five gains leaves its default of 0x400, so a decoder that mixed up slots or
    // gain positions would show it in a wrong place.
    slot.Gain[2] = 0x123;
    model.AddEqSlot(nullptr, slot);
    // Returned by value, so the bytes outlive the local model. The array is longer than the 512
    // bytes of the 24C04, and callers cut it with Bytes or an explicit size.
    return model.RomImage();
}

using CliFiles = CliTest;

// --- the config round trip ----------------------------------------------------------------

// The config's two forms: what decode writes and what encode reads.
struct ConfigForm {
    const char* name;
    // A plain function pointer: ConfigText fits it directly, and the JSON row can use a lambda
    // because a lambda without captures converts to one.
    std::string (*write)(const ImageDescription&);
    // The arguments are the text, a name for the input and an optional EEPROM type. The tests pass
    // std::nullopt for the type, so it has to come out of the text itself.
    config::EncodedConfig (*read)(std::string_view, const std::string&, std::optional<int>);
};
// Both forms go through the same round trip tests, so a new form needs only a row here with its
// writer and its reader.
const ConfigForm kConfigForms[] = {
    {"TOML", config::ConfigText, config::EncodeConfig},
    {"JSON", [](const ImageDescription& d) { return config::DumpJson(config::DescriptionJson(d), 2); },
     config::EncodeJsonConfig},
};

// encode(decode(x)) gives back every byte: for random images of every size,
// through each form of the config.
TEST(ConfigRoundTrip, RandomImagesComeBackThroughTheirConfigText)
{
    // Each form gets 600 images, 150 for each of the four EEPROM types. A failure is traced by the
    // form's name, the type and the round.
    for (const ConfigForm& form : kConfigForms) {
        SCOPED_TRACE(form.name);
        // Constructed anew for each form with the same seed, so TOML and JSON are tried on
        // identical images and a failure can be repeated.
        std::mt19937 random(4242);
        for (int type = 0; type < 4; ++type)
            for (int round = 0; round < 150; ++round) {
                // The random bytes fill the whole array whatever the type is, so a describer that
                // read past the type's end would meet noise there and not a tidy fill.
                const RomImageBytes image = RandomImage(random);
                const std::string text = form.write(DescribeImage(image, type));
                const auto config = form.read(text, "x", std::nullopt);
                // ASSERT and not EXPECT, because the optional is dereferenced below. The text goes
                // into the message since the random image exists nowhere else.
                ASSERT_TRUE(config.image) << config.error << "\n" << text;
                // No type was passed to the reader, so this shows that the text names the type on
                // its own.
                ASSERT_EQ(config.eepromType, type);
                const unsigned size = ImageModel::RomSizeOf(type);
                // Only the bytes within the EEPROM are compared. What the random image holds past
                // that size is not part of the description and need not come back.
                ASSERT_EQ(Bytes(*config.image, size), Bytes(image, size)) << "type " << type << " round " << round;
            }
    }
}

TEST(ConfigRoundTrip, TheFuzzSeedsComeBackThroughTheirConfigText)
{
    // Counts the seeds that were really tried. Malformed config seeds are skipped before the
    // count, so they do not add to it.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(PELMORA_SOURCE_DIR "/fuzz/seeds")) {
        if (!entry.is_regular_file())
            continue;
        // Binary mode and stream buffer iterators take the seed byte for byte, without newline
        // translation or skipped white space.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A config seed is a config; any other seed is taken as image bytes.
        if (entry.path().extension() == ".toml") {
            // The config seed is encoded first to get an image, since the seed's own text may
            // leave out fields or be laid out differently. The round trip then starts from that
            // image.
            const auto first = config::EncodeConfig(bytes, entry.path().string(), std::nullopt);
            if (!first.image)
                continue;  // a seed of a malformed config
            const std::string text = config::ConfigText(DescribeImage(*first.image, first.eepromType));
            const auto second = config::EncodeConfig(text, "again.toml", std::nullopt);
            ASSERT_TRUE(second.image) << second.error;
            // Compares the whole arrays, not just the bytes of the type. Both images come from
            // EncodeConfig, so they must also agree on what it leaves past the EEPROM's end.
            EXPECT_EQ(*second.image, *first.image) << entry.path();
            ++files;
            continue;
        }
        RomImageBytes image;
        // Fill first, then overlay: a seed shorter than the image is padded with 0xFF, and
        // copy_n's limit cuts a longer one at the image's length. Either way the describer gets a
        // full array.
        image.fill(0xFF);
        std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
        // A seed without the .toml extension is read as each of the four types in both forms,
        // which makes eight round trips for one file.
        for (const ConfigForm& form : kConfigForms)
            for (int type = 0; type < 4; ++type) {
                const auto config = form.read(form.write(DescribeImage(image, type)), "x", std::nullopt);
                ASSERT_TRUE(config.image) << form.name << ": " << config.error;
                const unsigned size = ImageModel::RomSizeOf(type);
                EXPECT_EQ(Bytes(*config.image, size), Bytes(image, size))
                    << entry.path() << " type " << type << " " << form.name;
            }
        ++files;
    }
    // Without this check an empty seeds folder would let the test pass without having compared
    // anything.
    EXPECT_GT(files, 3);
}

// --- decode and encode -----------------------------------------------------------------------

TEST_F(CliFiles, DecodeThenEncodeGivesTheSameBytes)
{
    // Each case runs decode to c.toml and then encode from it, so the rows differ only in how the
    // image enters and leaves. The files are reused between rows, and the ASSERTs on the exit
    // codes stop the test before a stale output could be compared.
    const RomImageBytes image = WindowImage();
    struct Case {
        const char* name;
        std::vector<std::string> decode;
        std::string stdinText;
        std::vector<std::string> encode;
        // The number of bytes the output must hold. It follows the type that decode saw, not the
        // length of the source array.
        unsigned size;
    };
    WriteImage("w.bin", image, 512);
    WriteFile("w.hex", FormatHexImage(image.data(), 512));
    // The 24C02 row pipes only the first 256 bytes, while the header in them still announces a
    // bank and slots from byte 256 on. Those header bytes must come back unchanged although the
    // blocks themselves are cut away.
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
        // The output path is the last argument of each encode command. ReadFile takes a name
        // within the test folder, so the folder part is stripped on the next line.
        const std::string out = c.encode.back();
        const std::string written = ReadFile(std::filesystem::path(out).filename().string());
        // Hex text is expected either by extension or because the command has --format. Only the
        // last row has that option as its second argument, and there it overrides what the name
        // o.img would say.
        const bool hex = out.ends_with(".hex") || c.encode[1] == "--format";
        EXPECT_EQ(written, hex ? FormatHexImage(image.data(), c.size) : Bytes(image, c.size));
    }
    // The config names the blocks the window made.
    const std::string config = Run({"decode", Path("w.bin")}).out;
    // Spot checks of the text, including number bases: IDs and gains are written in hex, the
    // volume in decimal. The lone 0x123 shows that the second slot's edited gain kept its
    // position.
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
    // The four sizes that name a type by themselves. EepromTypeForSize returns an optional, and it
    // may be dereferenced here because each of these sizes has a type.
    for (unsigned size : {256u, 512u, 1024u, 2048u}) {
        WriteImage("s.bin", image, size);
        const CliResult r = Run({"decode", Path("s.bin")});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("eeprom = \"" + EepromTypeName(*EepromTypeForSize(size)) + "\""), std::string::npos);
    }
    // 300 bytes lies between a 24C02 and a 24C04 and matches neither. decode must ask for the type
    // with exit code 2 and not round up or down.
    WriteImage("s.bin", image, 300);
    CliResult r = Run({"decode", Path("s.bin")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot tell the EEPROM type of " + Path("s.bin") + " from its 300 bytes"),
              std::string::npos)
        << r.err;
    // With the type given, the surplus of 44 bytes is only a warning and the first 256 bytes are
    // decoded. An Intel HEX input past the named size is refused instead, as a later test shows.
    r = Run({"decode", "--type", "24C02", Path("s.bin")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("warning: File length is greater than 256 bytes"), std::string::npos) << r.err;
}

TEST_F(CliFiles, DecodeJson)
{
    WriteImage("w.bin", WindowImage(), 512);
    const CliResult r = Run({"decode", "--json", Path("w.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    // parse throws on invalid JSON, which fails the test, so this line also checks that stdout
    // holds nothing besides the document.
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["eeprom"], "24C04");
    // JSON carries plain numbers, so the hex notation that the TOML form uses for IDs does not
    // matter here.
    EXPECT_EQ(json["header"]["UsbVid"], 0x0C76);
    EXPECT_EQ(json["header"]["ProductString"], "USB PnP Audio Device");
    EXPECT_EQ(json["header"]["MicBoostControl"], true);
    // In JSON the serial number is an array of six bytes, while the TOML reader asks for a string
    // of 12 hex digits.
    EXPECT_EQ(json["header"]["SerialNumber"], nlohmann::json::array({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(json["i2c_bank"][0]["InitRegAddr"][0], 0x12);
    EXPECT_EQ(json["eq_bank"].size(), 2u);
    EXPECT_EQ(json["eq_bank"][1]["Gain"][2], 0x123);
    // An image built by the window has no byte that a field or a default does not account for, so
    // nothing is left to list by offset.
    EXPECT_TRUE(json["raw"].empty());
}

// Each malformed config is refused with its line and field, and nothing is written.
TEST_F(CliFiles, MalformedConfigsNameTheLineAndTheField)
{
    struct Case {
        const char* name;
        std::string config;
        // Starts with the line number, so each row fixes the line as well as the field path and
        // the start of the reason. The match is a search, so more text may follow.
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
        // encode answers a malformed config with 1. The diff test expects 2 for one, because there
        // 1 already means that the inputs differ.
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(Path("c.toml") + ":" + c.error), std::string::npos) << r.err;
        // Checked after each case. The output file is never created in this test, so its absence
        // shows that the config is judged before the output is opened.
        EXPECT_FALSE(Exists("o.bin"));
    }
}

// The flags and the EQ bank index a config leaves out follow its blocks.
TEST_F(CliFiles, AConfigWithBlocksButNoFlagsGetsTheFlagsTheWindowWouldSet)
{
    // There is no [header] table here. Its values must come from the defaults, and the flags and
    // the index from the blocks that are present.
    WriteFile("c.toml", "eeprom = \"24C04\"\n[[i2c_bank]]\n[agc_ir]\n[[eq_bank]]\n");
    const CliResult r = Run({"encode", Path("c.toml"), "-o", Path("o.bin")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string image = ReadFile("o.bin");
    // The flags share their bytes with other bits, so each check masks out the bits it is about.
    // The comparison with the model below covers the rest.
    EXPECT_EQ(static_cast<std::uint8_t>(image[143]) & 0x10, 0x10);  // ExternalInitialEnable
    EXPECT_EQ(static_cast<std::uint8_t>(image[141]) & 0x01, 0x01);  // EqExtendEnable
    // The index counts units of 16 bytes: 0x14 * 16 = 0x140, which is byte 320, the place right
    // after the bank and the AGC/IR bank.
    EXPECT_EQ(static_cast<std::uint8_t>(image[142]) & 0x7F, 0x14);  // EqBankIndex: slots at 0x140
    // What the window makes of the same: one bank, the AGC/IR bank, one slot.
    RecordingServices services;
    // Builds the same content through the model, so the config encoder is held to the model's
    // result for all 512 bytes and not only for the three masked checks above.
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(1);
    model.ScanBankChain();
    // No call here names the AGC/IR bank, yet the config lists it in [agc_ir]. The images can only
    // be equal if the model places it itself when a bank is added.
    model.AddI2cBank(nullptr, DefaultI2cInitBank);
    model.AddEqSlot(nullptr, DefaultEqBank);
    EXPECT_EQ(image, Bytes(model.RomImage(), 512));
}

TEST_F(CliFiles, AShortConfigTakesTheDefaultsForWhatItLeavesOut)
{
    WriteFile("c.toml", "eeprom = \"24C02\"\n[header]\nUsbPid = 0x1234\nProductString = \"Board\"\n");
    // With "-" as the output the raw image goes to stdout, so it can be compared without a file in
    // between.
    const CliResult r = Run({"encode", Path("c.toml"), "-o", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    RomImageBytes expected;
    // The expected image is built in layers: a fill of 0xFF, the default header over it, then the
    // two fields the config names. The order matters, since each layer overwrites part of the one
    // before.
    expected.fill(0xFF);
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), expected.begin());
    // The product ID is stored low byte first, so 0x1234 becomes 0x34 at byte 26 and 0x12 at byte
    // 27.
    expected[26] = 0x34;
    expected[27] = 0x12;
    // The text field is 28 bytes from offset 34. It is cleared before "Board" is copied in,
    // because the default text is longer and its tail would otherwise stay: 5 letters are followed
    // by 23 zeros.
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
    // Only 256 bytes go into the .hex file, so its row has to get the 24C02 from the number of
    // bytes in the text, not from the length of the file.
    WriteFile("w.hex", FormatHexImage(image.data(), 256));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinText;
        // The exit code sets two failures apart: 2 when the type cannot be told from the input, 1
        // when the file cannot be read.
        int code;
        unsigned size;
    };
    // The "abcd" input could also be taken as hex digits, but neither four bytes nor two make up
    // an EEPROM size. The row with --type reads the 512-byte file as a 24C02, so the dump stops at
    // byte 256.
    const Case cases[] = {
        {".bin", {"dump", Path("w.bin")}, "", 0, 512},
        {".hex", {"dump", Path("w.hex")}, "", 0, 256},
        {"stdin bin", {"dump", "-"}, Bytes(image, 1024), 0, 1024},
        {"stdin hex by its content", {"dump", "-"}, FormatHexImage(image.data(), 256), 0, 256},
        {"--type", {"dump", "--type", "24C02", Path("w.bin")}, "", 0, 256},
        {"odd size", {"dump", "-"}, "abcd", 2, 0},
        {"no file", {"dump", Path("none.bin")}, "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args, c.stdinText);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == 0) {
            // The command adds one final newline to what DumpText returns, and nothing else.
            EXPECT_EQ(r.out, DumpText(image, c.size) + "\n");
        }
    }
    const CliResult json = Run({"dump", "--json", Path("w.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["bytes"], 512);
    // 512 bytes at 16 to a row give 32 rows. ASSERT, because the loop below indexes them.
    ASSERT_EQ(parsed["rows"].size(), 32u);
    for (unsigned row = 0; row < 32; ++row) {
        EXPECT_EQ(parsed["rows"][row]["offset"], 16 * row);
        // Converting to bytes makes the comparison one of values. The JSON numbers do not have to
        // match the text dump's formatting.
        EXPECT_EQ(parsed["rows"][row]["data"].get<std::vector<std::uint8_t>>(),
                  std::vector<std::uint8_t>(image.begin() + 16 * row, image.begin() + 16 * row + 16));
    }
}

// --- set -----------------------------------------------------------------------------------

TEST_F(CliFiles, SetChangesFieldsAsThePagesDo)
{
    const RomImageBytes image = WindowImage();
    struct Case {
        const char* name;
        std::vector<std::string> assignments;
        // Lists whole bytes as they are after the change, including bits of neighbouring fields
        // that share the byte. A set that cleared its neighbours would therefore fail.
        std::vector<std::pair<unsigned, std::uint8_t>> bytes;  // offset, value after
        std::string out;
    };
    std::vector<std::pair<unsigned, std::uint8_t>> bench;  // "Bench", zero-padded to 28 bytes
    // Offsets 34 to 61: the five letters first, then 23 zeros. The zeros are listed too, because
    // the shorter text must wipe what is left of the old one.
    for (unsigned i = 0; i < 28; ++i)
        bench.emplace_back(34 + i, i < 5 ? "Bench"[i] : 0);
    // The slot row in numbers: slots start at 320 and take 16 bytes, so slot 1 is at 336 and its
    // Gain[2] at byte 3 of the slot. 0x456 is stored low byte first, giving 0x56 at 339 and 0x04
    // at 340. The output line shows the old and the new value in the field's own base, so the
    // volume is decimal and the ID is hex.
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
        // Written again for each case, because set without -o edits the file in place and the next
        // case expects the original values.
        WriteImage("w.bin", image, 512);
        std::vector<std::string> args = {"set", Path("w.bin")};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        const std::string after = ReadFile("w.bin");
        // The size is asserted before the bytes are indexed, and it also shows that set did not
        // shorten or extend the file.
        ASSERT_EQ(after.size(), 512u);
        for (const auto& [offset, value] : c.bytes)
            EXPECT_EQ(static_cast<std::uint8_t>(after[offset]), value) << offset;
        // Nothing else changed.
        std::string expected = Bytes(image, 512);
        // The expected file is the original with just the listed bytes replaced. Comparing it
        // whole catches a stray write at an offset the table does not mention.
        for (const auto& [offset, value] : c.bytes)
            expected[offset] = static_cast<char>(value);
        EXPECT_EQ(after, expected);
    }
}

TEST_F(CliFiles, SetWritesWhereToldAndKeepsTheFormat)
{
    const RomImageBytes image = WindowImage();
    WriteImage("w.bin", image, 512);
    WriteFile("w.toml", config::ConfigText(DescribeImage(image, 1)));

    // With -o the result goes to the new file in the format of its extension, so a .bin input
    // yields hex text here.
    ASSERT_EQ(Run({"set", Path("w.bin"), "header.UsbPid=0x1234", "-o", Path("o.hex")}).code, 0);
    EXPECT_EQ(ReadFile("w.bin"), Bytes(image, 512));  // the input stays
    RomImageBytes changed = image;
    changed[26] = 0x34;
    changed[27] = 0x12;
    EXPECT_EQ(ReadFile("o.hex"), FormatHexImage(changed.data(), 512));

    // Without -o a config is edited in place and stays a config. It is read back through
    // EncodeConfig, because its meaning is what counts here and not its layout.
    ASSERT_EQ(Run({"set", Path("w.toml"), "header.UsbPid=0x1234"}).code, 0);
    const auto config = config::EncodeConfig(ReadFile("w.toml"), "w.toml", std::nullopt);
    ASSERT_TRUE(config.image) << config.error;
    EXPECT_EQ(Bytes(*config.image, 512), Bytes(changed, 512));

    // With "-" as the input the changed image goes to stdout. The exact comparison shows that the
    // list of changes is kept out of that stream.
    const CliResult piped = Run({"set", "-", "header.UsbPid=0x1234"}, Bytes(image, 512));
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, Bytes(changed, 512));

    // The image goes to a file here, so stdout is free for the JSON. The old ID is still 0x0C76
    // because the first command in this test left w.bin alone.
    const CliResult json = Run({"set", "--json", Path("w.bin"), "header.UsbVid=0x1", "-o", Path("j.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["changes"][0]["field"], "header.UsbVid");
    EXPECT_EQ(parsed["changes"][0]["old"], 0x0C76);
    EXPECT_EQ(parsed["changes"][0]["new"], 0x0001);
}

TEST_F(CliFiles, SetRefusesAndWritesNothing)
{
    // A default image without added blocks, which is what makes the last row's "0 of them" true.
    RecordingServices services;
    ImageModel bare(services);
    bare.ResetToDefaultImage();
    struct Case {
        const char* name;
        std::vector<std::string> assignments;
        int code;
        std::string error;
    };
    // Exit code 2 is for an assignment that is wrong by itself, 1 for one that only this image
    // cannot take, such as a bank it does not have. The first row puts a good assignment before a
    // bad one: the file must stay as it was, so the good one may not be written on its own.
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
        // Compares the content and not just the exit code, since set would write to this same file
        // if it went ahead.
        EXPECT_EQ(ReadFile("w.bin"), Bytes(bare.RomImage(), 256));
    }
}

// --- diff ----------------------------------------------------------------------------------

TEST_F(CliFiles, DiffListsFieldLevelDifferences)
{
    const RomImageBytes a = WindowImage();
    RomImageBytes b = a;
    // Byte 26 is the low byte of the product ID, so 0x161b becomes 0x1620. Byte 3 belongs to no
    // named field, so its change must show up as a raw offset.
    b[26] = 0x20;
    b[3] = 0x99;
    WriteImage("a.bin", a, 512);
    WriteImage("b.bin", b, 512);
    WriteFile("a.toml", config::ConfigText(DescribeImage(a, 1)));
    // The simulated chip holds the same bytes as b.bin, so the rows that compare with the chip
    // expect the same text as the row with the two files.
    SimulatedChip chip(512);
    std::copy_n(b.begin(), 512, chip.Eeprom().begin());
    // The product ID comes first here, while --device takes vendor:product. The chip enumerates as
    // 161B although its EEPROM already says 1620, so selecting by 0c76:1620 must find nothing.
    backend.Attach(chip, 0x161B, 0x0C76);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // The field difference comes before the raw one although byte 3 lies ahead of byte 26: the
    // list is not in the order of the offsets.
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
        // As cmp(1): what cannot be compared is trouble (2), never "different" (1).
        {"A missing", {"diff", Path("none.bin"), Path("b.bin")}, 2, ""},
        {"B missing", {"diff", Path("a.bin"), Path("none.bin")}, 2, ""},
        {"a bad config", {"diff", Path("bad.toml"), Path("a.bin")}, 2, ""},
        {"a garbled .hex", {"diff", Path("bad.hex"), Path("a.bin")}, 2, ""},
        {"no chip with the IDs", {"diff", Path("a.bin"), "--device=0c76:1620"}, 2, ""},
        {"no such node", {"diff", Path("a.bin"), "--path", "/dev/hidraw5"}, 2, ""},
        {"misspelled option", {"diff", Path("a.bin"), Path("b.bin"), "--jsn"}, 2, ""},
    };
    // The two bad inputs are written after the table but before the loop that runs it. The table
    // holds only their paths, so this order is fine.
    WriteFile("bad.toml", "[header]\nUsbPid = \"twelve\"\n");
    WriteFile("bad.hex", "C7\n6Z\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Checked for failures as well: when the inputs cannot be compared, stdout must stay
        // empty, so a script cannot mistake an error for a difference.
        EXPECT_EQ(r.out, c.out);
    }
    const CliResult json = Run({"diff", "--json", Path("a.bin"), Path("b.bin")});
    const auto parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["equal"], false);
    EXPECT_EQ(parsed["differences"][0]["field"], "header.UsbPid");
    EXPECT_EQ(parsed["differences"][0]["a"], 0x161B);
    // A is the first argument and B the second, so a holds the file's old ID and b the changed
    // one. Swapping them would reverse the arrow in the text form too.
    EXPECT_EQ(parsed["differences"][0]["b"], 0x1620);
    EXPECT_EQ(parsed["differences"][1]["field"], "raw[0x0003]");
    EXPECT_EQ(parsed["differences"][1]["b"], 0x99);
}

// --- the command line's own conventions -------------------------------------------------------

TEST_F(CliFiles, HelpVersionAndUsageErrors)
{
    // out and err are parts that must occur in the output. An empty string is found in any text,
    // so "" means that the row checks nothing on that stream.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: pelmora-cli [OPTIONS] SUBCOMMAND", ""},
        {{"help"}, 0, "Usage: pelmora-cli [OPTIONS] SUBCOMMAND", ""},
        {{"help", "set"}, 0, "FIELD=VALUE", ""},
        {{"help", "diff"}, 0, "2 when they could not be\ncompared", ""},
        {{"help", "verify"}, 0, "1 when they differ, 2 when they", ""},
        {{"--help"}, 0, "    2  trouble: a usage error, or they could not be compared", ""},
        {{"--version"}, 0, "pelmora-cli 1.9.2019.916 (commit ", ""},
        {{"-V"}, 0, "pelmora-cli 1.9.2019.916 (commit ", ""},
        {{}, 2, "", "pelmora-cli: a command is required\npelmora-cli: run 'pelmora-cli --help' for more."},
        {{"frob"}, 2, "", "pelmora-cli: unknown command 'frob'\npelmora-cli: run 'pelmora-cli --help'"},
        {{"help", "frob"}, 2, "", "pelmora-cli: unknown command 'frob'\n"},
        {{"help", "dcode"}, 2, "", "unknown command 'dcode'; did you mean 'decode'?"},
        {{"--verison"}, 2, "", "pelmora-cli: unknown option '--verison'; did you mean '--version'?"},
        {{"-x"}, 2, "", "pelmora-cli: unknown option '-x'\n"},
        {{"dump", "--jsno", "x.bin"}, 2, "",
         "pelmora-cli: dump: unknown option '--jsno'; did you mean '--json'?\npelmora-cli: run 'pelmora-cli dump --help'"},
        {{"decode", "x.bin", "y.bin"}, 2, "", "decode: unexpected argument 'y.bin'"},
        // The misspelling is the cause: named before what follows from it.
        {{"read", "--outptu", "x.bin"}, 2, "",
         "pelmora-cli: read: unknown option '--outptu'; did you mean '--output'?\n"
         "pelmora-cli: read: --output is required\n"},
        {{"burn"}, 2, "", "pelmora-cli: "},
        {{"dump", "--bogus", "x"}, 2, "", "pelmora-cli: run 'pelmora-cli dump --help' for more."},
        {{"dump"}, 2, "", "FILE is required"},
        {{"dump", "--format", "elf", "x.bin"}, 2, "", "--format: \"elf\" is none of bin, hex, ihex, toml, json"},
        {{"help"}, 0, "  completion ", ""},
        // The parser's own wording becomes what the user did.
        {{"dump", "--type", "24C02", "--type", "24C04", "x.bin"}, 2, "", "pelmora-cli: dump: --type given twice\n"},
        {{"read", "-o", "a.bin", "-o", "b.bin"}, 2, "", "pelmora-cli: read: --output given twice"},
        {{"dump", "--type", "24C02", "--type", "24C04", "--type", "24C08", "x.bin"}, 2, "", "--type given 3 times"},
        {{"dump", "x.bin", "--type"}, 2, "", "pelmora-cli: dump: --type needs a value"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << ::testing::PrintToString(c.args) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // This phrase is the option parser's own wording for a wrong number of values. It must not
        // reach the user, even when a row expects some other message.
        EXPECT_EQ(r.err.find("required but received"), std::string::npos) << r.err;
        std::istringstream lines(r.err);
        // Takes stderr apart line by line, so the second line of a two-line message must carry the
        // program's name as well.
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("pelmora-cli: ", 0), 0u) << line;
    }
    const CliResult helpOfHelp = Run({"help", "help"});
    EXPECT_EQ(helpOfHelp.code, 0) << helpOfHelp.err;
    EXPECT_NE(helpOfHelp.out.find("Usage: pelmora-cli help [OPTIONS] [COMMAND]"), std::string::npos) << helpOfHelp.out;
    // Both ways of asking for the help of help must print the same text.
    EXPECT_EQ(Run({"help", "--help"}).out, helpOfHelp.out);
    for (const char* sub :
         {"list", "read", "write", "verify", "dump", "decode", "encode", "set", "diff", "fields", "describe"}) {
        const CliResult r = Run({sub, "--help"});
        EXPECT_EQ(r.code, 0) << sub;
        EXPECT_NE(r.out.find(std::string("Usage: pelmora-cli ") + sub), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--json"), std::string::npos) << sub;
        // Wherever --format is taken, json is one of its values.
        if (r.out.find("--format") != std::string::npos) {
            // The list of values is compared as one string, so a format added or reordered in one
            // command's help but not in this line shows up here.
            EXPECT_NE(r.out.find("--format bin|hex|ihex|toml|json"), std::string::npos) << r.out;
        }
        // Help that was asked for is a result, so it goes to stdout and leaves stderr empty.
        EXPECT_EQ(r.err, "");
        const CliResult help = Run({"help", sub});  // the same text by the other way in
        EXPECT_EQ(help.code, 0) << sub;
        EXPECT_EQ(help.out, r.out);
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
    const std::string config = config::ConfigText(DescribeImage(image, 1));
    WriteFile("board.toml", config);
    const std::string bin = Bytes(image, 512), hex = FormatHexImage(image.data(), 512);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* output;  // its name in the folder
        int code;
        // Three meanings share this member: "json" asks only for valid JSON, other text for an
        // exact match, and an empty string with code 0 for a readable hex image.
        std::string expected;  // "json": valid JSON; else the exact content (none when code != 0)
    };
    // A name without an extension falls back to the config text. An extension that is unknown, or
    // that contradicts an explicit format such as --json or --format toml, is refused with 2.
    const Case cases[] = {
        {"decode over its own .bin", {"decode", Path("board.bin"), "-o", Path("board.bin")}, "board.bin", 2, ""},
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
        // The first row names an existing file as its output while the other refused rows name new
        // ones. Comparing with the state before the run covers both: no file may appear and none
        // may vanish.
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
            // Zero is the parser's success result. The recording services take what it would
            // otherwise report. This branch checks that the text is a readable image, not which
            // value was set.
            EXPECT_EQ(ParseHexImage(ReadFile(c.output), changed, 512, quiet), 0);
        }
    }
    // Checked once after the loop, so it covers each command that took board.bin as its input,
    // including the one told to write over it.
    EXPECT_EQ(ReadFile("board.bin"), bin);
}

}  // namespace

namespace {

// --- did you mean ---------------------------------------------------------------------------

TEST(NearestName, SuggestsWhatAMisspellingMeantAndNothingFarFetched)
{
    // A list of its own instead of the program's commands, so the expected suggestions do not
    // shift when a command is added.
    const std::vector<std::string> commands = {"help", "list", "read", "write", "verify", "dump", "decode",
                                               "encode", "set", "diff", "burn", "log", "fields", "describe"};
    const std::vector<std::string> options = {"--help", "-h", "--json", "--type", "--format", "-o", "--output"};
    struct Case {
        const char* word;
        const std::vector<std::string>* candidates;
        const char* nearest;  // nullptr: no suggestion
    };
    // Two rules besides edit distance show here. A word that begins exactly one candidate finds
    // it, so "enc" gives "encode", while "d" begins dump, decode, diff and describe and gives
    // nothing. A tie is no answer either: "-x" is one letter away from both -h and -o.
    const Case cases[] = {
        {"decod", &commands, "decode"},     // a letter missing
        {"lst", &commands, "list"},         // short word, one edit
        {"verfiy", &commands, "verify"},    // two letters swapped
        {"WRITE", &commands, "write"},      // case only
        {"describ", &commands, "describe"}, // the longer of two near names
        {"enc", &commands, "encode"},       // the start of one command only
        {"d", &commands, nullptr},          // the start of several
        {"frob", &commands, nullptr},       // near nothing
        {"config", &commands, nullptr},     // as many letters as "decode" but near nothing
        {"--jsn", &options, "--json"},
        {"--formt", &options, "--format"},
        {"-x", &options, nullptr},          // one letter from every short option: no guess
        {"-H", &options, "-h"},
        {"", &options, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const auto nearest = config::NearestName(c.word, *c.candidates);
        if (c.nearest == nullptr) {
            // The optional is dereferenced only when the check fails, since the message is built
            // only then, and in that case it does hold a value.
            EXPECT_FALSE(nearest.has_value()) << *nearest;
        } else {
            EXPECT_EQ(nearest.value_or("(none)"), c.nearest);
        }
    }
}

TEST(NearestName, EditDistanceCountsInsertionsDeletionsReplacementsAndSwaps)
{
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    // Case is ignored, so UsbPid and usbpid are at distance 0, and a swap of neighbours costs 1.
    // For "ca" and "abc", swapping to "ac" and then inserting b would take 2 edits, but the
    // insertion falls inside the swapped pair. The result is therefore 3.
    const Case cases[] = {
        {"", "", 0},       {"abc", "", 3},        {"", "abc", 3},        {"kitten", "sitting", 3},
        {"ab", "ba", 1},   {"verfiy", "verify", 1}, {"UsbPid", "usbpid", 0}, {"abcdef", "abdcef", 1},
        {"ca", "abc", 3},  // no edit may touch a swapped pair again
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config::EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        // Run in both directions, because an insertion one way is a deletion the other way and
        // both must cost the same.
        EXPECT_EQ(config::EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

// A misspelled field gets the nearest real one, in every place a field is named.
TEST_F(CliFiles, AMisspelledFieldNameGetsDidYouMean)
{
    WriteImage("w.bin", WindowImage(), 512);
    WriteFile("typo.toml", "eeprom = \"24C04\"\n[header]\nUsbPd = 0x1234\n");
    WriteFile("section.toml", "eeprom = \"24C04\"\n[haeder]\nUsbPid = 0x1234\n");
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    // set and describe suggest the full path and keep the indexes the user typed, as in
    // eq_bank[1].Gain[2]. For a config the suggestion is the bare field or section name, as it
    // would stand in the file.
    const Case cases[] = {
        {{"set", Path("w.bin"), "header.UsbPd=0x1234"}, "did you mean 'header.UsbPid'?"},
        {{"set", Path("w.bin"), "header.usbpid=0x1234"}, "did you mean 'header.UsbPid'?"},
        {{"set", Path("w.bin"), "eq_bank[1].Gian[2]=0x10"}, "did you mean 'eq_bank[1].Gain[2]'?"},
        {{"set", Path("w.bin"), "agc.AgcMx=1"}, "did you mean 'agc.AgcMax'?"},
        {{"describe", "three_d.LeftAlfa"}, "did you mean 'three_d.LeftAlpha'?"},
        {{"describe", "heder.UsbVid"}, "did you mean 'header.UsbVid'?"},
        {{"encode", Path("typo.toml"), "-o", Path("out.bin")}, "did you mean 'UsbPid'?"},
        {{"encode", Path("section.toml"), "-o", Path("out.bin")}, "did you mean 'header'?"},
        {{"diff", Path("typo.toml"), Path("w.bin")}, "did you mean 'UsbPid'?"},
    };
    const std::string before = ReadFile("w.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = Run(c.args);
        // Only tested for being nonzero, since the commands in the table do not share one exit
        // code for a bad name.
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // Checked after the loop, so it covers the whole set of commands that name w.bin.
    EXPECT_EQ(ReadFile("w.bin"), before);
    EXPECT_FALSE(Exists("out.bin"));
    // Nothing close: no guess.
    const CliResult far = Run({"describe", "header.Zzzzzzzz"});
    EXPECT_EQ(far.code, 2);
    EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

// --- a garbled .hex -----------------------------------------------------------------------

// The first bad character is named with its line and column, in every
// command that reads an image; an Intel HEX file is called that.
TEST_F(CliFiles, AGarbledHexNamesTheLineAndColumnOfTheFirstBadCharacter)
{
    // 256 lines of one byte each make a full 24C02. With it a bad character can stand after enough
    // bytes have been read, and CR LF shows that the carriage return is not reported as a bad
    // character.
    std::string good;
    for (int i = 0; i < 256; ++i)
        good += "A5\r\n";
    struct Case {
        const char* name;
        std::string content;
        const char* err;  // after "FILE"
    };
    // Lines and columns count from 1 and spaces count too, so in "  0g" the g is in column 4.
    // "\x01" and "0" are separate literals because a hex escape would otherwise swallow the digit
    // after it. In the Intel HEX row the bytes add up to 0x10 + 0xC7 + 0x60 = 0x137. The low byte
    // is 0x37, and 0x100 - 0x37 gives the C9 of the message. A colon and 40 digits come before the
    // checksum, hence column 42.
    const Case cases[] = {
        {"letter on line 2", "C7\r\n6Z\r\n" + good, ":2:2: 'Z' is no hex digit"},
        {"after spaces", "C7 60\n  0g 12\n", ":2:4: 'g' is no hex digit"},
        {"after the bytes of the type", good + "A5 #\n", ":257:4: '#' is no hex digit"},
        {"control byte", "C7\n\x01" "0\n", ":2:1: byte 0x01 is no hex digit"},
        {"odd digits", "C7\n60\n5\n", ":3:1: the digit '5' has no partner"},
        {"Intel HEX", ":10000000C76000000000000000000000000000009A\n:00000001FF\n",
         ":1:42: checksum 9A is wrong, the record's bytes give C9 (in an Intel HEX image)"},
    };
    for (const Case& c : cases) {
        WriteFile("bad.hex", c.content);
        struct Via {
            std::vector<std::string> args;
            std::string input, name;
            int code;
        };
        // The same content goes in by four ways. On stdin there is no file name, so the message
        // says "stdin" and the format is given by option. diff answers 2 where the others answer
        // 1, as its own exit codes require.
        const Via vias[] = {
            {{"dump", Path("bad.hex")}, "", Path("bad.hex"), 1},
            {{"decode", "--format", "hex", "-"}, c.content, "stdin", 1},
            {{"write", "--no-backup", Path("bad.hex")}, "", Path("bad.hex"), 1},
            {{"diff", Path("bad.hex"), Path("bad.hex")}, "", Path("bad.hex"), 2},
        };
        for (const Via& via : vias) {
            SCOPED_TRACE(std::string(c.name) + ": " + via.args[0]);
            const CliResult r = Run(via.args, via.input);
            EXPECT_EQ(r.code, via.code) << r.err;
            // Position 0 makes this the first thing the user reads. What went wrong with the text
            // must come before anything that follows from it.
            EXPECT_EQ(r.err.find("pelmora-cli: " + via.name + c.err), 0u) << r.err;
            // Text that stops at a bad character also yields too few bytes for a type. Reporting
            // that as well would hide the real cause.
            EXPECT_EQ(r.err.find("cannot tell the EEPROM type"), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

// --- Intel HEX ---------------------------------------------------------------------------

// Read by the .ihx/.ihex name, by a .hex that starts with ':', by --format
// ihex and by its content on stdin: every way gives the .bin's config.
TEST_F(CliFiles, IntelHexIsReadWhereverAnImageIs)
{
    const RomImageBytes image = WindowImage();
    WriteImage("w.bin", image, 512);
    // The plain .bin decode is the yardstick. The rows below must give exactly this text, so the
    // config may not depend on how the image was stored.
    const CliResult expected = Run({"decode", Path("w.bin")});
    ASSERT_EQ(expected.code, 0) << expected.err;
    std::string crlf;
    // Rewrites each newline as CR LF, to show that records with DOS line ends read the same.
    for (const char c : FormatIntelHex(image.data(), 512))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string file, content, input;
    };
    // The extension is matched without regard to case, as w.IHEX shows. The name w.txt says
    // nothing about the content, so that row has to pass --format.
    const Case cases[] = {
        {".ihx", {"decode", Path("w.ihx")}, "w.ihx", FormatIntelHex(image.data(), 512), ""},
        {".IHEX with CR LF", {"decode", Path("w.IHEX")}, "w.IHEX", crlf, ""},
        {".hex holding records", {"decode", Path("w.hex")}, "w.hex", FormatIntelHex(image.data(), 512), ""},
        {"--format ihex", {"decode", "--format", "ihex", Path("w.txt")}, "w.txt", FormatIntelHex(image.data(), 512), ""},
        {"stdin", {"decode", "-"}, "", "", FormatIntelHex(image.data(), 512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty())
            WriteFile(c.file, c.content);
        const CliResult r = Run(c.args, c.input);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
    }
}

// A record text that says two things is refused by every command that reads
// an image, naming the line and column, and nothing is written.
TEST_F(CliFiles, IntelHexThatSaysTwoThingsIsRefused)
{
    const RomImageBytes image = WindowImage();
    const std::string good = FormatIntelHex(image.data(), 512);
    // Each record ends with a newline, so this count is also the number of the line that holds the
    // end record.
    const std::size_t records = std::count(good.begin(), good.end(), '\n');  // the end record included
    // The first record again with its first data byte changed (and its checksum mended).
    std::string changed = good.substr(0, good.find('\n'));
    // The first data byte follows the colon, two digits of length, four of address and two of
    // type: 1 + 2 + 4 + 2 = 9 characters.
    const unsigned first = std::stoul(changed.substr(9, 2), nullptr, 16);
    const unsigned sum = std::stoul(changed.substr(changed.size() - 2), nullptr, 16);
    changed.replace(9, 2, Format("%02X", (first + 1) & 0xFF));
    // Adding 255 and keeping 8 bits is the same as subtracting 1. The data byte went up by one, so
    // the record still sums to zero. Without this the file would be refused for its checksum, and
    // the conflict would go untested.
    changed.replace(changed.size() - 2, 2, Format("%02X", (sum + 255) & 0xFF));
    struct Case {
        const char* name;
        std::string text;
        std::string says;  // after "FILE:"
    };
    const Case cases[] = {
        {"a record after the end", good + "\n" + changed + "\n",
         std::to_string(records + 2) + ":1: the end-of-file record on line " + std::to_string(records) +
             " is not the last record"},
        {"one address, two bytes", changed + "\n" + good,
         std::to_string(2) + ":10: address 0000 is " + Format("%02X", image[0]) + " here but " +
             Format("%02X", (image[0] + 1) & 0xFF) + " on line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("w.ihx", c.text);
        // One command that writes a new file, one that only prints and one that would edit its
        // input in place, so both kinds of output are checked for being left alone.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"decode", Path("w.ihx"), "-o", Path("out.toml")},
              std::vector<std::string>{"dump", Path("w.ihx")},
              std::vector<std::string>{"set", Path("w.ihx"), "header.UsbPid=0x1234"}}) {
            const CliResult r = Run(args);
            EXPECT_EQ(r.code, 1) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find(Path("w.ihx") + ":" + c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_FALSE(Exists("out.toml"));
        // set has no -o here and would write back to w.ihx, so unchanged text shows that it
        // stopped before writing.
        EXPECT_EQ(ReadFile("w.ihx"), c.text);
    }
}

// Records that end short of an EEPROM size need --type; the rest is 0xFF,
// and an address past the named EEPROM is refused, not cut off.
TEST_F(CliFiles, IntelHexOfPartOfTheEepromNeedsItsType)
{
    // The expected image is 100 sample bytes over a fill of 0xFF. It is saved as a .bin so that
    // both sides of the later comparison go through the same dump.
    RomImageBytes image;
    image.fill(0xFF);
    const RomImageBytes sample = SampleImage();
    std::copy_n(sample.begin(), 100, image.begin());
    WriteImage("full.bin", image, 256);
    const std::string part = FormatIntelHex(sample.data(), 100);
    WriteFile("part.ihx", part);

    const CliResult untyped = Run({"dump", Path("part.ihx")});
    EXPECT_EQ(untyped.code, 2);
    // The message names where the records end, byte 100, since that is what the user needs in
    // order to choose a type.
    EXPECT_NE(untyped.err.find("its records end at byte 100"), std::string::npos) << untyped.err;

    const CliResult typed = Run({"dump", "--type", "24C02", Path("part.ihx")});
    EXPECT_EQ(typed.code, 0) << typed.err;
    EXPECT_EQ(typed.out, Run({"dump", Path("full.bin")}).out);

    WriteFile("big.ihx", FormatIntelHex(sample.data(), 512));
    const CliResult past = Run({"dump", "--type", "24C02", Path("big.ihx")});
    EXPECT_EQ(past.code, 1);
    EXPECT_NE(past.err.find(Path("big.ihx") + ":17:4: address 0100..010F is past the 256-byte EEPROM"),
              std::string::npos)
        << past.err;
}

// Written for an .ihx/.ihex name or --format ihex; .hex stays this program's own text.
TEST_F(CliFiles, IntelHexIsWrittenForItsNamesOnly)
{
    const RomImageBytes image = WindowImage();
    WriteImage("w.bin", image, 512);
    // The rows below start from a config, because encode reads one. An ASSERT, since none of them
    // could run without it.
    ASSERT_EQ(Run({"decode", Path("w.bin"), "-o", Path("c.toml")}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string output, text;
    };
    // The .hex row is the counterpart: the same command writes the program's plain hex text there,
    // so only ihx, ihex or the option may select records. The output "o" has no extension, which
    // leaves the choice to --format.
    const Case cases[] = {
        {{"encode", Path("c.toml"), "-o", Path("o.ihx")}, "o.ihx", FormatIntelHex(image.data(), 512)},
        {{"encode", Path("c.toml"), "-o", Path("o.ihex")}, "o.ihex", FormatIntelHex(image.data(), 512)},
        {{"encode", "--format", "ihex", Path("c.toml"), "-o", Path("o")}, "o", FormatIntelHex(image.data(), 512)},
        {{"encode", Path("c.toml"), "-o", Path("o.hex")}, "o.hex", FormatHexImage(image.data(), 512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(ReadFile(c.output), c.text);
    }
    // On stdout no name can say the format, so the option alone has to select the records.
    const CliResult out = Run({"encode", "--format", "ihex", Path("c.toml"), "-o", "-"});
    EXPECT_EQ(out.out, FormatIntelHex(image.data(), 512));
}

// --- fields and describe ----------------------------------------------------------------------

std::string GenericPathOf(const FieldDef& field)
{
    // Writes a field as the listings do, with a letter in place of the block index. The gain with
    // index 2 becomes eq_bank[j].Gain[2], while a header field gets no bracket.
    const char* bank = field.section == FieldSection::I2cBank  ? "[k]"
                       : field.section == FieldSection::EqBank ? "[j]"
                                                               : "";
    return std::string(SectionName(field.section)) + bank + "." + FieldName(field);
}

// fields --json lists every field of the table once, and each one's place
// is where its bits are: a value set through `set` changes only the bytes
// the place names.
TEST_F(CliFiles, FieldsListsEveryFieldWhereItsBitsReallyAre)
{
    const CliResult r = Run({"fields", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto list = nlohmann::json::parse(r.out);
    // ASSERT, because the loop pairs entry i with FieldTable()[i]. The listing must therefore keep
    // the table's order as well as its length.
    ASSERT_EQ(list.size(), FieldTable().size());
    WriteImage("w.bin", WindowImage(), 512);
    const std::string before = ReadFile("w.bin");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const FieldDef& field = FieldTable()[i];
        const auto& entry = list[i];
        SCOPED_TRACE(GenericPathOf(field));
        EXPECT_EQ(entry["field"], GenericPathOf(field));
        const std::string meaning = entry["meaning"];
        EXPECT_FALSE(meaning.empty());
        EXPECT_NE(meaning.back(), ':') << "a caption, not a meaning";
        EXPECT_NE(meaning, field.label) << "the window's caption, not a line of its own";
        // The rest of the loop needs an editable number that can be set to both of its limits. The
        // two AGC sections are left out as well, because the search for a block's start below
        // handles only I2C banks and EQ slots.
        if (field.kind != FieldKind::Number || !field.editable || field.section == FieldSection::AgcIr ||
            field.section == FieldSection::Agc)
            continue;
        // Set the field to a value that differs from the image's in every bit it has.
        std::string path = GenericPathOf(field);
        // The letter becomes index 0, since WindowImage has at least one bank and one slot and set
        // needs a block that exists.
        if (const auto k = path.find("[k]"); k != std::string::npos)
            path.replace(k, 3, "[0]");
        if (const auto j = path.find("[j]"); j != std::string::npos)
            path.replace(j, 3, "[0]");
        const CliResult shown = Run({"describe", "--json", path});
        ASSERT_EQ(shown.code, 0) << shown.err;
        const auto described = nlohmann::json::parse(shown.out);
        // The place without an index and the place of block 0 must read the same, since both are
        // counted from the start of the block.
        EXPECT_EQ(described["place"], entry["place"]);
        // Two copies are written, one with the field at its minimum and one at its maximum, and
        // w.bin is left alone. Where the copies differ is where the field's bits are.
        const CliResult set = Run({"set", Path("w.bin"), path + "=" + std::to_string(field.minimum), "-o",
                                   Path("min.bin")});
        const CliResult setMax = Run({"set", Path("w.bin"), path + "=" + std::to_string(field.maximum), "-o",
                                      Path("max.bin")});
        ASSERT_EQ(set.code, 0) << set.err;
        ASSERT_EQ(setMax.code, 0) << setMax.err;
        const std::string low = ReadFile("min.bin"), high = ReadFile("max.bin");
        // The block's first byte in the image: the header at 0, bank 0 and slot 0 after it.
        const unsigned offset = entry["offset"];
        const unsigned bits = entry["bits"];
        // Rounds the width up to whole bytes and allows one more for a start within a byte. For 12
        // bits at offset 3 it gives 3 + 2 + 1 = 6.
        const unsigned lastByte = offset + (bits + 7) / 8 + 1;  // a field may start mid-byte
        std::size_t blockStart = 0;
        if (field.section == FieldSection::I2cBank || field.section == FieldSection::EqBank) {
            // The first byte the two images differ in lies in the block; find the block by it.
            for (blockStart = 256; blockStart < 512 && low[blockStart + offset] == high[blockStart + offset];
                 blockStart += SectionBlockBytes(field.section)) {
            }
        }
        // Goes through the whole image, so a change far from the field, such as in the header, is
        // caught too.
        for (std::size_t b = 0; b < 512; ++b) {
            if (low[b] == high[b])
                continue;
            EXPECT_GE(b, blockStart + offset) << "byte " << b << " changed outside " << entry["place"];
            EXPECT_LE(b, blockStart + lastByte) << "byte " << b << " changed outside " << entry["place"];
        }
    }
    EXPECT_EQ(ReadFile("w.bin"), before);
}

TEST_F(CliFiles, FieldsFiltersByPartOfTheNameOrAGlob)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> fields;  // in the table's order; empty with code 1
    };
    // A plain word matches any part of the name without regard to case. A pattern with glob
    // characters is held against the whole name, so three_d.*alpha needs its star. "[[]" is a set
    // containing only "[", which makes the bracket literal; a bare [4] would match just the digit
    // 4.
    const Case cases[] = {
        {{"fields", "usb"}, 0, {"header.UsbVid", "header.UsbPid"}},
        {{"fields", "USBP"}, 0, {"header.UsbPid"}},
        {{"fields", "three_d.*alpha"}, 0, {"three_d.LeftAlpha", "three_d.RightAlpha"}},
        {{"fields", "eq_bank*.gain[[]4]"}, 0, {"eq_bank[j].Gain[4]"}},
        {{"fields", "nothing-like-it"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        std::vector<std::string> listed;
        std::istringstream lines(r.out);
        // The name ends at the first space of a line. The order is compared as well, so the filter
        // must keep the order of the table.
        for (std::string line; std::getline(lines, line);)
            listed.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(listed, c.fields);
        if (c.code != 0) {
            EXPECT_NE(r.err.find("pelmora-cli: no field matches"), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliFiles, DescribeShowsOneFieldWhicheverWayItsBankIsWritten)
{
    const CliResult usb = Run({"describe", "header.UsbPid"});
    ASSERT_EQ(usb.code, 0) << usb.err;
    // Position 0 together with the newline shows that the first line is the path and nothing else.
    EXPECT_EQ(usb.out.rfind("header.UsbPid\n", 0), 0u) << usb.out;
    for (const char* line : {"bytes 26-27 of the header", "16 bits", "0x0000..0xffff", "USB product ID", "\"PID:\""})
        EXPECT_NE(usb.out.find(line), std::string::npos) << line << "\n" << usb.out;

    // The letter form that fields prints is accepted as input, so a line can be copied from one
    // command into the other. Taking the default gain 0x400 as 1, the upper limit is 20 *
    // log10(0xfff / 0x400), about 12.04 dB, and a gain of 0 has no finite value in dB.
    const CliResult gain = Run({"describe", "eq_bank[j].Gain[2]"});
    ASSERT_EQ(gain.code, 0) << gain.err;
    // A gain's range also in dB, as the EQ Gain page shows it; a PID has no unit.
    EXPECT_NE(gain.out.find("range:   0x000..0xfff (-inf..+12.0 dB)\n"), std::string::npos) << gain.out;
    EXPECT_EQ(usb.out.find("dB"), std::string::npos) << usb.out;
    // The list must show the same range with its unit, so the two commands cannot drift apart.
    const CliResult listed = Run({"fields", "eq_bank*.gain[[]0]"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("0x000..0xfff (-inf..+12.0 dB)"), std::string::npos) << listed.out;
    // The index does not matter, because describe opens no image. Slot 3 need not exist for its
    // field to be described.
    for (const char* same : {"eq_bank.Gain[2]", "eq_bank[3].Gain[2]"}) {
        const CliResult other = Run({"describe", same});
        EXPECT_EQ(other.code, 0) << other.err;
        EXPECT_EQ(other.out, gain.out) << same;
    }
    const CliResult carried = Run({"describe", "--json", "agc_ir.TailCode"});
    ASSERT_EQ(carried.code, 0) << carried.err;
    const auto json = nlohmann::json::parse(carried.out);
    // The field is described although no page edits it. The place names the bits within the byte,
    // since the field takes only seven of the eight.
    EXPECT_EQ(json["editable"], false);
    EXPECT_EQ(json["place"], "byte 31 bits 0-6");

    const CliResult none = Run({"describe"});
    EXPECT_EQ(none.code, 2);
}

}  // namespace

namespace {

// --version names the commit; a build outside git (a release tarball) says
// "unknown" rather than failing or naming whatever repository is around it.
TEST(GitCommitHeader, NamesTheCommitOrUnknownOutsideGit)
{
    // The check runs the real script through a shell, so without cmake the test is skipped rather
    // than failed.
    if (std::system("cmake --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no cmake to run the script with";
    // The process ID keeps test runs that go on at the same time apart. Leftovers under the same
    // name are removed first, because an old repository in the folder would spoil the first
    // checks.
    const auto folder = std::filesystem::temp_directory_path() / ("pelmora-git-commit-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "tarball");
    const auto header = folder / "git_commit.h";
    // Runs the script and returns the header it wrote. The -D options stand before -P because
    // cmake defines variables for a script only if they come first. Each call reuses the same
    // output path, so the result is what the latest run left there.
    const auto run = [&](const std::string& source, const std::string& git) {
        const std::string command = "cmake -DSOURCE_DIR=" + source +
                                    " -DGIT=" + git + " -DOUT=" + header.string() + " -P " PELMORA_SOURCE_DIR
                                    "/cli/git_commit.cmake";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(header);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(run((folder / "tarball").string(), "git"), "#define PELMORA_GIT_COMMIT \"unknown\"\n");
    // An empty GIT covers a build where no git program was found. The header must still be
    // written, so that the program compiles.
    EXPECT_EQ(run((folder / "tarball").string(), ""), "#define PELMORA_GIT_COMMIT \"unknown\"\n");
    // Unpacked inside another repository: still not a checkout of its own.
    if (std::system(("git init -q " + folder.string() + " && git -C " + folder.string() +
                     " -c user.name=t -c user.email=t@t commit -q --allow-empty -m t")
                        .c_str()) == 0) {
        // By now the parent folder is a repository with one commit, so plain git calls in the
        // subfolder would succeed and return that commit. The empty commit is there to give them a
        // hash to pick up by mistake.
        EXPECT_EQ(run((folder / "tarball").string(), "git"), "#define PELMORA_GIT_COMMIT \"unknown\"\n");
    }
    // In a checkout: the commit's short hash, whatever else describe adds.
    if (std::system("git -C " PELMORA_SOURCE_DIR " rev-parse --short HEAD >/dev/null 2>&1") == 0) {
        // The hash changes with each commit, so only the start of the line and the absence of
        // "unknown" can be checked.
        const std::string text = run(PELMORA_SOURCE_DIR, "git");
        EXPECT_EQ(text.rfind("#define PELMORA_GIT_COMMIT \"", 0), 0u) << text;
        EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
    }
    // The checks above are EXPECTs, so a failed one does not return early and the folder is still
    // removed.
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// Every line on stderr says which program it comes from, also the lines of
// a message that spans several.
TEST(ErrorLines, PrefixEachLineOnce)
{
    struct Case {
        const char* text;
        const char* lines;
    };
    // A newline at the end closes the last line and does not start another, so "one\n" gives one
    // line. An empty line in the middle is kept and gets its prefix, which leaves a space at its
    // end.
    const Case cases[] = {
        {"one", "pelmora-cli: one\n"},
        {"one\ntwo", "pelmora-cli: one\npelmora-cli: two\n"},
        {"one\n", "pelmora-cli: one\n"},
        {"one\n\nthree", "pelmora-cli: one\npelmora-cli: \npelmora-cli: three\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::ErrorLines(c.text), c.lines) << c.text;
    // The second argument replaces the default prefix instead of being added to it, so a warning
    // names the program only once.
    EXPECT_EQ(cli::ErrorLines("a\nb", "pelmora-cli: warning: "), "pelmora-cli: warning: a\npelmora-cli: warning: b\n");
}

// --- convert ---------------------------------------------------------------------

class CliConvert : public CliTest {
protected:
    static constexpr unsigned kSize = 1024;  // a 24C08
    // Runs before each test of this class, so each one starts with a fresh board.bin of 1024
    // bytes. image keeps the same bytes for comparison, and a test that changes one must change
    // the other.
    CliConvert()
    {
        image = SampleImage();
        image[300] = 0x00;
        image[kSize - 1] = 0x5C;  // the last byte is no fill, so every format must carry it
        WriteImage("board.bin", image, kSize);
    }
    // Longer than the file: only the first kSize bytes are written to board.bin, so comparisons
    // have to cut it with Bytes.
    RomImageBytes image{};
};

// Every format into every other and back to .bin gives every byte back, and
// OUT is the same file however IN was written.
TEST_F(CliConvert, EveryPairOfFormatsRoundTrips)
{
    const std::vector<std::string> extensions{"bin", "hex", "ihx", "toml", "json"};
    // First pass: one file in each format, converted straight from the .bin. These are the
    // references for the pairs below, and board.bin itself serves as the one for bin.
    for (const std::string& a : extensions)
        if (a != "bin") {
            ASSERT_EQ(Run({"convert", Path("board.bin"), Path("direct." + a)}).code, 0) << a;
        }
    for (const std::string& a : extensions) {
        for (const std::string& b : extensions) {
            // Five formats give 20 ordered pairs once a format paired with itself is left out.
            if (a == b)
                continue;
            SCOPED_TRACE(a + " -> " + b);
            const std::string in = a == "bin" ? "board.bin" : "direct." + a;
            // Both formats are in the name, so no pair overwrites another's output, and the last
            // extension alone decides the format.
            const std::string out = "pair-" + a + "." + b;
            const CliResult r = Run({"convert", Path(in), Path(out)});
            ASSERT_EQ(r.code, 0) << r.err;
            // The result must equal the file converted straight from the .bin, so a format may
            // carry no trace of where its content came from.
            EXPECT_EQ(ReadFile(out), ReadFile(b == "bin" ? "board.bin" : "direct." + b));
            // The name ends in .back.bin, and only its last part counts, so this writes raw bytes
            // whatever format comes before it.
            ASSERT_EQ(Run({"convert", Path(out), Path(out + ".back.bin")}).code, 0);
            EXPECT_EQ(ReadFile(out + ".back.bin"), Bytes(image, kSize));
        }
    }
    // Each says what it is: the text formats are not the raw bytes.
    EXPECT_EQ(ReadFile("direct.ihx").rfind(":10000000", 0), 0u);
    // The two config forms name the EEPROM type themselves, which is why the way back to .bin
    // needs no --type.
    EXPECT_NE(ReadFile("direct.toml").find("eeprom = \"24C08\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(ReadFile("direct.json"))["eeprom"], "24C08");
}

TEST_F(CliConvert, FormatsByOptionWhereTheNamesSayNothing)
{
    // The output name has no extension, so --to has to say the format. On the way back --from does
    // the same for the input.
    ASSERT_EQ(Run({"convert", "--to", "ihex", Path("board.bin"), Path("noext")}).code, 0);
    EXPECT_EQ(ReadFile("noext").rfind(':', 0), 0u);
    ASSERT_EQ(Run({"convert", "--from", "ihex", Path("noext"), Path("back.bin")}).code, 0);
    EXPECT_EQ(ReadFile("back.bin"), Bytes(image, kSize));
    // stdin to stdout
    const CliResult r = Run({"convert", "--to", "hex", "-", "-"}, Bytes(image, kSize));
    ASSERT_EQ(r.code, 0) << r.err;
    // Nothing but the hex text may be on stdout, since the exact comparison would fail on a
    // summary line.
    EXPECT_EQ(r.out, FormatHexImage(image.data(), kSize));
}

// A .bin shorter than any EEPROM says no type; --type says it.
TEST_F(CliConvert, TypeWhereTheInputDoesNotSayIt)
{
    struct Case {
        std::vector<std::string> typeArgs;
        const char* eeprom;
        unsigned bytes;
    };
    // 300 bytes fits none of the types, and the two rows read the same file as different EEPROMs,
    // so the size of the result can only come from the option.
    WriteImage("short.bin", image, 300);
    const Case cases[] = {{{"--type", "24C04"}, "24C04", 512}, {{"--type", "24c16"}, "24C16", 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eeprom);
        // Two kinds of JSON meet here: --json asks for a summary on stdout, while the extension of
        // short.json makes the output file a config.
        std::vector<std::string> args{"convert", Path("short.bin"), Path("short.json"), "--json"};
        args.insert(args.end(), c.typeArgs.begin(), c.typeArgs.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        const auto summary = nlohmann::json::parse(r.out);
        // The type is given as 24c16 in one row and reported as 24C16, so its case does not matter
        // on input and is put right on output.
        EXPECT_EQ(summary["eeprom"], c.eeprom);
        EXPECT_EQ(summary["bytes"], c.bytes);
        EXPECT_EQ(nlohmann::json::parse(ReadFile("short.json"))["eeprom"], c.eeprom);
        ASSERT_EQ(Run({"convert", Path("short.json"), Path("short-back.bin")}).code, 0);
        const std::string back = ReadFile("short-back.bin");
        ASSERT_EQ(back.size(), c.bytes);
        // Only the first 300 bytes are known from the input. For the rest just the length is
        // checked, so the test does not fix what they are filled with.
        EXPECT_EQ(back.substr(0, 300), Bytes(image, 300));
    }
}

TEST_F(CliConvert, OutMayNotBeIn)
{
    // A hard link has a name and path of its own but shares the file's data. Comparing paths, even
    // resolved ones, would not notice that writing to it destroys the input.
    std::filesystem::create_hard_link(Path("board.bin"), Path("linked.bin"));
    std::filesystem::create_symlink(Path("board.bin"), Path("symlinked.bin"));
    const std::string original = ReadFile("board.bin");
    // The same file by four routes: its own path, a path with a "." in it, a hard link and a
    // symbolic link.
    const std::vector<std::string> outs{Path("board.bin"), (folder / "." / "board.bin").string(), Path("linked.bin"),
                                        Path("symlinked.bin")};
    for (const std::string& out : outs) {
        SCOPED_TRACE(out);
        const CliResult r = Run({"convert", Path("board.bin"), out});
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("is the same file as IN"), std::string::npos) << r.err;
        // The content is compared after each attempt, because a command that opened its output
        // before checking would already have emptied the file.
        EXPECT_EQ(ReadFile("board.bin"), original);
    }
    // The same name with another format is still the same file.
    EXPECT_EQ(Run({"convert", "--to", "hex", Path("board.bin"), Path("board.bin")}).code, 2);
    EXPECT_EQ(ReadFile("board.bin"), original);
}

TEST_F(CliConvert, ABadInputWritesNothing)
{
    // The length byte 0x10 and sixteen bytes of 0xFF add up to 0x1000, whose low byte is zero. The
    // right checksum would be 00, so the 01 given here is wrong.
    WriteFile("bad.ihx", ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n:00000001FF\n");
    const CliResult r = Run({"convert", Path("bad.ihx"), Path("out.bin")});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("checksum"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("out.bin"));
    // The input is good this time. An extension that stands for no known format is an error in the
    // command line, hence 2 and not 1.
    EXPECT_EQ(Run({"convert", Path("board.bin"), Path("out.srec")}).code, 2);
    EXPECT_FALSE(Exists("out.srec"));
}

// binutils reads the Intel HEX convert writes as the same bytes.
TEST_F(CliConvert, ObjcopyReadsTheIntelHexBack)
{
    // Looks for the tool first, since it comes from outside this project. Without it the test is
    // skipped, not failed.
    if (std::system("command -v objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "objcopy is not installed (Debian: binutils)";
    ASSERT_EQ(Run({"convert", Path("board.bin"), Path("board.ihx")}).code, 0);
    // Format names are given on both sides, so objcopy does not have to guess them, and the paths
    // are quoted for the shell.
    const std::string command =
        "objcopy -I ihex -O binary '" + Path("board.ihx") + "' '" + Path("objcopy.bin") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // objcopy's binary output starts at the lowest address in the records. The image starts at 0
    // and has no gaps, so the result must equal all 1024 bytes.
    EXPECT_EQ(ReadFile("objcopy.bin"), Bytes(image, kSize));
}

}  // namespace
