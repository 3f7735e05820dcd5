// SPDX-License-Identifier: MIT
#include "pages/modal_dialog.h"

#include <QPushButton>

#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/fonts.h"

namespace pelmora {

// The dialog keeps a reference to the context, which therefore has to outlive it.
ModalDialog::ModalDialog(PageContext& context) : QDialog(context.mainWindow()), context_(context)
{
    setWindowTitle(tr("Dialog"));
    setFont(PageFont());
    setModal(true);
}

void ModalDialog::onCancelClicked() { reject(); }

void ModalDialog::discardEnterAndEscape() { new EnterEscapeFilter(this); }

QPushButton* ModalDialog::newButton(int id, const QString& caption)
{
    auto* button = numbered(new QPushButton(caption, this), id, AccessibleText(caption));
    // Qt turns autoDefault on for push buttons inside a QDialog, so it has to be switched off
    // explicitly or Enter could press one of them.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace pelmora
