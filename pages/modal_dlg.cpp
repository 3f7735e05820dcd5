/*
 * Sets up what the modal dialogs share: title, font, modality, cancelling, and buttons that carry
 * a control number.
 */
#include "pages/modal_dlg.h"

#include <QPushButton>

#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"

namespace pelmora {

CModalDlg::CModalDlg(PageContext& context) : QDialog(context.MainWindow()), context_(context)
{
    setWindowTitle("Dialog");
    setFont(PageFont());
    setModal(true);
}

void CModalDlg::OnBnClickedCancelButton() { reject(); }

void CModalDlg::DiscardEnterAndEscape() { new EnterEscapeFilter(this); }

QPushButton* CModalDlg::NewButton(int id, const char* caption)
{
    auto* button = new QPushButton(caption, this);
    SetControlId(button, id);
    // QDialog makes its push buttons auto-default, so Enter could press one; both settings are
    // turned off to prevent that.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setAccessibleName(AccessibleText(caption));
    return button;
}

}  // namespace pelmora
