// SPDX-License-Identifier: MIT
#include "config/config_toml.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "config/config_tree.h"
#include "config/field_names.h"
#include "config/suggest.h"
#include "image/field_edit.h"
#include "image/image_model.h"

namespace pelmora::config {

namespace {

// Converts between an image description and TOML text in both directions. ConfigText walks the
// fields once, gathers those of one block, writes its heading and lines, and puts the raw bytes
// last. EncodeConfig parses text and passes the table to EncodeConfigTree, where JSON configs
// enter too; there a ConfigReader fills a description and BuildImage makes the image from it. The
// reader gathers fields, block counts and line numbers in its members, so one reader serves one
// config, and LineOfName is of use only after Read. Errors travel inside as ParseError and leave
// as a failed EncodedConfig.
constexpr std::string_view kIntro =
    "# Pelmora EEPROM configuration: every field of the image by name.\n"
    "# `pelmora-cli encode` turns it back into the same bytes; docs/config-format.md\n"
    "# describes the format. Numbers in hex where the window shows hex.\n";

// WriteRaw prints this under [raw] even when no bytes follow. It must consist of comment lines, or
// the table would not parse.
constexpr std::string_view kRawIntro =
    "# Bytes that no field covers, where they differ from the default header\n"
    "# and from blocks as the window adds them: OFFSET = BYTE, or\n"
    "# OFFSET = [BYTES from OFFSET on].\n";

constexpr std::size_t kCommentColumn = 40;

// --- writing -------------------------------------------------------------------

std::string Hex(unsigned value, int digits)
{
    // Takes the digits from the highest down: Hex(23, 2) gives 1, then 7, so "0x17". Bits above
    // the requested digits are dropped, so Hex(0x1234, 2) is "0x34", and callers must ask for
    // enough of them.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int d = digits - 1; d >= 0; --d)
        text += kDigits[(value >> (4 * d)) & 0xF];
    return text;
}

void Line(std::ostringstream& out, const std::string& assignment, std::string_view comment)
{
    out << assignment;
    if (!comment.empty() && comment.back() == ':')  // a caption of the window, without its colon
        comment.remove_suffix(1);
    // Tested after the colon is gone, so that a caption of nothing but a colon leaves no bare "#"
    // behind.
    if (!comment.empty()) {
        // Pads to the comment column: an assignment of 12 characters gets 28 spaces. One that
        // reaches the column or passes it gets a single space, which also keeps the subtraction
        // from going below zero.
        out << std::string(assignment.size() < kCommentColumn ? kCommentColumn - assignment.size() : 1, ' ');
        out << "# " << comment;
    }
    out << '\n';
}

// The fields of one block; the elements of an array go on one line, where
// its first element stands.
void WriteBlock(std::ostringstream& out, const std::vector<const FieldValue*>& values)
{
    // The values must belong to one block, because array elements are matched by field name alone.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldDef& field = *values[i]->path.field;
        if (field.element < 0) {
            Line(out, std::string(field.name) + " = " + values[i]->Text(), field.label);
            continue;
        }
        if (field.element != 0)
            continue;  // written with element 0
        std::string list = std::string(field.name) + " = [";
        std::string labels;
        int last = 0;
        // Collects the elements from element 0 onward, in the order they stand. They need not be
        // adjacent, but one placed before element 0 would be left out.
        for (std::size_t j = i; j < values.size(); ++j) {
            const FieldDef& element = *values[j]->path.field;
            if (element.name != field.name)
                continue;
            list += (j == i ? "" : ", ") + values[j]->Text();
            if (element.section == FieldSection::EqBank)  // the bands
                labels += (j == i ? "" : ", ") + std::string(element.label);
            last = element.element;
        }
        // Outside the EQ blocks the elements share one label, followed by their range: five
        // elements give the label and "0..4".
        if (labels.empty() && !field.label.empty())
            labels = std::string(field.label) + " 0.." + std::to_string(last);
        Line(out, list + "]", labels);
    }
}

// The [[...]] headings carry no index. ReadSection numbers blocks by their position, so the order
// in which they are written decides their bank. The bank number and offset shown are only a
// comment and are not read back.
void WriteHeading(std::ostringstream& out, const FieldPath& path, const ImageLayout& layout)
{
    const FieldSection section = path.field->section;
    const std::string name(SectionName(section));
    const std::string at = Hex(layout.BlockOffset(section, path.bank), 4);
    out << '\n';
    switch (section) {
    case FieldSection::I2cBank:
        return Line(out, "[[" + name + "]]", "I2C initial bank " + std::to_string(path.bank) + ", at " + at);
    case FieldSection::EqBank:
        return Line(out, "[[" + name + "]]", "EQ slot " + std::to_string(path.bank) + ", at " + at);
    case FieldSection::AgcIr: return Line(out, "[agc_ir]", "the AGC/IR bank, at " + at);
    case FieldSection::Agc: return Line(out, "[agc]", "its AGC settings, bank bytes 0-10");
    case FieldSection::ThreeD: return Line(out, "[three_d]", "3D settings, in the header");
    default: return Line(out, "[header]", "bytes 0x0000-0x00ff");
    }
}

void WriteRaw(std::ostringstream& out, const std::map<unsigned, std::uint8_t>& raw)
{
    out << "\n[raw]\n" << kRawIntro;
    // There is no step here because the inner loop moves `it`. It takes at least one byte each
    // time round, so the loop ends.
    for (auto it = raw.begin(); it != raw.end();) {
        const unsigned start = it->first;
        std::vector<std::uint8_t> run;
        // Runs break at 16-byte rows, so that lines start where a dump's rows do.
        for (unsigned next = start; it != raw.end() && it->first == next && (run.empty() || next % 16 != 0);
             ++it, ++next)
            run.push_back(it->second);
        out << Hex(start, 4) << " = ";
        // A single byte is written without brackets; ReadRaw takes both forms.
        if (run.size() == 1) {
            out << Hex(run[0], 2) << '\n';
            continue;
        }
        out << '[';
        for (std::size_t i = 0; i < run.size(); ++i)
            out << (i == 0 ? "" : ", ") << Hex(run[i], 2);
        out << "]\n";
    }
}

// --- reading -------------------------------------------------------------------

struct ParseError {
    // A line of 0 means that no position is known, and Failure then leaves the number out.
    int line;
    std::string field;
    std::string text;
};

// Gives 0 for a node that was not parsed from text, as in the tree built from JSON.
int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

std::optional<std::uint64_t> ParseOffset(std::string_view text)
{
    int base = 10;
    // A bare "0x" is too short for this test and then fails as a decimal number. Only the prefix
    // selects hex, so "010" is ten.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole key must be digits of its base: "12ab" stops early and is refused, as are a sign,
    // an empty key and a number too large for 64 bits.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string TypeOf(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
    }
}

