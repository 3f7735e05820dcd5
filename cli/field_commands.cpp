// SPDX-License-Identifier: MIT
// fields and describe: the field table, as a user looks fields up.
#include <algorithm>
#include <array>

#include "cli/cli_io.h"
#include "cli/commands.h"
#include "cli/field_names.h"
#include "cli/glob_pattern.h"
#include "common/lower_case.h"
#include "config/config_json.h"
#include "config/json_output.h"
#include "config/suggest.h"

namespace pelmora::cli {

using config::DumpJson;
using config::Json;

namespace {

// "header.UsbVid", "i2c_bank[k].InitRegAddr[3]": the field in every block of
// a repeating section.
std::string GenericPath(const FieldDef& field)
{
    const std::string_view section = SectionName(field.section);
    // Sections that occur once get no index, so their path is just section and name.
    const char* bank = field.section == FieldSection::I2cBank  ? "[k]"
                       : field.section == FieldSection::EqBank ? "[j]"
                                                               : "";
    return std::string(section) + bank + "." + FieldName(field);
}

bool Matches(const FieldDef& field, const std::string& pattern)
{
    const std::string path = Lower(GenericPath(field));
    const std::string wanted = Lower(pattern);
    if (wanted.find_first_of("*?[") != std::string::npos)
        return GlobMatches(wanted, path);
    return path.find(wanted) != std::string::npos;
}

std::string RangeText(const FieldDef& field)
{
    if (!field.editable)
        return "kept as the image holds it";
    if (field.kind == FieldKind::Bytes)
        return std::to_string(2 * field.byteCount) + " hex digits";
    if (field.kind == FieldKind::Text)
        return "text, up to " + std::to_string(field.byteCount) + " characters";
    const std::string readout = FieldReadout(field, field.minimum);
    if (readout.empty())
        return FieldRangeText(field);
    return FieldRangeText(field) + " (" + readout + ".." + FieldReadout(field, field.maximum) + ")";
}

const char* KindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Number: return "number";
    case FieldKind::Flag: return "flag";
    case FieldKind::Bytes: return "bytes";
    case FieldKind::Text: return "text";
    }
    return "";
}

std::string BlockText(FieldSection section)
{
    // Two pairs of sections share a block, so a field's place counts from the start of that block
    // and not from the start of its section.
    switch (section) {
    case FieldSection::Header:
    case FieldSection::ThreeD: return "the header, bytes 0-255 of the image";
    case FieldSection::I2cBank: return "each 32-byte I2C initial bank";
    case FieldSection::AgcIr:
    case FieldSection::Agc: return "the 32-byte AGC/IR bank";
    case FieldSection::EqBank: return "each 16-byte EQ slot";
    }
    return "";
}

unsigned FirstByte(const FieldDef& field)
{
    // Byte and text fields carry their own offset; the other kinds are located by spans and need
    // at least one. For a field spread over several spans this is the first one listed.
    return field.kind == FieldKind::Bytes || field.kind == FieldKind::Text ? field.byteOffset : field.spans[0].byte;
}

Json FieldJson(const FieldDef& field)
{
    Json j{{"field", GenericPath(field)},
           {"section", SectionName(field.section)},
           {"kind", KindName(field.kind)},
           {"offset", FirstByte(field)},
           {"place", FieldPlaceText(field)},
           {"bits", FieldBits(field)},
           {"range", RangeText(field)},
           {"editable", field.editable},
           {"meaning", FieldMeaning(field)}};
    // Byte and text fields have no numeric limits, so these two keys are missing for them, not
    // null.
    if (field.kind == FieldKind::Number || field.kind == FieldKind::Flag) {
        j["minimum"] = field.minimum;
        j["maximum"] = field.maximum;
    }
    return j;
}

}  // namespace

