// SPDX-License-Identifier: MIT
// What the AGC Setting dialog and the IR key-code dialogs share: modal over
// the main window, the title "Dialog", the page font, Enter and Escape
// discarded (only the buttons and the close box end them), and Cancel.
#pragma once

#include <QDialog>

#include "common/user_services.h"
#include "pages/page_context.h"
#include "widgets/controls.h"

class QPushButton;

namespace pelmora {

class ModalDialog : public QDialog, public OwnerWindow, protected ReadingOrder {
    Q_OBJECT
public:
    // Owned by the application's main window.
    explicit ModalDialog(PageContext& context);

public slots:
    // Closes with the Cancel result; nothing is stored.
    void onCancelClicked();

protected:
    PageContext& pageContext() const { return context_; }
    // Call once the controls exist.
    void discardEnterAndEscape();
    // A push button with its number that never acts as the default button;
    // it joins the reading order.
    QPushButton* newButton(int id, const QString& caption);

private:
    PageContext& context_;
};

}  // namespace pelmora