class ConfigReader {
public:
    ConfigReader(std::optional<int> typeOverride) : typeOverride_(typeOverride) {}

    // To be called once for each reader, since fields, raw bytes and line numbers add up in the
    // members. Throws ParseError at the first fault.
    ImageDescription Read(const toml::table& root)
    {
        // The type comes first because ReadRaw checks offsets against the size it sets. The loop
        // cannot ensure that: toml::table iterates in key order, not file order, so "agc" comes
        // ahead of "eeprom".
        ReadType(root);
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            if (name == "eeprom")
                continue;
            const int line = static_cast<int>(key.source().begin.line);
            if (name == "raw")
                ReadRaw(node, line);
            else if (const auto section = SectionNamed(name))
                ReadSection(*section, node, line);
            else
                throw ParseError{line, name,
                                 "unknown section (sections: eeprom, header, three_d, i2c_bank, agc_ir, agc, "
                                 "eq_bank, raw)" +
                                     DidYouMean(name, {"eeprom", "header", "three_d", "i2c_bank", "agc_ir", "agc",
                                                       "eq_bank", "raw"})};
        }
        // Indexing gives 0 for a section the config does not have, so absent blocks count as none.
        description_.layout.i2cBanks = blocks_[FieldSection::I2cBank];
        // Either table is enough to say that the bank exists, even an empty one, since ReadSection
        // counts a table and not its fields.
        description_.layout.agcIrBank = blocks_[FieldSection::AgcIr] > 0 || blocks_[FieldSection::Agc] > 0;
        description_.layout.eqSlots = blocks_[FieldSection::EqBank];
        return description_;
    }

    // Where a field or block of the config stands, for an error found later.
    int LineOfName(const std::string& name) const
    {
        // Shortens the name from the right until a recorded one fits. "eq_bank[1].Gain[3]" is not
        // recorded itself, so "eq_bank[1].Gain" is tried next, then "eq_bank[1]" and "eq_bank".
        // The result is 0 when none of them is known.
        for (std::string key = name; !key.empty();) {
            if (const auto it = lines_.find(key); it != lines_.end())
                return it->second;
            const auto cut = key.find_last_of(".[");
            key = cut == std::string::npos ? std::string() : key.substr(0, cut);
        }
        return 0;
    }

