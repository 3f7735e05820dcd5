// SPDX-License-Identifier: MIT
#include "pages/field_controls.h"

#include "pages/tab_page.h"

namespace pelmora {

// Leads from a field's record type to a page index, then shows that page, lets it select the bank
// and asks it for the control to focus. The bank is selected before the control is requested.
int PageOfRecord(FieldRecord record)
{
    switch (record) {
    case FieldRecord::Generic: return kGenericPage;
    case FieldRecord::ThreeD: return kThreeDOptionPage;
    case FieldRecord::I2cInitBank: return kI2cInitialPage;
    case FieldRecord::EqBank: return kEqGainPage;
    // The AGC setting and the key codes are edited in dialogs of this page.
    case FieldRecord::AgcIr:
    case FieldRecord::IrKeyCodes:
    case FieldRecord::Agc: return kAgcIrOptionPage;
    }
    return kGenericPage;
}

QWidget* OpenFieldEditor(PageContext& context, const FieldPath& path)
{
    const int index = PageOfRecord(path.field->record);
    TabPage* page = context.page(index);
    if (page == nullptr)
        return nullptr;
    context.showPage(index);
    // A negative bank means that the field belongs to no bank.
    if (path.bank >= 0)
        page->showBlock(path.bank);
    QWidget* editor = page->editorFor(*path.field);
    if (editor != nullptr)
        editor->setFocus(Qt::OtherFocusReason);
    return editor;
}

}  // namespace pelmora
