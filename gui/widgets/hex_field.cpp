// SPDX-License-Identifier: MIT
#include "widgets/hex_field.h"

#include <QLineEdit>

#include "hexfield/hex_text.h"

namespace pelmora {

namespace {

// A field is read as at most its first 255 characters.
constexpr qsizetype kFieldChars = 255;

std::u16string_view FieldText(const QString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                               static_cast<std::size_t>(std::min(text.size(), kFieldChars)));
}

}  // namespace

bool CheckHexField(QLineEdit* field)
{
    const QString text = field->text();
    const auto wrong = FindInvalidHexChar(FieldText(text));
    if (!wrong)
        return true;
    const int at = static_cast<int>(*wrong);
    field->setSelection(at, 1);  // also scrolls the caret into view
    if (!field->isReadOnly()) {
        field->cut();
    } else {
        // A read-only field refuses the cut; take the character out all the same.
        QString shorter = text;
        shorter.remove(at, 1);
        field->setText(shorter);
    }
    return false;
}

std::uint32_t GetHexFieldValue(const QLineEdit* field)
{
    const QString text = field->text();
    return ParseHexText(FieldText(text));
}

std::uint64_t GetHexFieldValue64(const QLineEdit* field)
{
    const QString text = field->text();
    return ParseHexText64(FieldText(text));
}

}  // namespace pelmora
