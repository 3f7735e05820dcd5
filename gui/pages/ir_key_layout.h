// SPDX-License-Identifier: MIT
// How one IR data mode lays the 16 key-code bytes out in its dialog: it
// builds its edits, shows the bytes, names the edits OK checks and composes
// the bytes again. The layouts share the builders of this base.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include <QStringList>

#include "image/records.h"

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace pelmora {

class IrKeysDialog;

class IrKeyLayout {
public:
    // The layout of IR data mode 0 (24 keys), 1 (16) or 3 (8); any other
    // mode has none (nullptr).
    static std::unique_ptr<IrKeyLayout> forMode(IrKeysDialog& dialog, int irMode);

    virtual ~IrKeyLayout() = default;

    // The edits into `layout`; the dialog adds OK and Cancel below them.
    virtual void build(QVBoxLayout* layout) = 0;
    virtual void Show(const IrKeyCodes& codes) = 0;
    virtual std::vector<QLineEdit*> checkedEdits() const = 0;
    // All 16 bytes are rebuilt from the edits.
    virtual void compose(IrKeyCodes& codes) const = 0;
    // The number of the mode's OK button.
    virtual int okId() const = 0;

protected:
    explicit IrKeyLayout(IrKeysDialog& dialog) : dialog_(dialog) {}

    // A centred key-code edit with its number, next in the reading order;
    // read-only edits show a value that another edit owns.
    QLineEdit* newKeyEdit(int id, int limit, const QString& accessibleName, bool readOnly = false);
    // A block of key rows under column headings (from column 1 on).
    QGridLayout* newKeyGrid(const QStringList& headings);
    // Row `key` + 1 of a block: the key's label (naming the first edit), the
    // edits, and the "h".
    void addKeyRow(QGridLayout* grid, int key, const char* label, std::initializer_list<QLineEdit*> edits);
    IrKeysDialog& dialog() const { return dialog_; }

private:
    IrKeysDialog& dialog_;
};

// One per mode, in the files named after them.
std::unique_ptr<IrKeyLayout> NewIrKeys24Layout(IrKeysDialog& dialog);
std::unique_ptr<IrKeyLayout> NewIrKeys16Layout(IrKeysDialog& dialog);
std::unique_ptr<IrKeyLayout> NewIrKeys8Layout(IrKeysDialog& dialog);

}  // namespace pelmora
