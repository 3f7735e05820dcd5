// SPDX-License-Identifier: MIT
#include "config/field_names.h"

#include <algorithm>

namespace pelmora::config {

// Builds name lists from FieldTable() in table order, for a misspelling to be matched against:
// bare names with repeats dropped, or full paths with every entry kept.
std::vector<std::string> SectionFieldNames(FieldSection section)
{
    std::vector<std::string> names;
    for (const FieldDef& field : FieldTable())
        if (field.section == section && std::find(names.begin(), names.end(), field.name) == names.end())
            names.emplace_back(field.name);
    return names;
}

std::vector<std::string> FieldPathsLike(std::string_view path)
{
    // The bank index the user wrote, when it is one.
    std::string bank = "[0]";
    const auto dot = path.find('.');
    // The search stops at the first dot, so a later index such as the [3] in
    // "i2c_bank[2].InitRegAddr[3]" is not taken for the bank; here "[2]" is kept.
    const auto open = path.substr(0, dot).find('[');
    if (open != std::string_view::npos && path.substr(0, dot).back() == ']')
        bank = std::string(path.substr(open, dot - open));
    std::vector<std::string> paths;
    for (const FieldDef& field : FieldTable())
        paths.push_back(std::string(SectionName(field.section)) + (SectionRepeats(field.section) ? bank : "") + "." +
                        FieldName(field));
    return paths;
}

}  // namespace pelmora::config
