// SPDX-License-Identifier: MIT
// The config as JSON: its schema against the field table and against what
// decode writes, JSON configs read by encode and edited by set.
#include <fstream>
#include <random>
#include <regex>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "config/config_json.h"
#include "config/json_output.h"
#include "image/field_table.h"
#include "image/image_fields.h"
#include "image/image_model.h"
#include "support/recording_services.h"

using namespace pelmora;
using namespace pelmora::test;
using Json = nlohmann::ordered_json;

namespace {

// --- a checker for the keywords the schema uses ------------------------------------------

// Every fault of `value` against `schema`, as "where: what". A keyword it
// does not know fails the test, so that the schema cannot start using one
// that is silently skipped here.
class SchemaChecker {
public:
    // Each call starts from an empty list, so one checker can serve many documents. The faults
    // come back as a copy, with paths that start at "$" for the whole document; an empty list
    // means the value holds to the schema.
    std::vector<std::string> Check(const Json& schema, const Json& value)
    {
        faults_.clear();
        Visit(schema, value, "$");
        return faults_;
    }

private:
    void Fault(const std::string& where, const std::string& what) { faults_.push_back(where + ": " + what); }

    // Types are strict, with no conversion between them: 1 is no boolean, 5.5 is no integer, and
    // "5" is neither. is_number_integer is true for signed and unsigned integers alike, so -1
    // passes here and is left for "minimum" to refuse.
    static bool HasType(const Json& value, const std::string& type)
    {
        if (type == "object")
            return value.is_object();
        if (type == "array")
            return value.is_array();
        if (type == "string")
            return value.is_string();
        if (type == "boolean")
            return value.is_boolean();
        if (type == "integer")
            return value.is_number_integer();
        ADD_FAILURE() << "type " << type;
        return false;
    }

    // The is_object test matters because items() also walks arrays, with the indexes as keys, and
    // would make members out of elements. Anything but an object has no members here, so the
    // object keywords that use this skip it.
    static std::vector<std::pair<std::string, Json>> Members(const Json& value)
    {
        std::vector<std::pair<std::string, Json>> members;
        if (value.is_object())
            for (const auto& [key, sub] : value.items())
                members.emplace_back(key, sub);
        return members;
    }

    // A trial run of Visit for anyOf. Visit reports only through faults_, so the list is set
    // aside, emptied, read and put back; otherwise a branch that fails would leave its faults in
    // the result although another branch matches. The saved copy is local, so an anyOf inside an
    // anyOf works too. The path is blank because these messages are thrown away.
    bool Passes(const Json& schema, const Json& value)
    {
        const auto saved = faults_;
        faults_.clear();
        Visit(schema, value, "");
        const bool passes = faults_.empty();
        faults_ = saved;
        return passes;
    }