private:
    static std::optional<FieldSection> SectionNamed(std::string_view name)
    {
        // A section missing from this list would be reported as unknown. The name lists in Read's
        // error message have to change along with it.
        for (FieldSection s : {FieldSection::Header, FieldSection::ThreeD, FieldSection::I2cBank, FieldSection::AgcIr,
                               FieldSection::Agc, FieldSection::EqBank})
            if (SectionName(s) == name)
                return s;
        return std::nullopt;
    }

    void ReadType(const toml::table& root)
    {
        const toml::node* node = root.get("eeprom");
        std::optional<int> type = typeOverride_;
        // With an override the file's own value is not looked at, so even a bad one passes.
        if (node != nullptr && !type) {
            const auto* name = node->as_string();
            // A value that is not a string leaves the type empty and so gets the same message as
            // an unknown name.
            type = name != nullptr ? EepromTypeFromName(name->get()) : std::nullopt;
            if (!type)
                throw ParseError{LineOf(*node), "eeprom", "expected \"24C02\", \"24C04\", \"24C08\" or \"24C16\""};
        }
        if (!type)
            throw ParseError{1, "eeprom", "missing: say which EEPROM the config is for, e.g. eeprom = \"24C04\""};
        description_.eepromType = *type;
        // Sets the size that ReadRaw uses as its limit.
        description_.layout.romSize = ImageModel::RomSizeOf(*type);
    }

    void ReadSection(FieldSection section, const toml::node& node, int line)
    {
        const std::string name(SectionName(section));
        if (SectionRepeats(section)) {
            const auto* array = node.as_array();
            // An empty array does not count as an array of tables and is refused too. The check
            // also ensures that as_table() in the loop below gives a table.
            if (array == nullptr || !array->is_array_of_tables())
                throw ParseError{line, name, "expected [[" + name + "]] tables, one per block"};
            int bank = 0;
            // A block's bank is its position in the array, counted from 0, and the final count
            // becomes the number of blocks in the layout.
            for (const toml::node& element : *array)
                ReadBlock(section, bank++, *element.as_table());
            blocks_[section] = bank;
            return;
        }
        const auto* table = node.as_table();
        if (table == nullptr)
            throw ParseError{line, name, "expected a table: [" + name + "]"};
        ReadBlock(section, -1, *table);
        // For a section that stands once, the count merely says that it is present.
        blocks_[section] = 1;
    }

    void ReadBlock(FieldSection section, int bank, const toml::table& table)
    {
        std::string block(SectionName(section));
        if (bank >= 0)
            block += "[" + std::to_string(bank) + "]";
        lines_[block] = LineOf(table);
        for (auto&& [key, node] : table) {
            const std::string name(key.str());
            const int line = static_cast<int>(key.source().begin.line);
            const std::string where = block + "." + name;
            // Recorded before the value is read, so that an error BuildImage finds later can still
            // be traced to this key.
            lines_[where] = line;
            std::vector<const FieldDef*> fields;
            // One name can stand for several table entries, the elements of an array field. They
            // are gathered in table order, which ReadArray then matches by position.
            for (const FieldDef& field : FieldTable())
                if (field.section == section && field.name == name)
                    fields.push_back(&field);
            if (fields.empty())
                throw ParseError{line, where,
                                 "unknown field in [" + std::string(SectionName(section)) + "]" +
                                     DidYouMean(name, SectionFieldNames(section))};
            if (fields.front()->element < 0)
                ReadValue(FieldPath{fields.front(), bank}, node, line, where);
            else
                ReadArray(fields, bank, node, line, where);
        }
    }

    void ReadArray(const std::vector<const FieldDef*>& fields, int bank, const toml::node& node, int line,
                   const std::string& where)
    {
        const auto* array = node.as_array();
        if (array == nullptr || array->size() != fields.size())
            throw ParseError{line, where, "expected an array of " + std::to_string(fields.size()) + " numbers"};
        // Value i goes to table entry i. Errors name the element but give the key's line, even
        // when the array spans several lines.
        for (std::size_t i = 0; i < fields.size(); ++i)
            ReadValue(FieldPath{fields[i], bank}, *array->get(i), line, where + "[" + std::to_string(i) + "]");
    }

    void ReadValue(const FieldPath& path, const toml::node& node, int line, const std::string& where)
    {
        const FieldDef& field = *path.field;
        FieldValue value{path, 0, {}};
        switch (field.kind) {
        case FieldKind::Flag:
            if (!node.is_boolean())
                throw ParseError{line, where, "expected true or false, not " + TypeOf(node)};
            value.number = node.as_boolean()->get() ? 1 : 0;
            break;
        case FieldKind::Number:
            // The largest value allowed is the field's mask, so a number that would not fit its
            // bits is refused instead of cut short.
            value.number = Integer(node, FieldMask(field), line, where, ShownInHex(field));
            break;
        case FieldKind::Bytes:
        case FieldKind::Text:
            if (const auto* text = node.as_string()) {
                std::string why;
                // Strings go through ParseFieldValue, which explains a refusal in `why`; that text
                // becomes the message.
                auto parsed = ParseFieldValue(path, text->get(), why);
                if (!parsed)
                    throw ParseError{line, where, why};
                value = std::move(*parsed);
            } else if (const auto* list = node.as_array()) {
                // Text may leave its zero padding out; Bytes are all given.
                if (list->size() > field.byteCount || (field.kind == FieldKind::Bytes && list->size() != field.byteCount))
                    throw ParseError{line, where,
                                     (field.kind == FieldKind::Text ? "at most " : "expected ") +
                                         std::to_string(field.byteCount) + " byte values"};
                for (const toml::node& byte : *list)
                    value.bytes.push_back(static_cast<std::uint8_t>(Integer(byte, 0xFF, line, where, true)));
                // Fills a short Text with zero bytes: 3 values in a field of 8 gain 5 zeros. A
                // list for a Bytes field has its full length by now and is not changed.
                value.bytes.resize(field.byteCount, 0);
            } else {
                throw ParseError{line, where,
                                 field.kind == FieldKind::Text
                                     ? "expected a string or an array of byte values, not " + TypeOf(node)
                                     : "expected a string of " + std::to_string(2 * field.byteCount) +
                                           " hex digits or an array of " + std::to_string(field.byteCount) +
                                           " byte values, not " + TypeOf(node)};
            }
            break;
        }
        // Reached only when the value passed its checks, because each failure above throws.
        description_.fields.push_back(std::move(value));
    }

    // Shown in hex for a field the window shows in hex (and for raw bytes).
    static std::uint64_t Integer(const toml::node& node, std::uint64_t maximum, int line, const std::string& where,
                                 bool hex)
    {
        const auto* integer = node.as_integer();
        // No conversion takes place, so a floating-point value such as 5.0 is refused as well.
        if (integer == nullptr)
            throw ParseError{line, where, "expected a number, not " + TypeOf(node)};
        const std::int64_t value = integer->get();
        // The sign is tested before the cast, which would turn a negative number into a huge
        // positive one.
        if (value < 0 || static_cast<std::uint64_t>(value) > maximum) {
            // A hex field reports "0x1ff is out of range (0..0xff)". Negative values are shown in
            // decimal, because hex output would print their two's complement bits.
            const auto show = [hex](std::int64_t v) {
                if (!hex || v < 0)
                    return std::to_string(v);
                std::ostringstream text;
                text << "0x" << std::hex << v;
                return text.str();
            };
            throw ParseError{line, where,
                             show(value) + " is out of range (0.." + show(static_cast<std::int64_t>(maximum)) + ")"};
        }
        return static_cast<std::uint64_t>(value);
    }

    static bool ShownInHex(const FieldDef& field) { return field.display == FieldDisplay::Hex; }

    void ReadRaw(const toml::node& node, int line)
    {
        const auto* table = node.as_table();
        if (table == nullptr)
            throw ParseError{line, "raw", "expected a table: [raw]"};
        lines_["raw"] = line;
        // Depends on ReadType having run; before that the size would not be that of the chosen
        // EEPROM.
        const unsigned size = description_.layout.romSize;
        for (auto&& [key, value] : *table) {
            const int at = static_cast<int>(key.source().begin.line);
            const std::string where = "raw." + std::string(key.str());
            const auto offset = ParseOffset(key.str());
            if (!offset)
                throw ParseError{at, where, "a raw key is a byte offset, e.g. 0x0003"};
            std::vector<std::uint8_t> bytes;
            if (const auto* list = value.as_array()) {
                for (const toml::node& byte : *list)
                    bytes.push_back(static_cast<std::uint8_t>(Integer(byte, 0xFF, at, where, true)));
            } else {
                bytes.push_back(static_cast<std::uint8_t>(Integer(value, 0xFF, at, where, true)));
            }
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // An array fills consecutive offsets from its key on. A huge key already fails at
                // i = 0, before adding to it could wrap round. An empty array adds no bytes.
                const std::uint64_t o = *offset + i;
                if (o >= size)
                    throw ParseError{at, where,
                                     "offset " + Hex(static_cast<unsigned>(std::min<std::uint64_t>(o, 0xFFFF)), 4) +
                                         " is past the end of the " + EepromTypeName(description_.eepromType) +
                                         " (" + std::to_string(size) + " bytes)"};
                // TOML itself rejects a repeated key, but not two spellings of one offset such as
                // 3 and 0x0003, nor an array that runs into the next key. A failed emplace catches
                // both.
                if (!description_.raw.emplace(static_cast<unsigned>(o), bytes[i]).second)
                    throw ParseError{at, where, "byte " + Hex(static_cast<unsigned>(o), 4) + " is given twice"};
            }
        }
    }

    std::optional<int> typeOverride_;
    ImageDescription description_;
    // How many blocks of each section were read; a section without an entry was not in the config.
    std::map<FieldSection, int> blocks_;
    // Lines by name, in the forms "header", "eq_bank[1]", "eq_bank[1].Gain" and "raw". Array
    // elements have no entries of their own.
    std::map<std::string, int> lines_;
};

