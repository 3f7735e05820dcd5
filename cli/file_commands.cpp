// SPDX-License-Identifier: MIT
#include <algorithm>
#include <filesystem>

#include "cli/chip_access.h"
#include "config/config_json.h"
#include "config/config_toml.h"
#include "cli/field_names.h"
#include "cli/output_guard.h"
#include "cli/toml_edit.h"
#include "config/json_output.h"
#include "image/dump_text.h"
#include "image/field_edit.h"
#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora::cli {

using config::DifferencesJson;
using config::DumpJson;
using config::FieldValueJson;
using config::Json;

namespace {

// Carries out the commands on image and config files: dump, decode, encode, set and diff. Each
// loads its input through LoadImage, with options built here, and carries the bytes together with
// their EEPROM type, which fixes how many of them count. Results are then saved as a file or
// printed as text or JSON. Set also passes its changes through an ImageModel and tries to keep a
// config's own text, while diff may take its second side from a chip.
LoadOptions LoadOptionsOf(const std::optional<std::string>& format, const std::optional<std::string>& type)
{
    LoadOptions load;
    load.format = format ? std::optional(ParseFormatName(*format)) : std::nullopt;
    load.type = type ? std::optional(ParseTypeName(*type)) : std::nullopt;
    return load;
}

// A side without the field shows as "(absent)": a field X that only A has, with value 5, gives "X:
// 5 -> (absent)". Equal images give an empty string.
std::string DifferencesText(const std::vector<FieldDifference>& differences)
{
    std::string text;
    for (const FieldDifference& d : differences)
        text += d.name + ": " + d.a.value_or("(absent)") + " -> " + d.b.value_or("(absent)") + '\n';
    return text;
}

std::string Written(const std::string& output) { return output + " was written"; }

// A config file that `set` changes keeps the user's text: only the changed
// values are rewritten. The edited text must still describe the new image,
// else the config is written whole as before.
void SaveSetConfig(CliEnvironment& env, Console& console, const std::string& output, ImageFormat format,
                   const std::string& original, const RomImageBytes& before, const RomImageBytes& after,
                   int eepromType)
{
    // RunSet comes here only with Config or Json, so whatever is not Json is handled as TOML text.
    const bool json = format == ImageFormat::Json;
    // Both sides are described with the same EEPROM type, so they can differ only through the
    // changed bytes.
    const ImageDescription was = DescribeImage(before, eepromType), is = DescribeImage(after, eepromType);
    const auto edited = json ? config::EditJsonConfig(original, was, is) : EditConfigText(original, was, is);
    if (edited) {
        // The edited text is encoded again from scratch, which shows whether it really produces
        // the new image before it replaces the user's file.
        const config::EncodedConfig check = json ? config::EncodeJsonConfig(*edited, output, std::nullopt)
                                                 : config::EncodeConfig(*edited, output, std::nullopt);
        const unsigned size = ImageModel::RomSizeOf(eepromType);
        // The type is compared too, since edited text could yield matching bytes for another
        // EEPROM. Only the first `size` bytes count; what lies beyond the chip's ROM in the buffer
        // is ignored. The test of check.image must stay ahead of its use.
        if (check.image && check.eepromType == eepromType &&
            std::equal(after.begin(), after.begin() + size, check.image->begin()))
            return SaveText(env, output, *edited);
    }
    // Reached both when the editor found no way to make the change and when its result failed the
    // check above.
    console.Warning(json ? "the change cannot be made in the config's own keys; it is written whole"
                         : "the change cannot be made in the config's own text; it is written whole, without its comments");
    SaveImage(env, output, format, after, eepromType);
}

}  // namespace

// --- dump ------------------------------------------------------------------------