int RunFields(CliEnvironment& env, const FieldsOptions& options)
{
    std::vector<const FieldDef*> fields;
    // Pointers into the table are collected, so FieldTable() has to return storage that outlives
    // this function's loops.
    for (const FieldDef& field : FieldTable())
        if (!options.pattern || Matches(field, *options.pattern))
            fields.push_back(&field);
    // Without a pattern every field is taken, so an empty result implies that there is a pattern
    // to dereference. Suggestions are drawn from the full table.
    if (fields.empty()) {
        std::vector<std::string> paths;
        for (const FieldDef& field : FieldTable())
            paths.push_back(GenericPath(field));
        Fail("no field matches '" + *options.pattern + "'" + config::DidYouMean(*options.pattern, paths));
    }
    if (options.json) {
        Json list = Json::array();
        for (const FieldDef* field : fields)
            list.push_back(FieldJson(*field));
        PrintOut(env, DumpJson(list, 2) + "\n");
        return kExitOk;
    }
    // Columns: name, place, size, range, meaning.
    const auto columns = [](const FieldDef& f) {
        return std::array<std::string, 4>{GenericPath(f), FieldPlaceText(f), std::to_string(FieldBits(f)) + " bits",
                                          RangeText(f)};
    };
    // Two passes over the same rows: the first finds the widest cell of each column, the second
    // pads to it. In a column 20 wide a cell of 14 characters gets 8 spaces, two of them the gap.
    // The meaning comes last and stays unpadded.
    std::array<std::size_t, 4> widths{};
    for (const FieldDef* field : fields) {
        const auto row = columns(*field);
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const FieldDef* field : fields) {
        const auto row = columns(*field);
        for (std::size_t c = 0; c < row.size(); ++c)
            text += row[c] + std::string(widths[c] - row[c].size() + 2, ' ');
        text += std::string(FieldMeaning(*field)) + "\n";
    }
    PrintOut(env, text);
    return kExitOk;
}

int RunDescribe(CliEnvironment& env, const DescribeOptions& options)
{
    // Rewrites the generic spellings to block 0, because the lookup below is given a concrete
    // block: "eq_bank[j].X" and "eq_bank.X" both become "eq_bank[0].X". A name with a number, such
    // as "i2c_bank[3].X", passes unchanged. The two loops cannot both act on one name, since after
    // the first the section is followed by a bracket, not a dot.
    std::string name = options.field;
    // A repeating section's field is the same in every block: the index may
    // be left out, or be the [k] and [j] that `fields` shows.
    for (const char* generic : {"i2c_bank[k].", "eq_bank[j]."})
        if (name.rfind(generic, 0) == 0)
            name = name.substr(0, name.find('[')) + "[0]" + name.substr(name.find('.'));
    for (const char* repeating : {"i2c_bank.", "eq_bank."})
        if (name.rfind(repeating, 0) == 0)
            name.insert(name.find('.'), "[0]");
    const FieldDef& field = *FindFieldOrFail(name, options.field).field;

    if (options.json) {
        // Starts from the same object that `fields` prints, so the two commands agree on the
        // shared keys.
        Json j = FieldJson(field);
        j["block"] = BlockText(field.section);
        j["caption"] = field.label;
        PrintOut(env, DumpJson(j, 2) + "\n");
        return kExitOk;
    }
    // Prints the generic path, not the name as typed, since the answer holds for every block.
    std::string text = GenericPath(field) + "\n";
    text += "  meaning: " + std::string(FieldMeaning(field)) + "\n";
    text += "  place:   " + FieldPlaceText(field) + " of " + BlockText(field.section) + "\n";
    text += "  size:    " + std::to_string(FieldBits(field)) + " bits, " + KindName(field.kind) + "\n";
    text += "  range:   " + RangeText(field) + "\n";
    const std::string window = field.editable ? "\"" + std::string(field.label) + "\"" : "no page edits it";
    text += "  window:  " + window + "\n";
    PrintOut(env, text);
    return kExitOk;
}

}  // namespace pelmora::cli
