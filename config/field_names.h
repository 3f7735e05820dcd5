// SPDX-License-Identifier: MIT
// Field names as a user types them: the lists a misspelling is matched
// against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "image/field_table.h"

namespace pelmora::config {

// The distinct names of a section's fields ("InitRegAddr" once, not 15 times).
std::vector<std::string> SectionFieldNames(FieldSection section);

// Every field's path as `path` would spell it: its bank index kept (else
// [0] for a repeating section), e.g. "i2c_bank[2].InitRegAddr[3]".
std::vector<std::string> FieldPathsLike(std::string_view path);

}  // namespace pelmora::config
