// The 24-key dialog (IR data mode 0). The keys form two groups, Key0-Key15
// and Key16-Key23; within a group all keys share Code0 and the high digit of
// Code1 (shown read-only in every key but the group's first), and only the
// low digit of Code1 is a key's own, kept as a nibble:
//   b0, b1 (low nibble): Code0 and Code1's high digit of Key0-Key15;
//   b2-b9: the low digits of Key0-Key15, key 2j in the low nibble of b(2+j),
//          key 2j+1 in its high nibble;
//   b10, b11 (low nibble): the same for Key16-Key23; b12-b15 their low digits.
#pragma once

#include "pages/ir_keys_dialog.h"

namespace pelmora {

class IrKeys24Dialog : public IrKeysDialog {
    Q_OBJECT
public:
    explicit IrKeys24Dialog(PageContext& context);

public slots:
    void onOkClicked() { AcceptCodes(); }
    void onKey0Code0Changed();
    void onKey0Code1HighChanged();
    void onKey16Code0Changed();
    void onKey16Code1HighChanged();

protected:
    void ShowCodes() override;
    std::vector<QLineEdit*> CheckedEdits() override;
    void ComposeCodes(IrKeyCodes& codes) override;

private:
    void BuildControls();
    // Copies the owner's text, unchecked, into the keys [first, last].
    void Mirror(int ownerId, const int* ids, int first, int last);
};

}  // namespace pelmora
