/*
 * Turns decoded image data into JSON trees: one function nests an image's fields by section, the
 * other flattens differences into a list. Both only build the tree, and printing it is left to the
 * caller. Field values pass through one helper that picks the JSON type from the field's kind,
 * while differences carry ready-made text.
 */
#include "cli/config_json.h"

#include "common/user_services.h"

namespace pelmora::cli {

namespace {

Json ValueJson(const FieldValue& value)
{
    const FieldDef& field = *value.path.field;
    switch (field.kind) {
    case FieldKind::Flag: return value.number != 0;
    case FieldKind::Number: return value.number;
    case FieldKind::Bytes: {
        const std::string quoted = value.Text();
        // Text() puts a quote at each end, which must go because JSON adds its own: "0a1b" with
        // quotes becomes 0a1b.
        return quoted.substr(1, quoted.size() - 2);
    }
    case FieldKind::Text:
        if (const auto text = TextOfBytes(value.bytes))
            return *text;
        return value.bytes;
    }
    return nullptr;
}

}  // namespace

Json DescriptionJson(const ImageDescription& description)
{
    Json root;
    root["eeprom"] = EepromTypeName(description.eepromType);
    for (const FieldValue& value : description.fields) {
        const FieldDef& field = *value.path.field;
        const std::string section(SectionName(field.section));
        Json* block = &root[section];
        if (value.path.bank >= 0) {
            if (!block->is_array())
                *block = Json::array();
            // At most one block is appended per field, so banks must arrive in ascending order
            // from 0: the first field of bank 1 finds size 1 and adds the second block.
            if (block->size() <= static_cast<std::size_t>(value.path.bank))
                block->push_back(Json::object());
            block = &(*block)[static_cast<std::size_t>(value.path.bank)];
        }
        const std::string name(field.name);
        if (field.element >= 0)
            (*block)[name].push_back(ValueJson(value));
        else
            (*block)[name] = ValueJson(value);
    }
    Json raw = Json::object();
    for (const auto& [offset, byte] : description.raw)
        raw[Format("0x%04x", offset)] = byte;
    root["raw"] = raw;
    return root;
}

Json DifferencesJson(const std::vector<FieldDifference>& differences, const char* a, const char* b)
{
    Json list = Json::array();
    for (const FieldDifference& d : differences) {
        Json entry;
        entry["field"] = d.name;
        entry[a] = d.a ? Json(*d.a) : Json(nullptr);
        entry[b] = d.b ? Json(*d.b) : Json(nullptr);
        list.push_back(entry);
    }
    return list;
}

}  // namespace pelmora::cli
