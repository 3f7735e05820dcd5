// SPDX-License-Identifier: MIT
// The IR key-code dialogs: the 16 key-code bytes of the AGC/IR bank (bank
// bytes 14-29) read when the dialog opens, edited in the layout of one IR
// data mode (24, 16 or 8 keys), and stored again by OK. One dialog class
// serves the three modes; what differs is the mode's layout (ir_key_layout.h).
#pragma once

#include <memory>

#include "image/records.h"
#include "pages/modal_dialog.h"

namespace pelmora {

class IrKeyLayout;

class IrKeysDialog : public ModalDialog {
    Q_OBJECT
public:
    // The dialog of IR data mode 0, 1 or 3; irMode also chooses the default
    // block shown when the image holds no bank.
    IrKeysDialog(PageContext& context, int irMode);
    ~IrKeysDialog() override;

    // The bytes as read when the dialog opened, or as OK stored them.
    const IrKeyCodes& keyCodes() const { return codes_; }
    int IrMode() const { return irMode_; }

public slots:
    // Every edit the layout checks is checked (each loses its rightmost
    // wrong character) before any result is used; one "Invalid characters"
    // box when any failed, and the dialog stays open. Otherwise the composed
    // bytes go into the bank and the dialog closes with OK.
    void onOkClicked();

private:
    friend class IrKeyLayout;  // builds its edits into the dialog

    int irMode_;
    IrKeyCodes codes_{};
    std::unique_ptr<IrKeyLayout> layout_;
};

// The three dialogs by the number of keys, for callers that name one.
template <int Mode>
class IrKeysDialogOfMode : public IrKeysDialog {
public:
    explicit IrKeysDialogOfMode(PageContext& context) : IrKeysDialog(context, Mode) {}
};
using IrKeys24Dialog = IrKeysDialogOfMode<0>;
using IrKeys16Dialog = IrKeysDialogOfMode<1>;
using IrKeys8Dialog = IrKeysDialogOfMode<3>;

}  // namespace pelmora