EncodedConfig Failure(const std::string& source, int line, const std::string& field, const std::string& text)
{
    EncodedConfig result;
    result.line = line;
    result.field = field;
    result.error = source + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " " +
                   (field.empty() ? "" : field + ": ") + text;
    return result;
}

}  // namespace

std::string ConfigText(const ImageDescription& description)
{
    std::ostringstream out;
    out << kIntro << "eeprom = \"" << EepromTypeName(description.eepromType) << "\"\n";
    std::string block;
    std::vector<const FieldValue*> values;
    const auto flush = [&] {
        if (!values.empty())
            WriteBlock(out, values);
        values.clear();
    };
    for (const FieldValue& value : description.fields) {
        std::string name(SectionName(value.path.field->section));
        name += std::to_string(value.path.bank);
        // The name with its bank number tells blocks apart, as in "eq_bank0" and "eq_bank1". The
        // fields of a block must be adjacent in the description: a block met again would get a
        // second heading, which TOML refuses for a plain table and which would count as one more
        // block in an array.
        if (name != block) {
            // The gathered values belong to the block before, so they must be written ahead of the
            // new heading.
            flush();
            block = name;
            WriteHeading(out, value.path, description.layout);
        }
        values.push_back(&value);
    }
    // No heading follows the last block, so its fields are written here, before [raw] opens
    // another table.
    flush();
    WriteRaw(out, description.raw);
    return out.str();
}

