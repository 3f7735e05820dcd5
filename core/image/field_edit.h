// SPDX-License-Identifier: MIT
// Changing one named field of an image the way the window's pages do: the
// page's record is decoded from the model, the field is changed in it and
// the record is encoded back through the model's encoder, so each change
// has the same side effects as the same edit in the window.
#pragma once

#include <string>

#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora {

// Parses a value as a config writes it: numbers in decimal or with 0x, 0o
// or 0b, flags as true/false (also 1/0, on/off, yes/no), bytes as hex
// digits, text as it stands. Nothing when it does not fit the field's
// kind; `why` says what was expected.
std::optional<FieldValue> ParseFieldValue(const FieldPath& path, std::string_view text, std::string& why);

// Whether a page edits the field and accepts the value; false with the
// reason otherwise.
bool CheckFieldValue(const FieldValue& value, std::string& error);

// Sets the field in `model` (whose chain has been scanned). False, with
// the reason, when no page edits the field, the value lies outside the
// range the pages accept, or the block does not exist; the image may then
// have changed only when the value could not be stored as given.
bool SetFieldThroughModel(ImageModel& model, const FieldValue& value, std::string& error);

}  // namespace pelmora
