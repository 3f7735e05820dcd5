// What the three IR key-code dialogs share: the 16 key-code bytes of the
// AGC/IR bank (bank bytes 14-29) read when the dialog opens, and the OK
// steps. Each dialog lays the bytes out in its own way: it builds its edits,
// shows the bytes, names the edits OK checks and composes the bytes again.
#pragma once

#include <vector>

#include "image/records.h"
#include "pages/modal_dialog.h"

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace pelmora {

class IrKeysDialog : public ModalDialog {
    Q_OBJECT
public:
    // The bytes as read when the dialog opened, or as OK stored them.
    const IrKeyCodes& Codes() const { return codes_; }

protected:
    // irMode chooses the default block shown when the image holds no bank.
    IrKeysDialog(PageContext& context, int irMode);

    // Call at the end of the derived constructor, once the edits exist:
    // reads the bytes, shows them and connects OK and Cancel.
    void initControls(int okId);
    // OK: every edit in CheckedEdits() is checked (each loses its rightmost
    // wrong character) before any result is used; one "Invalid characters"
    // box when any failed, and the dialog stays open. Otherwise the composed
    // bytes go into the bank and the dialog closes with OK.
    void AcceptCodes();

    virtual void ShowCodes() = 0;
    virtual std::vector<QLineEdit*> CheckedEdits() = 0;
    // All 16 bytes are rebuilt from the edits.
    virtual void ComposeCodes(IrKeyCodes& codes) = 0;

    // A centred key-code edit with its number; read-only edits show a value
    // that another edit owns.
    QLineEdit* NewKeyEdit(int id, int limit, const QString& accessibleName, bool readOnly = false);
    QLineEdit* Edit(int id);
    // Column headings over a block of key rows.
    void AddHeadings(QGridLayout* grid, const QStringList& headings, int firstColumn);
    // OK and Cancel, at the bottom right, after the edits in the tab order.
    void AddButtons(QVBoxLayout* layout, int okId);

    IrKeyCodes codes_{};
    QList<QWidget*> readingOrder_;

private:
    int irMode_;
};

}  // namespace pelmora