EncodedConfig EncodeConfig(std::string_view text, const std::string& sourceName, std::optional<int> typeOverride)
{
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& e) {
        return Failure(sourceName, static_cast<int>(e.source().begin.line), "", std::string(e.description()));
    }
    return EncodeConfigTree(root, sourceName, typeOverride);
}

EncodedConfig EncodeConfigTree(const toml::table& root, const std::string& sourceName, std::optional<int> typeOverride)
{
    ConfigReader reader(typeOverride);
    ImageDescription description;
    try {
        // Read stops at its first error, so a failed config reports one fault.
        description = reader.Read(root);
    } catch (const ParseError& e) {
        return Failure(sourceName, e.line, e.field, e.text);
    }
    std::string error, where;
    // Tests what single values cannot show, the description as a whole. On failure `where` names
    // the field or block at fault, which LineOfName turns into a line.
    auto image = BuildImage(description, error, where);
    if (!image) {
        // A header flag the config left out stands where the blocks that need it do.
        int line = reader.LineOfName(where);
        // Takes the first of these blocks that the config has, and only while no line is known. In
        // a tree built from JSON the recorded lines are 0, so the error stays without a number.
        for (const char* block : {"i2c_bank[0]", "agc_ir", "agc", "eq_bank[0]"})
            if (line == 0)
                line = reader.LineOfName(block);
        return Failure(sourceName, line, where, error);
    }
    EncodedConfig result;
    result.image = image;
    // This is the type that was used, so an override shows here instead of the file's own value.
    result.eepromType = description.eepromType;
    return result;
}

}  // namespace pelmora::config
