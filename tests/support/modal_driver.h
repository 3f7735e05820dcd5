// SPDX-License-Identifier: MIT
// Drives a modal dialog as a user would: `open` runs the code that shows the
// dialog (and blocks in its event loop); a zero-delay timer finds the dialog
// as the active modal widget and runs `script` on it. A dialog that the
// script left open is cancelled, so a failing test never hangs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace pelmora::test {

struct ModalRun {
    bool found = false;          // the dialog of the expected class came up
    bool leftOpen = false;       // still open after the script
    int result = -1;             // QDialog::Accepted or Rejected
    QWidget* parent = nullptr;   // the window that owns it
};

template <typename Dialog>
ModalRun DriveModal(const std::function<void()>& open, const std::function<void(Dialog&)>& script)
{
    ModalRun run;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        run.found = true;
        run.parent = dialog->parentWidget();
        QObject::connect(dialog, &QDialog::finished, [&run](int result) { run.result = result; });
        script(*dialog);
        if (dialog->isVisible()) {
            run.leftOpen = true;
            dialog->reject();
        }
    });
    open();
    return run;
}

}  // namespace pelmora::test