    // Walks schema and value together, calling itself for each part of the value that has a rule
    // of its own and growing `where` on the way down. Apart from "type" and "enum", a keyword
    // looks only at the kind of value it is meant for and lets others pass, so a wrong kind is
    // reported once, by "type".
    void Visit(const Json& schema, const Json& value, const std::string& where)
    {
        // A schema may be just true or false: true takes any value, false takes none. This has to
        // come before the keyword loop, since a boolean has no keywords to walk.
        if (schema.is_boolean()) {
            if (!schema.get<bool>())
                Fault(where, "is not allowed");
            return;
        }
        for (const auto& [keyword, rule] : schema.items()) {
            if (keyword == "$schema" || keyword == "title" || keyword == "description")
                continue;
            if (keyword == "type") {
                // A wrong type ends the visit, so the keywords after "type" add no further faults
                // about the same value. Those written before it have already run, as ordered_json
                // keeps the order of the file.
                if (!HasType(value, rule.get<std::string>()))
                    return Fault(where, "is not of type " + rule.get<std::string>());
            } else if (keyword == "enum") {
                if (std::find(rule.begin(), rule.end(), value) == rule.end())
                    Fault(where, "is none of " + rule.dump());
            } else if (keyword == "minimum" || keyword == "maximum") {
                // Both bounds are inclusive: with a maximum of 255, 255 passes and 256 is a fault.
                if (value.is_number() && (keyword == "minimum" ? value < rule : value > rule))
                    Fault(where, "is past the " + keyword + " " + rule.dump());
            } else if (keyword == "maxLength") {
                // size() counts bytes, which is the number of characters as long as the text is
                // ASCII.
                if (value.is_string() && value.get<std::string>().size() > rule.get<std::size_t>())
                    Fault(where, "is longer than " + rule.dump());
            } else if (keyword == "pattern") {
                // regex_search is content with a match anywhere in the text, as JSON Schema asks,
                // so a pattern that is meant for the whole text must carry its own ^ and $.
                if (value.is_string() && !std::regex_search(value.get<std::string>(), std::regex(rule.get<std::string>())))
                    Fault(where, "does not match " + rule.get<std::string>());
            } else if (keyword == "minItems" || keyword == "maxItems") {
                if (value.is_array() && (keyword == "minItems" ? value.size() < rule.get<std::size_t>()
                                                               : value.size() > rule.get<std::size_t>()))
                    Fault(where, "breaks " + keyword + " " + rule.dump());
            } else if (keyword == "prefixItems") {
                // Pairs rule and element by position and stops at the shorter of the two. An array
                // that is too short or too long is no fault here; minItems and maxItems, or
                // "items", must say so.
                for (std::size_t i = 0; value.is_array() && i < rule.size() && i < value.size(); ++i)
                    Visit(rule[i], value[i], where + "[" + std::to_string(i) + "]");
            } else if (keyword == "items") {
                // "items" covers only what "prefixItems" leaves over: after two prefix rules it
                // starts at value[2], without any it starts at value[0]. The rule may be false,
                // and then each element past the prefix is a fault.
                const std::size_t first = schema.contains("prefixItems") ? schema["prefixItems"].size() : 0;
                for (std::size_t i = first; value.is_array() && i < value.size(); ++i)
                    Visit(rule, value[i], where + "[" + std::to_string(i) + "]");
            } else if (keyword == "required") {
                for (const Json& key : rule)
                    if (value.is_object() && !value.contains(key.get<std::string>()))
                        Fault(where, "lacks " + key.get<std::string>());
            } else if (keyword == "properties") {
                // A property the value lacks is passed over; only "required" makes its absence a
                // fault.
                for (const auto& [key, sub] : rule.items())
                    if (value.is_object() && value.contains(key))
                        Visit(sub, value[key], where + "." + key);
            } else if (keyword == "additionalProperties") {
                // Applies to the keys that "properties" in this same schema object does not list.
                // With a rule of false, an unknown key UsbVendor in the header gives
                // "$.header.UsbVendor: is not allowed".
                for (const auto& [key, sub] : Members(value))
                    if (!schema.contains("properties") || !schema["properties"].contains(key))
                        Visit(rule, sub, where + "." + key);
            } else if (keyword == "propertyNames") {
                // The key is wrapped as a JSON string so that the ordinary keywords, such as
                // "pattern", can judge it like any value.
                for (const auto& [key, sub] : Members(value))
                    Visit(rule, Json(key), where + " key " + key);
            } else if (keyword == "anyOf") {
                // One matching branch is enough. When none matches there is a single fault for the
                // whole value, without the reasons of the branches, which Passes drops.
                if (std::none_of(rule.begin(), rule.end(), [&](const Json& one) { return Passes(one, value); }))
                    Fault(where, "matches none of anyOf");
            } else {
                ADD_FAILURE() << "the checker does not know the keyword " << keyword;
            }
        }
    }

