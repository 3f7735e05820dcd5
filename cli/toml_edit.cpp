// SPDX-License-Identifier: MIT
#include "cli/toml_edit.h"

#include <algorithm>
#include <vector>

#include <toml++/toml.h>

#include "image/field_table.h"

namespace pelmora::cli {

namespace {

// The byte offset of a parser position: lines count from 1, columns in
// code points from 1.
std::size_t OffsetOf(std::string_view text, toml::source_position position)
{
    std::size_t at = 0;
    for (auto line = position.line; line > 1 && at < text.size(); --line) {
        const auto newline = text.find('\n', at);
        at = newline == std::string_view::npos ? text.size() : newline + 1;
    }
    for (auto column = position.column; column > 1 && at < text.size(); --column) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;  // a UTF-8 continuation byte
    }
    return at;
}

// The offset just past the end of `line` (its newline included).
std::size_t AfterLine(std::string_view text, toml::source_index line)
{
    const std::size_t start = OffsetOf(text, {line, 1});
    const auto newline = text.find('\n', start);
    return newline == std::string_view::npos ? text.size() : newline + 1;
}

std::string Replaced(std::string_view text, std::size_t from, std::size_t to, std::string_view with)
{
    std::string result(text.substr(0, from));
    result += with;
    result += text.substr(to);
    return result;
}

// How the file ends its lines, so that a CR LF file stays one.
std::string LineEnd(std::string_view text)
{
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// Lines put in at `at`, which starts a line unless the text ends without
// a newline.
std::string Inserted(std::string_view text, std::size_t at, const std::vector<std::string>& lines)
{
    const std::string newline = LineEnd(text);
    std::string block = at > 0 && text[at - 1] != '\n' ? newline : "";
    for (const std::string& line : lines)
        block += line + newline;
    return Replaced(text, at, at, block);
}

// How the config writes the field of `value` whole: an array field as all
// its elements in the block.
std::string WholeLiteral(const ImageDescription& description, const FieldValue& value)
{
    const FieldDef& field = *value.path.field;
    if (field.element < 0)
        return value.Text();
    std::string list = "[";
    for (const FieldValue& other : description.fields)
        if (other.path.bank == value.path.bank && other.path.field->section == field.section &&
            other.path.field->name == field.name)
            list += (list.size() > 1 ? ", " : "") + other.Text();
    return list + "]";
}

const toml::table* BlockTable(const toml::table& root, const FieldPath& path)
{
    const toml::node* section = root.get(SectionName(path.field->section));
    if (section == nullptr)
        return nullptr;
    if (path.bank < 0)
        return section->as_table();
    const toml::array* blocks = section->as_array();
    if (blocks == nullptr || static_cast<std::size_t>(path.bank) >= blocks->size())
        return nullptr;
    return blocks->get(static_cast<std::size_t>(path.bank))->as_table();
}

// The text with one field set to its value in `after`.
std::optional<std::string> EditField(std::string_view text, const ImageDescription& after, const FieldValue& value)
{
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
    const FieldDef& field = *value.path.field;
    const std::string name(field.name);
    const toml::table* table = BlockTable(root, value.path);
    if (table == nullptr) {
        if (value.path.bank >= 0 || root.contains(SectionName(field.section)))
            return std::nullopt;  // blocks come and go through the window's steps, not here
        const std::string heading = "[" + std::string(SectionName(field.section)) + "]";
        return Inserted(text, text.size(), {"", heading, name + " = " + WholeLiteral(after, value)});
    }
    if (const toml::node* node = table->get(name)) {
        if (field.element >= 0) {
            const toml::array* array = node->as_array();
            if (array == nullptr || static_cast<std::size_t>(field.element) >= array->size())
                return std::nullopt;
            node = array->get(static_cast<std::size_t>(field.element));
        }
        const toml::source_region where = node->source();
        return Replaced(text, OffsetOf(text, where.begin), OffsetOf(text, where.end), value.Text());
    }
    // A missing key goes after the table's last value, or under its heading.
    toml::source_index last = table->source().begin.line;
    for (auto&& [key, node] : *table)
        last = std::max({last, key.source().end.line, node.source().end.line});
    if (last == 0)
        return std::nullopt;  // a table with no place in the text (made by a dotted key elsewhere)
    return Inserted(text, AfterLine(text, last), {name + " = " + WholeLiteral(after, value)});
}

bool SameLayout(const ImageLayout& a, const ImageLayout& b)
{
    return a.romSize == b.romSize && a.chainFlag == b.chainFlag && a.i2cBanks == b.i2cBanks &&
           a.agcIrBank == b.agcIrBank && a.eqSlots == b.eqSlots;
}

}  // namespace

std::optional<std::string> EditConfigText(std::string_view text, const ImageDescription& before,
                                          const ImageDescription& after)
{
    if (before.eepromType != after.eepromType || !SameLayout(before.layout, after.layout) ||
        before.raw != after.raw || before.fields.size() != after.fields.size())
        return std::nullopt;
    std::string edited(text);
    for (std::size_t i = 0; i < after.fields.size(); ++i) {
        if (before.fields[i].path.field != after.fields[i].path.field)
            return std::nullopt;
        if (before.fields[i].SameValue(after.fields[i]))
            continue;
        auto next = EditField(edited, after, after.fields[i]);
        if (!next)
            return std::nullopt;
        edited = std::move(*next);
    }
    return edited;
}

}  // namespace pelmora::cli
