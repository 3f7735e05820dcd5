// The 16-key dialog (IR data mode 1): byte bk is Code0 of key k; Code1 is
// always its complement, shown read-only and never stored.
#pragma once

#include "pages/ir_keys_dialog.h"

namespace pelmora {

class IrKeys16Dialog : public IrKeysDialog {
    Q_OBJECT
public:
    explicit IrKeys16Dialog(PageContext& context);

public slots:
    void onOkClicked() { AcceptCodes(); }
    // The complement follows every keystroke, unchecked: a character that is
    // no hex digit counts as 0.
    void onCode0Changed(int key);

protected:
    void ShowCodes() override;
    std::vector<QLineEdit*> CheckedEdits() override;
    void ComposeCodes(IrKeyCodes& codes) override;

private:
    void BuildControls();
};

}  // namespace pelmora
