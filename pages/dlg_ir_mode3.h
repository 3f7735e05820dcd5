// The 8-key dialog (IR data mode 3): each key has two whole bytes, its
// "Code1" edit holding the odd byte of its pair and its "Code2" edit the
// even one (Key0: b1 and b0).
#pragma once

#include "pages/ir_key_dlg.h"

namespace pelmora {

class CDlgIRMode3 : public CIrKeyDlg {
    Q_OBJECT
public:
    explicit CDlgIRMode3(PageContext& context);

public slots:
    void OnBnClickedIrMode3Ok() { AcceptCodes(); }

protected:
    void ShowCodes() override;
    std::vector<QLineEdit*> CheckedEdits() override;
    void ComposeCodes(IrKeyCodes& codes) override;

private:
    void BuildControls();
};

}  // namespace pelmora
