// SPDX-License-Identifier: MIT
// From a named field of the image to the place in the window that edits it:
// the page, the bank it shows and the control.
#pragma once

#include "image/field_table.h"
#include "pages/page_context.h"

class QWidget;

namespace pelmora {

// The page that edits a field of this record (PageIndex).
int PageOfRecord(FieldRecord record);

// Brings the field's page to the front, has a bank page show the field's
// bank and focuses the field's control. Returns that control, or nullptr
// when the page has none for the field (the page is shown all the same).
QWidget* OpenFieldEditor(PageContext& context, const FieldPath& path);

}  // namespace pelmora