int RunDump(CliEnvironment& env, const DumpOptions& options)
{
    Console console(env);
    const LoadedImage image = LoadImage(env, console, options.file, LoadOptionsOf(options.format, options.type));
    const unsigned size = ImageModel::RomSizeOf(image.eepromType);
    if (!options.json) {
        PrintOut(env, DumpText(image.bytes, size) + "\n");
        return kExitOk;
    }
    // The rows of the text dump, as numbers.
    Json rows = Json::array();
    // Every row takes a full 16 bytes, so this relies on `size` being a multiple of 16: a size of
    // 128 gives 8 rows, at offsets 0 to 112.
    for (unsigned offset = 0; offset < size; offset += 16) {
        Json row = Json::array();
        for (unsigned i = offset; i < offset + 16; ++i)
            row.push_back(image.bytes[i]);
        rows.push_back(Json{{"offset", offset}, {"data", row}});
    }
    PrintOut(env, DumpJson(Json{{"eeprom", EepromTypeName(image.eepromType)}, {"bytes", size}, {"rows", rows}}, 2) +
                      "\n");
    return kExitOk;
}

// --- decode and encode -------------------------------------------------------------

int RunDecode(CliEnvironment& env, const DecodeOptions& options)
{
    // The output's name decides its format, as for every command: a config
    // (or its JSON with --json) on stdout or under a name without extension.
    const ImageFormat natural = options.json ? ImageFormat::Json : ImageFormat::Config;
    const ImageFormat format = OutputFormat(std::nullopt, options.output, natural);
    if (options.json && format != ImageFormat::Json)
        UsageError("--json and " + options.output + " disagree: name the output .json, or leave out --json");
    RefuseOutputOntoInput(env, {{"-o", options.output}}, {{"FILE", options.file}});
    Console console(env);
    const LoadedImage image = LoadImage(env, console, options.file, LoadOptionsOf(options.format, options.type));
    SaveImage(env, options.output, format, image.bytes, image.eepromType);
    return kExitOk;
}

int RunEncode(CliEnvironment& env, const EncodeOptions& options)
{
    if (options.json && options.output == "-")
        UsageError("--json prints on stdout, so the image needs -o FILE");
    const ImageFormat format = OutputFormat(options.format, options.output);
    RefuseOutputOntoInput(env, {{"-o", options.output}}, {{"CONFIG", options.config}});
    Console console(env);
    // A config either way: JSON by its name, else by its first character.
    LoadOptions load = LoadOptionsOf(std::nullopt, options.type);
    load.format = FormatOfPath(options.config) == ImageFormat::Json ? ImageFormat::Json : ImageFormat::Config;
    const LoadedImage image = LoadImage(env, console, options.config, load);
    SaveImage(env, options.output, format, image.bytes, image.eepromType);
    const unsigned size = ImageModel::RomSizeOf(image.eepromType);
    if (options.json)
        PrintOut(env,
                 DumpJson(Json{{"eeprom", EepromTypeName(image.eepromType)}, {"bytes", size}, {"output", options.output}},
                          2) + "\n",
                 Written(options.output));
    return kExitOk;
}

// --- convert -----------------------------------------------------------------------

int RunConvert(CliEnvironment& env, const ConvertOptions& options)
{
    if (options.json && options.output == "-")
        UsageError("--json prints on stdout, so the image needs a file OUT");
    RefuseOutputOntoInput(env, {{"OUT", options.output}}, {{"IN", options.input}});
    const ImageFormat format = OutputFormat(options.to, options.output);
    Console console(env);
    const LoadedImage image = LoadImage(env, console, options.input, LoadOptionsOf(options.from, options.type));
    SaveImage(env, options.output, format, image.bytes, image.eepromType);
    const unsigned size = ImageModel::RomSizeOf(image.eepromType);
    if (options.json)
        PrintOut(env,
                 DumpJson(Json{{"input", image.name},
                               {"output", options.output},
                               {"eeprom", EepromTypeName(image.eepromType)},
                               {"bytes", size}},
                          2) + "\n",
                 Written(options.output));
    return kExitOk;
}

// --- set ---------------------------------------------------------------------------

