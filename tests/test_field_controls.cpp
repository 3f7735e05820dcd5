// SPDX-License-Identifier: MIT
// Every field's row names the control that edits it; the page that shows
// the field's record holds that control and opens it for the field.
#include <QWidget>

#include "pages/field_controls.h"
#include "pages/tab_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class FieldControlsTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }
};

TEST_F(FieldControlsTest, EveryRowsControlIsTheOneItsPageOpens)
{
    for (const FieldDef& row : FieldTable()) {
        // The AGC setting's controls are in its dialog; the page opens the dialog's button.
        if (row.record == FieldRecord::Agc)
            continue;
        SCOPED_TRACE(std::string(SectionName(row.section)) + "." + FieldName(row));
        TabPage* page = dlg->pageHost().page(PageOfRecord(row.record));
        ASSERT_NE(page, nullptr);
        QWidget* editor = page->editorFor(row);
        // The page finds the control by the row's key alone: a row whose
        // name a user's text spells differently opens the same control.
        FieldDef unnamed = row;
        unnamed.name = "renamed";
        EXPECT_EQ(page->editorFor(unnamed), editor);
        if (row.controlId == 0)
            continue;
        EXPECT_NE(findControl(page, row.controlId), nullptr) << row.controlId;
        if (row.editable) {
            ASSERT_NE(editor, nullptr);
        }
        if (editor != nullptr) {
            EXPECT_EQ(ControlId(editor), row.controlId);
        }
    }
}

}  // namespace
