// SPDX-License-Identifier: MIT
#include "app/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "widgets/controls.h"
#include "widgets/fonts.h"
#include "app/main_window.h"

namespace pelmora {

// Builds a three-column grid: icon, two text rows, button. The widgets are children of the dialog,
// so Qt deletes them with it.
AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("關於 Pelmora"));
    auto* layout = new QGridLayout(this);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setHorizontalSpacing(16);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    // Spans both text rows, so the icon's height does not stretch the first one.
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(new QLabel(tr("Pelmora, 1.0 版"), this), 0, 1);
    layout->addWidget(
        new QLabel(QString::fromStdString(FormatWindowTitle(PELMORA_VERSION_MAJOR, PELMORA_VERSION_MINOR,
                                                            PELMORA_VERSION_PATCH, PELMORA_VERSION_TWEAK)),
                   this),
        1, 1);

    auto* ok = new QPushButton(tr("確定"), this);
    SetControlId(ok, 1);  // IDOK
    // Enter presses this button, which closes the dialog through accept.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, 2, Qt::AlignTop);
}

}  // namespace pelmora
