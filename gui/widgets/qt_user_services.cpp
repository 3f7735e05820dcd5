// SPDX-License-Identifier: MIT
#include "widgets/qt_user_services.h"

#include <QFileDialog>
#include <QMessageBox>

#include "widgets/shown_text.h"

namespace pelmora {

// Splits on '|' and takes the pieces two at a time, so a last piece without a partner is ignored.
// "bin file(*.bin)|*.bin||" splits into four pieces: the first pair is kept as it stands, and the
// empty third piece ends the loop.
QStringList ConvertFileFilter(std::string_view filter)
{
    const QStringList parts = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split('|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Translated before the bracket test below, so the patterns are appended whenever the
        // translated text does not end with them.
        const QString description = ShownText(parts[i].toStdString());
        if (description.isEmpty())
            break;  // the closing "||"
        // Qt separates the patterns of a name filter with spaces: "*.ihx;*.ihex" becomes "*.ihx
        // *.ihex". replace() works in place, hence the copy of the const piece.
        const QString patterns = QString(parts[i + 1]).replace(';', ' ');
        if (description.endsWith("(" + patterns + ")"))
            out << description;
        else
            out << description + " (" + patterns + ")";
    }
    return out;
}

// Every owner window of this UI is a widget too; the cast checks it.
QWidget* QtUserServices::parentWindow(Owner owner) const
{
    // A null owner fails the cast too and so ends at the main window. Qt takes a non-const parent,
    // which is why the const is cast away.
    if (const auto* widget = dynamic_cast<const QWidget*>(owner))
        return const_cast<QWidget*>(widget);
    return mainWindow_;
}

// Blocks in the box's own event loop until the user answers.
Answer QtUserServices::MessageBox(Owner owner, std::string_view text, Buttons buttons)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, ShownText(text), QMessageBox::NoButton,
                    parentWindow(owner));
    if (buttons == Buttons::Ok) {
        // With a single button there is nothing to tell apart: closing the box also counts as Ok.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return Answer::Ok;
    }
    if (buttons == Buttons::SaveDiscardCancel) {
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    // Both button sets that get here hold Cancel, so Escape or closing the box comes back as
    // Answer::Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Save: return Answer::Save;
    case QMessageBox::Discard: return Answer::Discard;
    default: return Answer::Cancel;
    }
}

std::optional<std::string> QtUserServices::OpenFileDialog(Owner owner, std::string_view filter)
{
    return OpenFileDialogAt(owner, filter, {});
}

std::optional<std::string> QtUserServices::SaveFileDialog(Owner owner, std::string_view filter,
                                                          std::string_view defaultExtension)
{
    return SaveFileDialogAt(owner, filter, defaultExtension, {});
}

namespace {

// An empty start leaves the dialog where Qt opens it.
void PlaceDialog(QFileDialog& dialog, const FileDialogStart& start)
{
    if (!start.folder.empty())
        dialog.setDirectory(QString::fromStdString(start.folder));
    if (!start.name.empty())
        dialog.selectFile(QString::fromStdString(start.name));
}

}  // namespace

std::optional<std::string> QtUserServices::OpenFileDialogAt(Owner owner, std::string_view filter,
                                                            const FileDialogStart& start)
{
    QFileDialog dialog(parentWindow(owner));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(ConvertFileFilter(filter));
    PlaceDialog(dialog, start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> QtUserServices::SaveFileDialogAt(Owner owner, std::string_view filter,
                                                            std::string_view defaultExtension,
                                                            const FileDialogStart& start)
{
    QFileDialog dialog(parentWindow(owner));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(ConvertFileFilter(filter));
    QString suffix = QString::fromUtf8(defaultExtension.data(), static_cast<qsizetype>(defaultExtension.size()));
    if (suffix.startsWith('.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);  // the overwrite question is QFileDialog's default
    PlaceDialog(dialog, start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace pelmora
