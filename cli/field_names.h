// SPDX-License-Identifier: MIT
// Field names as a user types them, and a lookup that says which field was
// probably meant.
#pragma once

#include <string_view>

#include "config/field_names.h"
#include "image/field_table.h"

namespace pelmora::cli {

// FindField, failing with a usage error that says why and, when one is
// near, "did you mean ...". `context` leads the message ("FIELD=VALUE").
FieldPath FindFieldOrFail(std::string_view path, std::string_view context);

}  // namespace pelmora::cli