    // What Visit has found since Check or Passes last emptied it; the recursion has no other way
    // to report.
    std::vector<std::string> faults_;
};

// Reads the schema from the source tree, so the tests judge the file that is checked in. If it
// cannot be opened the text is empty, and parse throws, which fails the calling test.
Json CommittedSchema()
{
    std::ifstream in(PELMORA_SOURCE_DIR "/docs/config.schema.json", std::ios::binary);
    return Json::parse(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

// Makes one text of the faults, one to a line, so that a failed comparison prints the whole list
// and not just its length.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// An image the window's own steps made: an I2C bank, two EQ slots, the AGC/IR bank.
RomImageBytes WindowImage(int type)
{
    RecordingServices services;
    ImageModel model(services);
    model.ResetToDefaultImage();
    model.SetEepromType(type);
    model.ScanBankChain();
    I2cInitBank bank = DefaultI2cInitBank;
    bank[0] = 0x12;
    model.AddI2cBank(nullptr, bank);
    EqBank slot = DefaultEqBank;
    // The first slot must not be marked as the end, since another follows it; the second one below
    // carries the mark.
    slot.EqBankEnd = 0;
    model.AddEqSlot(nullptr, slot);
    slot.EqBankEnd = 1;
    // Only the second slot gets this gain. The diff test further down relies on it when it expects
    // 0x123 as the old value of eq_bank[1].Gain[2].
    slot.Gain[2] = 0x123;
    model.AddEqSlot(nullptr, slot);
    return model.RomImage();
}

// --- the schema ------------------------------------------------------------------------

// docs/config.schema.json is made from the field table; when a field
// changes, the test leaves the new schema beside itself to be copied over.
TEST(ConfigSchema, TheCommittedFileIsTheFieldTablesSchema)
{
    // The comparison is of text, not of parsed JSON, so the indent of 2, the order of the keys and
    // the final newline count as well.
    const std::string made = config::DumpJson(config::ConfigSchema(), 2) + "\n";
    std::ifstream in(PELMORA_SOURCE_DIR "/docs/config.schema.json", std::ios::binary);
    const std::string committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (committed != made) {
        // The new schema goes to the directory the test runs in, and the path is made absolute so
        // that the message says where to find it. The source tree itself is not touched.
        const auto fresh = std::filesystem::absolute("config.schema.json");
        std::ofstream(fresh, std::ios::binary) << made;
        ADD_FAILURE() << "docs/config.schema.json is not the field table's schema; the current one is " << fresh
                      << ": copy it over";
    }
}

// Each section's properties are exactly the fields of the table, each of
// its kind; read from the committed file, not from the code that made it.
TEST(ConfigSchema, ItsPropertiesAreTheFieldTable)
{
    const Json schema = CommittedSchema();
    // The field names seen in each section. A set, because rows for the elements of one array can
    // share a name, and the schema lists such a name once.
    std::map<std::string, std::set<std::string>> inTable;
    for (const FieldDef& field : FieldTable()) {
        const std::string section(SectionName(field.section));
        inTable[section].insert(std::string(field.name));
        Json block = schema["properties"][section];
        // The schema of a repeating section is an array whose "items" describes one block; the
        // fields are one level further down.
        if (SectionRepeats(field.section))
            block = block["items"];
        // `block` is a copy that is not const, so asking it for a missing name yields null rather
        // than undefined behaviour, and the ASSERT below can name the field.
        const Json property = block["properties"][std::string(field.name)];
        ASSERT_TRUE(property.is_object()) << section << "." << field.name;
        // A row for one element needs the schema of that element: the shared "items" when all
        // elements have one rule, otherwise the entry of "prefixItems" at its position. A row with
        // a negative element stands for the whole property.
        const Json value = field.element >= 0 ? (property.contains("items") && property["items"].is_object()
                                                     ? property["items"]
                                                     : property["prefixItems"][static_cast<std::size_t>(field.element)])
                                              : property;
        // Bytes and Text are an array of byte values or a string.
        const char* expected[] = {"integer", "boolean", "array", "array"};  // by FieldKind
        // A value with several accepted forms lists them under anyOf, and the first must be the
        // array form. The index into `expected` is the enum's numeric value, so a change to the
        // order of FieldKind must be made in that list too.
        const Json& first = value.contains("anyOf") ? value["anyOf"][0] : value;
        EXPECT_EQ(first["type"], expected[static_cast<int>(field.kind)]) << field.name;
        if (field.kind == FieldKind::Number) {
            EXPECT_EQ(value["maximum"], FieldMask(field)) << field.name;
        }
    }
    // The other direction: the loop above shows that each field of the table is in the schema,
    // this one that the schema has no property the table lacks.
    for (const auto& [section, fields] : inTable) {
        Json block = schema["properties"][section];
        if (block["type"] == "array")
            block = block["items"];
        std::set<std::string> inSchema;
        for (const auto& [name, property] : block["properties"].items())
            inSchema.insert(name);
        EXPECT_EQ(inSchema, fields) << section;
    }
}

// What decode --json writes holds to the schema: images the window makes,
// random bytes, every EEPROM size.
TEST_F(CliTest, DecodeJsonHoldsToTheSchema)
{
    const Json schema = CommittedSchema();
    SchemaChecker checker;
    // The seed is fixed and the sequence of mt19937 is set by the standard, so a failure comes
    // back with the same bytes on the next run.
    std::mt19937 random(77);
    for (int type = 0; type < 4; ++type) {
        const unsigned size = ImageModel::RomSizeOf(type);
        RomImageBytes noise;
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(random());
        RomImageBytes headed = noise;  // a header that starts a chain over random blocks
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), headed.begin());
        // Or-ing sets one bit in each of these two bytes and leaves the rest of them as
        // DefaultHeader has it.
        headed[143] |= 0x10;
        headed[141] |= 0x01;
        for (const RomImageBytes& image : {WindowImage(type), noise, headed}) {
            WriteImage("i.bin", image, size);
            const CliResult r = Run({"decode", "--json", Path("i.bin")});
            ASSERT_EQ(r.code, 0) << r.err;
            const Json config = Json::parse(r.out);
            EXPECT_EQ(Joined(checker.Check(schema, config)), "") << r.out;
        }
    }
}

// A config the schema refuses, encode refuses too, naming the same place:
// the schema says no less than the program checks.
TEST_F(CliTest, WhatTheSchemaRefusesEncodeRefuses)
{
    const Json schema = CommittedSchema();
    SchemaChecker checker;
    // Goes through text and back, so the config holds its values as a reader of the file would see
    // them. The image has two EQ slots, which the case at /eq_bank/1 needs.
    Json good = Json::parse(config::DumpJson(config::DescriptionJson(DescribeImage(WindowImage(1), 1))));
    struct Case {
        const char* name;
        Json::json_pointer at;  // the value replaced (or removed when `value` is null)
        Json value;
        const char* field;      // what encode names
    };
    // Each row changes one place in a good config. The place is given twice because the forms
    // differ: the pointer says /eq_bank/1/Gain where encode's message says eq_bank[1].Gain.
    const Case cases[] = {
        {"a number as a hex string", Json::json_pointer("/header/UsbVid"), "0x0c76", "header.UsbVid"},
        {"a number past its bits", Json::json_pointer("/header/UsbVid"), 0x10000, "header.UsbVid"},
        {"a negative number", Json::json_pointer("/agc/AgcMax"), -1, "agc.AgcMax"},
        {"a flag as a number", Json::json_pointer("/header/MicBoostControl"), 1, "header.MicBoostControl"},
        {"a fraction", Json::json_pointer("/header/PlayVolumeDefault"), 5.5, "header.PlayVolumeDefault"},
        {"text too long", Json::json_pointer("/header/ProductString"), std::string(29, 'x'), "header.ProductString"},
        {"text not printable", Json::json_pointer("/header/ProductString"), "tab\there", "header.ProductString"},
        {"bytes too few", Json::json_pointer("/header/SerialNumber"), Json::array({1, 2, 3}), "header.SerialNumber"},
        {"bytes as too few hex digits", Json::json_pointer("/header/SerialNumber"), "0000000000", "header.SerialNumber"},
        {"a byte past 255", Json::json_pointer("/header/UserDefineInfo"), Json::array({0, 0, 0, 0, 0, 0, 0, 256}),
         "header.UserDefineInfo"},
        {"an array one short", Json::json_pointer("/eq_bank/1/Gain"), Json::array({1, 2, 3, 4}), "eq_bank[1].Gain"},
        {"an unknown field", Json::json_pointer("/header/UsbVendor"), 1, "header.UsbVendor"},
        {"an unknown section", Json::json_pointer("/headers"), Json::object(), "headers"},
        {"a block that is no object", Json::json_pointer("/agc"), Json::array(), "agc"},
        {"an unknown EEPROM", Json::json_pointer("/eeprom"), "24C32", "eeprom"},
        {"a raw key that is no offset", Json::json_pointer("/raw/zz"), 1, "raw.zz"},
        {"a raw byte past 255", Json::json_pointer("/raw/0x0003"), 300, "raw.0x0003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json bad = good;
        // Assigning through a pointer replaces a value that is there and creates a key that is
        // not, which is how the rows for unknown fields and sections get theirs in.
        bad[c.at] = c.value;
        EXPECT_NE(Joined(checker.Check(schema, bad)), "") << "the schema takes it";
        WriteFile("bad.json", config::DumpJson(bad, 2));
        const CliResult r = Run({"encode", Path("bad.json"), "-o", Path("out.bin")});
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(Path("bad.json") + ": " + c.field), std::string::npos) << r.err;
        // A refused config must leave no output behind. No row here is meant to succeed, so
        // out.bin needs no removal between rows.
        EXPECT_FALSE(Exists("out.bin"));
    }
    Json missing = good;
    missing.erase("eeprom");
    EXPECT_NE(Joined(checker.Check(schema, missing)), "");
    // The counterpart of all the rows: the unchanged config passes, so the faults above come from
    // the changes and not from the config they started with.
    EXPECT_EQ(Joined(checker.Check(schema, good)), "");
}

// --- the text --------------------------------------------------------------------------------

// Pretty JSON reads back as the same value, an array of plain values on
// one line, and bytes that are not UTF-8 as U+FFFD rather than an exception.
TEST(JsonText, ReadsBackTheSameWithFlatArraysOnOneLine)
{
    const Json cases[] = {
        Json::object(),
        Json::array(),
        Json{{"a", Json::array({1, 2, 3})}, {"b", Json::object()}, {"c", Json::array()}},
        Json{{"rows", Json::array({Json{{"offset", 0}, {"data", Json::array({true, nullptr, "x", 2.5})}}})}},
        Json::array({Json::array({1}), Json::array({Json::array({2})})}),
        Json{{"name\xff", "text\xfe"}},
    };
    for (const Json& value : cases) {
        const std::string text = config::DumpJson(value, 2);
        const Json again = Json::parse(text);
        // Compared with the compact dump read back, not with `value` itself: the bytes that are
        // not UTF-8 are replaced on writing, so that case can never equal its original.
        EXPECT_EQ(again, Json::parse(config::DumpJson(value))) << text;
        // Walks the text line by line. The last line has no newline, so its end is the end of the
        // text, and the next start then lies past it and ends the loop.
        for (std::size_t line = 0, next; line < text.size(); line = next + 1) {
            next = text.find('\n', line);
            next = next == std::string::npos ? text.size() : next;
            // An array of arrays or objects opens at the end of a line; any
            // other array closes on the line it opens.
            const std::string row = text.substr(line, next - line);
            // row.back() is reached only after a '[' was found, so the row is not empty.
            if (row.find('[') != std::string::npos && row.back() != '[') {
                EXPECT_NE(row.find(']'), std::string::npos) << text;
            }
        }
    }
    EXPECT_EQ(config::DumpJson(Json{{"a", Json::array({1, 2})}}, 2), "{\n  \"a\": [1, 2]\n}");
    // The replacement holds for keys as well as values: the byte ff becomes ef bf bd, which is
    // U+FFFD in UTF-8.
    EXPECT_EQ(Json::parse(config::DumpJson(Json{{"name\xff", 1}}, 2)).begin().key(), "name\xef\xbf\xbd");
}

// --- JSON configs in ---------------------------------------------------------------------

// A config's name says JSON or not when it names a format; else (stdin,
// no extension, another one) its first character that is not spacing does.
TEST(JsonConfig, IsJsonByItsNameElseByItsFirstCharacter)
{
    const std::string toml = "eeprom = \"24C04\"\n";
    struct Case {
        const char* name;
        std::string text;
        bool json;
    };
    // Only the extension of the last path component counts, in any letter case, so
    // "configs.json/board" is judged by its text. A name that is nothing but ".json" has no
    // extension and is judged the same way. Spacing means JSON's own four characters, so a form
    // feed before the brace makes the text not JSON, and an opening '[' does not count either.
    const Case cases[] = {
        {"board.json", toml, true},
        {"board.JSON", "", true},
        {"dir/board.Json", toml, true},
        {"board.toml", "{}", false},
        {"board.TOML", "  {}", false},
        {"board.bin", "{}", false},
        {"board.hex", "{}", false},
        {"board.ihx", "{}", false},
        {"board.IHEX", "{}", false},
        {"-", "{}", true},
        {"-", " \t\r\n\n  {}", true},
        {"-", toml, false},
        {"-", "", false},
        {"-", " \n\t", false},
        {"-", "\f{}", false},
        {"-", "[{}]", false},
        {"plain", "\n{}", true},
        {"plain", toml, false},
        {"board.txt", "{}", true},
        {"board.txt", toml, false},
        {"configs.json/board", toml, false},
        {"configs.toml/board", "{}", true},
        {".json", toml, false},
        {".toml", "{}", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config::LooksLikeJsonConfig(c.name, c.text), c.json) << c.name << " holding \"" << c.text << '"';
}

// encode reads a JSON config by its name, or by its first character when
// the name says nothing; any JSON error names the place.
TEST_F(CliTest, EncodeTakesJsonByNameOrContent)
{
    const RomImageBytes image = WindowImage(1);
    WriteImage("board.bin", image, 512);
    ASSERT_EQ(Run({"decode", "--json", Path("board.bin"), "-o", Path("board.json")}).code, 0);
    const std::string json = ReadFile("board.json");
    // A name without an extension, and spacing before the brace, so encode has to look past the
    // spacing to see that this is JSON.
    WriteFile("plain", "\n  " + json);
    ASSERT_EQ(Run({"decode", Path("board.bin"), "-o", Path("board.toml")}).code, 0);
    // Texts that parse, but say two things or nest without end; the refusal
    // names the line and column where the parser stopped.
    const std::string twice = "{\n  \"eeprom\": \"24C04\",\n  \"header\": {\"UsbPid\": 1, \"UsbPid\": 2}\n}";
    const std::string topTwice = "{\"eeprom\": \"24C04\",\n\"eeprom\": \"24C16\"}";
    // In the JSON text the key is written "x\"y" both times. The refusal shows it unescaped, as
    // x"y, while its position is still that of the raw text.
    const std::string escapedTwice = "{\"eeprom\": \"24C04\", \"x\\\"y\": 1, \"x\\\"y\": 2}";
    const std::string deep = "{\"eeprom\": \"24C04\",\n \"raw\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    // "stdin:LINE:COLUMN:" of the character at `offset`.
    const auto At = [](const std::string& text, std::size_t offset) {
        // Lines and columns count from 1, the column being the distance from the newline before.
        // In `topTwice` the second "eeprom" comes right after the newline, which gives 2:1; in
        // `twice` the second "UsbPid" is at 3:27.
        const std::size_t lineStart = text.rfind('\n', offset);
        const std::size_t line = 1 + std::count(text.begin(), text.begin() + offset, '\n');
        const std::size_t column = lineStart == std::string::npos ? offset + 1 : offset - lineStart;
        return "stdin:" + std::to_string(line) + ":" + std::to_string(column) + ":";
    };
    WriteFile("toml.json", ReadFile("board.toml"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int code;
        std::string err;  // a part of stderr
    };
    // Positions point at the character that cannot stand. In the syntax error row the third line
    // has its brace in column 13 and the stray comma in column 14, hence 3:14. In the deep row the
    // object and eight brackets are accepted and the ninth bracket is refused, at offset +8 from
    // the first, which is 2:17.
    const Case cases[] = {
        {"by the name", {"encode", Path("board.json"), "-o", Path("e.bin")}, "", 0, ""},
        {"by the content", {"encode", Path("plain"), "-o", Path("e.bin")}, "", 0, ""},
        {"from stdin", {"encode", "-", "-o", Path("e.bin")}, json, 0, ""},
        {"the name wins over the content", {"encode", Path("toml.json"), "-o", Path("e.bin")}, "", 1,
         Path("toml.json") + ":1:1: syntax error"},
        {"a syntax error", {"encode", "-", "-o", Path("e.bin")}, "{\n  \"eeprom\": \"24C04\",\n  \"header\": {,}\n}", 1,
         "stdin:3:14: syntax error"},
        {"not an object", {"encode", Path("list.json"), "-o", Path("e.bin")}, "", 1, "a JSON config is one object"},
        {"null", {"encode", "-", "-o", Path("e.bin")}, "{\"eeprom\": \"24C04\", \"header\": {\"UsbPid\": null}}", 1,
         "stdin: header.UsbPid: null is no value"},
        {"a huge number", {"encode", "-", "-o", Path("e.bin")},
         "{\"eeprom\": \"24C04\", \"header\": {\"UsbPid\": 18446744073709551615}}", 1,
         "stdin: header.UsbPid: 18446744073709551615 is out of range"},
        {"deeper than a config", {"encode", "-", "-o", Path("e.bin")},
         "{\"eeprom\": \"24C04\", \"raw\": " + std::string(40, '[') + std::string(40, ']') + "}", 1,
         "nested deeper"},
        {"deep, stopped where it goes too deep", {"encode", "-", "-o", Path("e.bin")}, deep, 1,
         At(deep, deep.find('[') + 8) + " nested deeper"},
        {"a key twice", {"encode", "-", "-o", Path("e.bin")}, twice, 1,
         At(twice, twice.rfind("\"UsbPid\"")) + " the key \"UsbPid\" appears twice in one object"},
        {"a key twice at the top", {"encode", "-", "-o", Path("e.bin")}, topTwice, 1,
         At(topTwice, topTwice.rfind("\"eeprom\"")) + " the key \"eeprom\" appears twice"},
        {"an escaped key twice", {"encode", "-", "-o", Path("e.bin")}, escapedTwice, 1,
         At(escapedTwice, escapedTwice.rfind("\"x\\\"")) + " the key \"x\"y\" appears twice"},
        {"no eeprom", {"encode", "-", "-o", Path("e.bin")}, "{\"header\": {}}", 1,
         "stdin: eeprom: missing: say which EEPROM the config is for, e.g. \"eeprom\": \"24C04\""},
        {"--type over eeprom", {"encode", "--type", "24C16", Path("board.json"), "-o", Path("e.bin")}, "", 0, ""},
    };
    // The table above holds only the path of this file, so it is enough to write it before the
    // loop runs.
    WriteFile("list.json", "[1, 2]");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that succeed leave e.bin behind. Without the removal a later refusal would seem to
        // have written it, or a success that wrote nothing would pass on the old file. Removing a
        // file that is not there is no error.
        std::filesystem::remove(Path("e.bin"));
        const CliResult r = Run(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.code != 0)
            EXPECT_FALSE(Exists("e.bin"));
        else
            EXPECT_EQ(ReadFile("e.bin").substr(0, 512), std::string(image.begin(), image.begin() + 512));
    }
}

// set edits a JSON config in place: the changed values where they stand,
// a missing key at the end of its object, every other key in its order.
TEST_F(CliTest, SetEditsAJsonConfigKeepingItsKeys)
{
    // The header stands before "eeprom", and UsbVid, MicBoostControl and SerialNumber are left
    // out, so the rows can show both that no key is moved and where a new one goes.
    const std::string shortConfig = R"({
  "header": {"UsbPid": 5664, "ProductString": "Bench"},
  "eeprom": "24C04",
  "eq_bank": [{"Gain": [1024, 1024, 1024, 1024, 1024], "EqBankEnd": true}]
})";
    struct Case {
        const char* name;
        std::vector<std::string> assignments;
        std::vector<std::pair<std::string, Json>> changed;  // pointer, new value; all else stays
        std::vector<std::string> keysAfter;                // the header's keys in order
    };
    // The assignments are command line text, the expected values what the file must then hold:
    // 0x1234 becomes a plain number, and the twelve hex digits of a serial number become an array
    // of six bytes.
    const Case cases[] = {
        {"a value it has", {"header.UsbPid=0x1234"}, {{"/header/UsbPid", 0x1234}}, {"UsbPid", "ProductString"}},
        {"a key it lacks", {"header.UsbVid=0x1"}, {{"/header/UsbVid", 1}}, {"UsbPid", "ProductString", "UsbVid"}},
        {"an element of an array", {"eq_bank[0].Gain[3]=0x123"}, {{"/eq_bank/0/Gain/3", 0x123}},
         {"UsbPid", "ProductString"}},
        {"text and a flag", {"header.ProductString=Desk", "header.MicBoostControl=false"},
         {{"/header/ProductString", "Desk"}, {"/header/MicBoostControl", false}},
         {"UsbPid", "ProductString", "MicBoostControl"}},
        {"bytes", {"header.SerialNumber=0102030405a0"},
         {{"/header/SerialNumber", Json::array({1, 2, 3, 4, 5, 0xA0})}},
         {"UsbPid", "ProductString", "SerialNumber"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, since set changes the file in place and the edits would
        // otherwise pile up.
        WriteFile("board.json", shortConfig);
        std::vector<std::string> args{"set", Path("board.json")};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const CliResult r = Run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");  // not written whole
        const Json after = Json::parse(ReadFile("board.json"));
        Json expected = Json::parse(shortConfig);
        for (const auto& [pointer, value] : c.changed)
            expected[Json::json_pointer(pointer)] = value;
        EXPECT_EQ(after, expected);
        // ordered_json keeps the keys as they stand in the file, so these lists show the order on
        // disk; a plain nlohmann::json would sort them and hide a move.
        std::vector<std::string> top, header;
        for (const auto& [key, value] : after.items())
            top.push_back(key);
        for (const auto& [key, value] : after["header"].items())
            header.push_back(key);
        EXPECT_EQ(top, (std::vector<std::string>{"header", "eeprom", "eq_bank"}));
        EXPECT_EQ(header, c.keysAfter);

        // The edited config is the image set made from the image of the old one.
        WriteFile("old.json", shortConfig);
        ASSERT_EQ(Run({"encode", Path("old.json"), "-o", Path("old.bin")}).code, 0);
        // Runs the same assignments on the image instead of the config by swapping the file
        // argument, which stands right after "set". Editing then encoding must give the same bytes
        // as encoding then editing. The old config needs a file of its own because board.json has
        // already been changed.
        args[1] = Path("old.bin");
        args.insert(args.end(), {"-o", Path("new.bin")});
        ASSERT_EQ(Run(args).code, 0);
        ASSERT_EQ(Run({"encode", Path("board.json"), "-o", Path("edited.bin")}).code, 0);
        EXPECT_EQ(ReadFile("edited.bin"), ReadFile("new.bin"));
    }
}

// Every --json output gives a field's value in the one form.
TEST_F(CliTest, DiffAndSetShowValuesInTheOneForm)
{
    const RomImageBytes a = WindowImage(1);
    WriteImage("a.bin", a, 512);
    ASSERT_EQ(Run({"set", Path("a.bin"), "header.ProductString=Other", "header.SerialNumber=0000000000ff",
                   "header.MicBoostControl=false", "eq_bank[1].Gain[2]=0x400", "-o", Path("b.bin")})
                  .code,
              0);
    ASSERT_EQ(Run({"decode", "--json", Path("a.bin"), "-o", Path("a.json")}).code, 0);
    Json oneSlot = Json::parse(ReadFile("a.json"));  // the last EQ slot gone: slot 0 ends the chain
    oneSlot["eq_bank"].erase(1);
    oneSlot["eq_bank"][0]["EqBankEnd"] = true;
    WriteFile("c.json", config::DumpJson(oneSlot));

    const CliResult diff = Run({"diff", "--json", Path("a.bin"), Path("b.bin")});
    // Exit code 1 is diff's answer that the two sides differ; the output is still complete and is
    // parsed below.
    EXPECT_EQ(diff.code, 1);
    // Keyed by field path, so the order in which diff lists the fields does not matter.
    std::map<std::string, std::pair<Json, Json>> seen;
    // Kept in a variable because the loop runs over a part of it; a range-for over a member of the
    // temporary would, before C++23, read it after its destruction.
    const Json fields = Json::parse(diff.out);
    for (const Json& d : fields["differences"])
        seen[d["field"]] = {d["a"], d["b"]};
    EXPECT_EQ(seen["header.ProductString"], std::make_pair(Json("USB PnP Audio Device"), Json("Other")));
    // set was given a string of hex digits, yet diff shows six byte values, the same form decode
    // writes.
    EXPECT_EQ(seen["header.SerialNumber"],
              std::make_pair(Json::array({0, 0, 0, 0, 0, 0}), Json::array({0, 0, 0, 0, 0, 0xFF})));
    EXPECT_EQ(seen["header.MicBoostControl"], std::make_pair(Json(true), Json(false)));
    EXPECT_EQ(seen["eq_bank[1].Gain[2]"], std::make_pair(Json(0x123), Json(0x400)));
    // Four assignments, four differences. A field missing above would have been added to the map
    // as a pair of nulls by the lookup, so its own comparison fails first.
    EXPECT_EQ(seen.size(), 4u) << diff.out;

    // A block one side lacks: its fields against null.
    const CliResult blocks = Run({"diff", "--json", Path("a.json"), Path("c.json")});
    EXPECT_EQ(blocks.code, 1) << blocks.err;
    bool found = false;
    const Json parsed = Json::parse(blocks.out);
    // Looks for one entry instead of counting them, since the two configs also differ in
    // eq_bank[0].EqBankEnd, which was set to true to end the shorter chain.
    for (const Json& d : parsed["differences"])
        if (d["field"] == "eq_bank[1]") {
            found = true;
            EXPECT_EQ(d["a"], Json::parse(ReadFile("a.json"))["eq_bank"][1]);
            EXPECT_TRUE(d["b"].is_null());
        }
    // Without this flag the test would pass when diff never mentions the block, as the checks in
    // the loop would not run at all.
    EXPECT_TRUE(found) << blocks.out;

    const CliResult set = Run({"set", "--json", Path("a.bin"), "header.ProductString=Other", "-o", Path("s.bin")});
    ASSERT_EQ(set.code, 0) << set.err;
    // One assignment, so the first change is the one asked for. It is copied out of the temporary
    // within this statement, so nothing has to be kept alive here.
    const Json change = Json::parse(set.out)["changes"][0];
    EXPECT_EQ(change["old"], "USB PnP Audio Device");
    EXPECT_EQ(change["new"], "Other");
}

}  // namespace
