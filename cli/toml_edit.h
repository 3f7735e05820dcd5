// SPDX-License-Identifier: MIT
// Changing fields of a config the user keeps: only the text of a value that
// changed is replaced, so comments, order, spacing and every other line stay
// as the user wrote them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/image_fields.h"

namespace pelmora::cli {

// The config `text` changed so that it describes `after` instead of
// `before` (two descriptions of the same layout). A changed value is written
// over the old one; a key the config leaves out goes at the end of its table,
// and a missing table at the end of the file. Nothing when the change cannot
// be made that way: the layout or the raw bytes differ, a block is missing,
// or the text does not parse. Never throws.
std::optional<std::string> EditConfigText(std::string_view text, const ImageDescription& before,
                                          const ImageDescription& after);

}  // namespace pelmora::cli