int RunSet(CliEnvironment& env, const SetOptions& options)
{
    const std::string output = options.output.value_or(options.file);
    if (options.json && output == "-")
        UsageError("--json prints on stdout, so the image needs -o FILE");
    // Editing FILE in place is what set is for, even under another name.
    RefuseOutputOntoInput(env, {{"-o", output}}, {});
    Console console(env);
    const LoadedImage image = LoadImage(env, console, options.file, LoadOptionsOf(options.format, options.type));
    const ImageFormat format = OutputFormat(options.format, output, image.format);
    // A config named on the command line is edited, not rewritten.
    const bool isConfig = image.format == ImageFormat::Config || image.format == ImageFormat::Json;
    const bool keepText = isConfig && format == image.format && options.file != "-";
    const std::string original = keepText ? ReadInput(env, options.file) : std::string();

    // The same steps as the pages: the model decodes the record, the field
    // changes, the model encodes it. Every assignment must hold before
    // anything is written.
    ImageModel model(console);
    model.ReplaceImage(image.bytes, image.eepromType);
    struct Change {
        FieldValue before, after;
    };
    std::vector<Change> changes;
    for (const std::string& assignment : options.assignments) {
        const auto equals = assignment.find('=');
        if (equals == std::string::npos)
            UsageError("\"" + assignment + "\" is not FIELD=VALUE, e.g. header.UsbPid=0x1234");
        const std::string name = assignment.substr(0, equals), text = assignment.substr(equals + 1);
        std::string why;
        const auto path = std::optional(FindFieldOrFail(name, name + "=" + text));
        const auto value = ParseFieldValue(*path, text, why);
        if (!value || !CheckFieldValue(*value, why))
            UsageError(name + "=" + text + ": " + why);
        const ImageLayout layout = ScanLayout(model.RomImage(), model.EepromType());
        if (!layout.Has(path->field->section, path->bank))
            Fail(name + "=" + text + ": " + EepromTypeName(image.eepromType) + " image " + image.name +
                 " has no such block (" + std::to_string(layout.Blocks(path->field->section)) + " of them)");
        FieldValue before = ReadFieldValue(model.RomImage(), layout, *path);
        if (!SetFieldThroughModel(model, *value, why))
            UsageError(name + "=" + text + ": " + why);
        changes.push_back({std::move(before), *value});
    }

    if (keepText)
        SaveSetConfig(env, console, output, format, original, image.bytes, model.RomImage(), image.eepromType);
    else
        SaveImage(env, output, format, model.RomImage(), image.eepromType);

    if (options.json) {
        Json list = Json::array();
        for (const Change& c : changes)
            list.push_back(
                {{"field", c.after.path.Text()}, {"old", FieldValueJson(c.before)}, {"new", FieldValueJson(c.after)}});
        PrintOut(env, DumpJson(Json{{"output", output}, {"changes", list}}, 2) + "\n", Written(output));
    } else if (output != "-") {
        std::string text;
        for (const Change& c : changes)
            text += c.after.path.Text() + ": " + c.before.Text() + " -> " + c.after.Text() + '\n';
        PrintOut(env, text, Written(output));
    }
    return kExitOk;
}

// --- diff ----------------------------------------------------------------------------

int RunDiff(CliEnvironment& env, const DiffOptions& options)
{
    const bool chip = options.againstDevice || options.chip.path;
    // Equal flags mean either both a chip and B were given or neither was; exactly one must be.
    if (chip == options.b.has_value())
        UsageError(chip ? "compare A with B or with the chip (--device or --path), not both"
                        : "diff needs B, or --device or --path for the chip");
    if (options.a == "-" && options.b == "-")
        UsageError("stdin can be only one of A and B");
    Console console(env);
    const LoadOptions load = LoadOptionsOf(options.format, options.type);
    const LoadedImage a = LoadImage(env, console, options.a, load);
    LoadedImage b;
    if (chip) {
        const ChipTarget target = ChooseTarget(env, options.chip, false);
        // The chip is read as A's EEPROM type, so both sides are described on the same terms.
        b.bytes = ReadChip(env, console, target, a.eepromType);
        b.eepromType = a.eepromType;
        b.name = target.Name();
    } else {
        b = LoadImage(env, console, *options.b, load);
    }
    const ImageDescription left = DescribeImage(a.bytes, a.eepromType), right = DescribeImage(b.bytes, b.eepromType);
    const auto differences = DiffImages(left, right);
    PrintOut(env, options.json ? DumpJson(Json{{"a", a.name},
                                               {"b", b.name},
                                               {"equal", differences.empty()},
                                               {"differences", DifferencesJson(differences, left, right, "a", "b")}},
                                          2) + "\n"
                               : DifferencesText(differences));
    // Differing images end with the failure code, so a script can test for equality without
    // reading the output.
    return differences.empty() ? kExitOk : kExitFailed;
}

}  // namespace pelmora::cli
