// SPDX-License-Identifier: MIT
// The hexadecimal rules applied to a line edit: the check takes one wrong
// character out of the field, the conversions read the field's text.
#pragma once

#include <cstdint>

class QLineEdit;

namespace pelmora {

// True when the text holds only accepted characters. Otherwise cuts the
// rightmost wrong character (to the clipboard) and returns false; the cut is
// a text change, so the field's change handling runs again at once, nested.
bool CheckHexField(QLineEdit* field);

std::uint32_t GetHexFieldValue(const QLineEdit* field);
std::uint64_t GetHexFieldValue64(const QLineEdit* field);

}  // namespace pelmora
