// SPDX-License-Identifier: MIT
#include "config/config_json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "config/config_tree.h"
#include "config/json_output.h"
#include "files/file_names.h"
#include "common/user_services.h"

namespace pelmora::config {

namespace {

// Writes an image description out as ordered JSON, and turns JSON config text into an image by
// first rebuilding it as the toml::table that the TOML reader takes. On the way out each field
// value goes through BlockObject, which finds or makes its block, and PutValue, which stores it
// there. On the way in EncodeJsonConfig parses, TableOf, ArrayOf and AddNode convert by calling
// one another, and EncodeConfigTree does the field checks. EditJsonConfig patches a parsed config
// with the same helpers, and ConfigSchema derives its field rules from the field table. A
// JsonFault thrown during conversion is caught in EncodeJsonConfig.
Json ByteList(std::span<const std::uint8_t> bytes)
{
    Json list = Json::array();
    for (std::uint8_t b : bytes)
        list.push_back(b);
    return list;
}

// "eq_bank[1]" of "eq_bank[1].Gain[3]".
std::string BlockOf(const FieldPath& path)
{
    // A negative bank marks a section that stands once and gets no index. SideJson compares this
    // text with a difference's name, so the two spellings have to stay alike.
    std::string block(SectionName(path.field->section));
    if (path.bank >= 0)
        block += "[" + std::to_string(path.bank) + "]";
    return block;
}

// The object of one block in `root`, made (at the end, in order) when missing.
Json* BlockObject(Json& root, const FieldPath& path)
{
    // Indexing adds a null member at the end when the section is new. ordered_json keeps its
    // members in a vector, so the returned pointer holds only until another key is added to
    // `root`.
    Json* block = &root[std::string(SectionName(path.field->section))];
    // A null block is let through because indexing it by name later turns it into an object.
    // Another type, such as a number, gives nullptr, since it cannot hold fields.
    if (path.bank < 0)
        return block->is_null() || block->is_object() ? block : nullptr;
    if (block->is_null())
        *block = Json::array();
    if (!block->is_array())
        return nullptr;
    // Missing blocks before the wanted one are made as empty objects: bank 2 of an empty array
    // adds indices 0, 1 and 2.
    while (block->size() <= static_cast<std::size_t>(path.bank))
        block->push_back(Json::object());
    return &(*block)[static_cast<std::size_t>(path.bank)];
}

// Puts one value into its block; an array field's elements go in order.
void PutValue(Json& block, const FieldValue& value)
{
    const FieldDef& field = *value.path.field;
    const std::string name(field.name);
    // The element number is not used as an index: push_back turns a new null member into an array
    // and appends. The elements must therefore reach this method in ascending order.
    if (field.element >= 0)
        block[name].push_back(FieldValueJson(value));
    else
        block[name] = FieldValueJson(value);
}

// Yields an empty object when no field belongs to `block`, which SideJson takes as a sign that the
// name is not a block's.
Json BlockJson(const ImageDescription& description, const std::string& block)
{
    Json object = Json::object();
    for (const FieldValue& value : description.fields)
        if (BlockOf(value.path) == block)
            PutValue(object, value);
    return object;
}

// A difference's side in the one form, from the description it came from.
Json SideJson(const FieldDifference& d, const std::optional<std::string>& text, const ImageDescription& side)
{
    if (!text)
        return nullptr;
    if (d.name == "eeprom")
        return *text;
    // The digits are read from behind the "0x", which from_chars does not accept, and both must be
    // used up: "0x17" gives 23, while "0x1z" stops one character early and falls through to the
    // lookups below.
    if (d.name.rfind("raw[", 0) == 0 && text->size() == 4) {  // "0x17"
        unsigned byte = 0;
        if (std::from_chars(text->data() + 2, text->data() + 4, byte, 16).ptr == text->data() + 4)
            return byte;
    }
    // The difference carries only display text, so the typed value is looked up again by its full
    // name in the description of that side.
    for (const FieldValue& value : side.fields)
        if (value.path.Text() == d.name)
            return FieldValueJson(value);
    if (Json block = BlockJson(side, d.name); !block.empty())
        return block;
    return *text;  // no name of ours: shown as it came
}

// --- JSON to the config's tree -------------------------------------------------------

struct JsonFault {
    std::string where, text;
};

// Deeper than any config: root, section, blocks, block, array, raw run.
// The parser stops there (see ParseStrictly), so the tree below is shallow.
constexpr int kMaxDepth = 8;

toml::table TableOf(const Json& object, const std::string& where);
toml::array ArrayOf(const Json& array, const std::string& where);

std::string Inside(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }

template <class Add>
void AddNode(const Json& value, const std::string& where, Add add)
{
    switch (value.type()) {
    case Json::value_t::object: return add(TableOf(value, where));
    case Json::value_t::array: return add(ArrayOf(value, where));
    case Json::value_t::string: return add(value.get<std::string>());
    case Json::value_t::boolean: return add(value.get<bool>());
    case Json::value_t::number_integer: return add(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw JsonFault{where, std::to_string(number) + " is out of range"};
        return add(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float: return add(value.get<double>());
    default: throw JsonFault{where, "null is no value: leave the key out"};
    }
}

toml::table TableOf(const Json& object, const std::string& where)
{
    toml::table table;
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        AddNode(item.value(), Inside(where, key), [&](auto&& node) { table.insert_or_assign(key, std::move(node)); });
    }
    return table;
}

toml::array ArrayOf(const Json& array, const std::string& where)
{
    toml::array list;
    for (std::size_t i = 0; i < array.size(); ++i)
        AddNode(array[i], where + "[" + std::to_string(i) + "]", [&](auto&& node) { list.push_back(std::move(node)); });
    return list;
}

// Line and column (from 1, the column in bytes) of `offset` in `text`.
std::pair<int, int> LineColumn(std::string_view text, std::size_t offset)
{
    int line = 1, column = 1;
    for (std::size_t i = 0; i < std::min(offset, text.size()); ++i, ++column)
        if (text[i] == '\n')
            ++line, column = 0;
    return {line, column};
}

// The text for nlohmann's parser, one character at a time, remembering how
// far it has read: a refusal from the parser's callback can then say where.
class TrackedText {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackedText(const char* at, const char** read) : at_(at), read_(read) {}
    reference operator*() const { return *at_; }
    TrackedText& operator++()
    {
        *read_ = ++at_;
        return *this;
    }
    TrackedText operator++(int)
    {
        TrackedText before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackedText& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** read_;
};

// What the parser was stopped for, and the offset of the character at fault.
struct JsonRefusal {
    std::size_t offset;
    std::string text;
};

// Where the key whose closing quote is at `close` opens.
std::size_t KeyStart(std::string_view text, std::size_t close)
{
    for (std::size_t i = close; i-- > 0;) {
        if (text[i] != '"')
            continue;
        std::size_t slashes = 0;
        while (i > slashes && text[i - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return i;
    }
    return close;
}

// Json::parse, refusing what a config cannot mean: a key twice in one
// object (which of the two?) and nesting deeper than any config, both
// found while parsing, so that a hostile text costs no more than its length.
Json ParseStrictly(std::string_view text)
{
    const char* read = text.data();
    std::vector<std::set<std::string>> keys;  // one set per open object
    int depth = 0;
    const auto lastRead = [&] { return static_cast<std::size_t>(read - text.data()) - 1; };
    const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start:
            if (++depth > kMaxDepth + 1)
                throw JsonRefusal{lastRead(), "nested deeper than a config ever is"};
            if (event == Json::parse_event_t::object_start)
                keys.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            keys.pop_back();
            --depth;
            break;
        case Json::parse_event_t::array_end: --depth; break;
        case Json::parse_event_t::key:
            if (!keys.back().insert(parsed.get<std::string>()).second)
                throw JsonRefusal{KeyStart(text, lastRead()),
                                  "the key \"" + parsed.get<std::string>() + "\" appears twice in one object"};
            break;
        case Json::parse_event_t::value: break;
        }
        return true;
    };
    return Json::parse(TrackedText(text.data(), &read), TrackedText(text.data() + text.size(), &read), check);
}

EncodedConfig Failure(const std::string& source, int line, int column, const std::string& field,
                      const std::string& text)
{
    EncodedConfig result;
    result.line = line;
    result.field = field;
    result.error = source + ":" + (line > 0 ? std::to_string(line) + ":" + std::to_string(column) + ":" : "") + " " +
                   (field.empty() ? "" : field + ": ") + text;
    return result;
}

// nlohmann says "[json.exception.parse_error.101] parse error at line 3,
// column 5: syntax error ..."; the user is shown SOURCE:3:5: syntax error.
EncodedConfig ParseFailure(const std::string& source, std::string_view text, const nlohmann::json::parse_error& e)
{
    const auto [line, column] = LineColumn(text, e.byte > 0 ? e.byte - 1 : 0);
    std::string what = e.what();
    if (const auto at = what.find("column"); at != std::string::npos)
        if (const auto colon = what.find(": ", at); colon != std::string::npos)
            what = what.substr(colon + 2);
    return Failure(source, line, column, "", what);
}

// --- the schema ----------------------------------------------------------------------

Json ByteSchema() { return Json{{"type", "integer"}, {"minimum", 0}, {"maximum", 255}}; }

// Both counts are inclusive. Equal ones fix the length, as Bytes needs, and a minimum of 0 lets
// Text leave out its zero padding.
Json ByteListSchema(unsigned minimum, unsigned maximum)
{
    return Json{{"type", "array"}, {"items", ByteSchema()}, {"minItems", minimum}, {"maxItems", maximum}};
}

// Describes one element, never a whole array field. The maximum of a Number is the same FieldMask
// that ConfigReader checks against, so schema and encoder set the same limit.
Json ValueSchema(const FieldDef& field)
{
    switch (field.kind) {
    case FieldKind::Flag: return Json{{"type", "boolean"}};
    case FieldKind::Number: return Json{{"type", "integer"}, {"minimum", 0}, {"maximum", FieldMask(field)}};
    case FieldKind::Bytes:  // the hex digits are the TOML form, taken here too
        // Two hex digits stand for each byte: a field of 8 bytes gets the pattern
        // ^[0-9a-fA-F]{16}$.
        return Json{{"anyOf", Json::array({ByteListSchema(field.byteCount, field.byteCount),
                                           Json{{"type", "string"},
                                                {"pattern", Format("^[0-9a-fA-F]{%u}$", 2u * field.byteCount)}}})}};
    case FieldKind::Text:
        return Json{{"anyOf", Json::array({ByteListSchema(0, field.byteCount),
                                           Json{{"type", "string"}, {"maxLength", field.byteCount},
                                                {"pattern", "^[ -~]*$"}}})}};
    }
    return Json::object();
}

// A field, or all the elements of an array field: `elements` in order.
Json FieldSchema(const std::vector<const FieldDef*>& elements)
{
    // The list must not be empty; SectionSchema's flush sees to that before it calls.
    const FieldDef& first = *elements.front();
    Json schema{{"description", FieldMeaning(first)}};
    if (first.element < 0) {
        schema.update(ValueSchema(first));
        return schema;
    }
    Json items = Json::array();
    bool same = true;
    for (const FieldDef* element : elements) {
        items.push_back(ValueSchema(*element));
        same = same && items.back() == items.front();
    }
    schema["type"] = "array";
    schema["minItems"] = elements.size();
    schema["maxItems"] = elements.size();
    // One shared "items" schema does when the elements agree. When they differ, for example maxima
    // of 15 and 31, "prefixItems" describes them by position and "items": false forbids further
    // ones.
    if (same) {
        schema["items"] = items.front();
    } else {
        schema["prefixItems"] = items;
        schema["items"] = false;
    }
    return schema;
}

Json SectionSchema(FieldSection section)
{
    Json properties = Json::object();
    std::vector<const FieldDef*> elements;
    const auto flush = [&] {
        if (!elements.empty())
            properties[std::string(elements.front()->name)] = FieldSchema(elements);
        elements.clear();
    };
    for (const FieldDef& field : FieldTable()) {
        if (field.section != section)
            continue;
        // Element -1 is a plain field and 0 begins a new array, so either closes the group before
        // it. The elements -1, 0, 1, 2, -1 make groups of one, three and one. This needs an
        // array's elements to follow one another in the table, apart from fields of other
        // sections, which are skipped first.
        if (field.element <= 0)
            flush();
        elements.push_back(&field);
    }
    // Nothing follows the section's last group to close it, so it would be missing without this
    // call.
    flush();
    Json block{{"type", "object"}, {"additionalProperties", false}, {"properties", properties}};
    if (!SectionRepeats(section))
        return block;
    return Json{{"type", "array"}, {"items", block}};
}

}  // namespace

Json FieldValueJson(const FieldValue& value)
{
    switch (value.path.field->kind) {
    case FieldKind::Flag: return value.number != 0;
    case FieldKind::Number: return value.number;
    case FieldKind::Bytes: return ByteList(value.bytes);
    case FieldKind::Text:
        // TextOfBytes gives nothing for bytes that no string can show, and the byte list then
        // keeps their values.
        if (const auto text = TextOfBytes(value.bytes))
            return *text;
        return ByteList(value.bytes);
    }
    return nullptr;
}

Json DescriptionJson(const ImageDescription& description)
{
    Json root;
    root["eeprom"] = EepromTypeName(description.eepromType);
    // BlockObject returns nullptr only when a member has the wrong type. The root holds just what
    // this method put there, so the dereference relies on a section coming either with an index
    // throughout or without one.
    for (const FieldValue& value : description.fields)
        PutValue(*BlockObject(root, value.path), value);
    // Started as an object so that an image without raw bytes still gets "raw": {}. Offset 3
    // becomes the key "0x0003", which ParseOffset reads back as hex.
    Json raw = Json::object();
    for (const auto& [offset, byte] : description.raw)
        raw[Format("0x%04x", offset)] = byte;
    root["raw"] = raw;
    return root;
}

Json DifferencesJson(const std::vector<FieldDifference>& differences, const ImageDescription& a,
                     const ImageDescription& b, const char* aKey, const char* bKey)
{
    Json list = Json::array();
    for (const FieldDifference& d : differences)
        list.push_back(Json{{"field", d.name}, {aKey, SideJson(d, d.a, a)}, {bKey, SideJson(d, d.b, b)}});
    return list;
}

bool LooksLikeJson(std::string_view text)
{
    // Text that is empty or all white space has no first character and counts as not JSON. Nothing
    // is parsed here, so a true result does not mean that the text is valid.
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

bool LooksLikeJsonConfig(std::string_view name, std::string_view text)
{
    const std::string extension = LowerExtensionOf(name);
    if (extension == "json")
        return true;
    // A known extension outranks the content, so a .toml file that begins with '{' still goes to
    // the TOML parser and gets its error.
    constexpr std::string_view kOtherFormats[] = {"toml", "bin", "hex", "ihx", "ihex"};
    if (std::find(std::begin(kOtherFormats), std::end(kOtherFormats), extension) != std::end(kOtherFormats))
        return false;
    return LooksLikeJson(text);
}

EncodedConfig EncodeJsonConfig(std::string_view text, const std::string& sourceName, std::optional<int> typeOverride)
{
    Json root;
    try {
        root = ParseStrictly(text);
    } catch (const nlohmann::json::parse_error& e) {
        return ParseFailure(sourceName, text, e);
    } catch (const JsonRefusal& refusal) {
        const auto [line, column] = LineColumn(text, refusal.offset);
        return Failure(sourceName, line, column, "", refusal.text);
    }
    if (!root.is_object())
        return Failure(sourceName, 0, 0, "", "a JSON config is one object: {\"eeprom\": \"24C04\", \"header\": {...}}");
    if (!root.contains("eeprom") && !typeOverride)
        return Failure(sourceName, 0, 0, "eeprom",
                       "missing: say which EEPROM the config is for, e.g. \"eeprom\": \"24C04\"");
    toml::table tree;
    try {
        tree = TableOf(root, "");
    } catch (const JsonFault& fault) {
        return Failure(sourceName, 0, 0, fault.where, fault.text);
    }
    return EncodeConfigTree(tree, sourceName, typeOverride);
}

std::optional<std::string> EditJsonConfig(std::string_view text, const ImageDescription& before,
                                          const ImageDescription& after)
{
    // Only field values can be patched. A change of type, layout or raw bytes is refused before
    // the text is parsed.
    if (before.eepromType != after.eepromType || before.layout != after.layout || before.raw != after.raw)
        return std::nullopt;
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    // Fields are matched by full name, not by position. The pointers refer into `before`, which
    // stays unchanged throughout.
    std::map<std::string, const FieldValue*> old;
    for (const FieldValue& value : before.fields)
        old.emplace(value.path.Text(), &value);
    for (const FieldValue& value : after.fields) {
        const auto was = old.find(value.path.Text());
        // A field that `before` lacks is written as well, as if it had changed.
        if (was != old.end() && was->second->SameValue(value))
            continue;
        Json* block = BlockObject(root, value.path);
        if (block == nullptr)
            return std::nullopt;
        const FieldDef& field = *value.path.field;
        const std::string name(field.name);
        if (field.element < 0) {
            (*block)[name] = FieldValueJson(value);
            continue;
        }
        // An element changes inside its array, which is written whole when
        // it is missing or not the array it should be.
        Json whole = Json::array();
        for (const FieldValue& element : after.fields)
            if (element.path.bank == value.path.bank && element.path.field->section == field.section &&
                element.path.field->name == field.name)
                whole.push_back(FieldValueJson(element));
        Json& list = (*block)[name];
        // With the right length only the changed element is overwritten, and its neighbours keep
        // what the text held. Otherwise the whole array is put in, and later changed elements of
        // it find the right length and store their values again.
        if (list.is_array() && list.size() == whole.size())
            list[static_cast<std::size_t>(field.element)] = FieldValueJson(value);
        else
            list = whole;
    }
    // The result is written anew from the parsed tree, so the white space of `text` is not kept.
    return DumpJson(root, 2) + "\n";
}

Json ConfigSchema()
{
    Json properties{{"eeprom", Json{{"description", "the EEPROM the image is for"},
                                    {"enum", Json::array({"24C02", "24C04", "24C08", "24C16"})}}}};
    for (FieldSection section : {FieldSection::Header, FieldSection::ThreeD, FieldSection::I2cBank,
                                 FieldSection::AgcIr, FieldSection::Agc, FieldSection::EqBank})
        properties[std::string(SectionName(section))] = SectionSchema(section);
    // The key pattern takes the two forms ParseOffset reads, such as "0x3" and "3". Whether an
    // offset fits the EEPROM or a byte is given twice is found only when the config is encoded.
    properties["raw"] = Json{
        {"description", "bytes that no field covers: OFFSET (0x.. or decimal) = a byte, or the bytes from OFFSET on"},
        {"type", "object"},
        {"propertyNames", Json{{"pattern", "^(0[xX][0-9a-fA-F]+|[0-9]+)$"}}},
        {"additionalProperties", Json{{"anyOf", Json::array({ByteSchema(), Json{{"type", "array"}, {"items", ByteSchema()}}})}}}};
    // The schema requires "eeprom" even though EncodeJsonConfig accepts a config without it when
    // the caller passes a type.
    return Json{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                {"title", "Pelmora EEPROM configuration"},
                {"description", "Every field of an EEPROM image by name; pelmora-cli encode turns it into the bytes."},
                {"type", "object"},
                {"required", Json::array({"eeprom"})},
                {"additionalProperties", false},
                {"properties", properties}};
}

}  // namespace pelmora::config
