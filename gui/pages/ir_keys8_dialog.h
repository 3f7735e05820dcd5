// The 8-key dialog (IR data mode 3): each key has two whole bytes, its
// "Code1" edit holding the odd byte of its pair and its "Code2" edit the
// even one (Key0: b1 and b0).
#pragma once

#include "pages/ir_keys_dialog.h"

namespace pelmora {

class IrKeys8Dialog : public IrKeysDialog {
    Q_OBJECT
public:
    explicit IrKeys8Dialog(PageContext& context);

public slots:
    void onOkClicked() { AcceptCodes(); }

protected:
    void ShowCodes() override;
    std::vector<QLineEdit*> CheckedEdits() override;
    void ComposeCodes(IrKeyCodes& codes) override;

private:
    void BuildControls();
};

}  // namespace pelmora
