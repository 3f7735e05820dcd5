// SPDX-License-Identifier: MIT
// The 16-key layout (IR data mode 1): byte bk is Code0 of key k; Code1 is
// always its complement, shown read-only and never stored. The complement
// follows every keystroke, unchecked: a character that is no hex digit
// counts as 0.
#include <array>

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "pages/ir_key_labels.h"
#include "pages/ir_key_layout.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::ir_keys;

constexpr int kKeys = 16;

// The mask keeps the complement to one byte: for 0x1A, ~value has all its upper bits set, and &
// 0xFF leaves E5, two digits instead of eight.
QString Complement(unsigned value) { return HexText(~value & 0xFF, 2); }

class IrKeys16Layout : public IrKeyLayout {
public:
    explicit IrKeys16Layout(IrKeysDialog& dialog) : IrKeyLayout(dialog) {}

    int okId() const override { return kMode1Ok; }

    void build(QVBoxLayout* layout) override
    {
        QGridLayout* grid = newKeyGrid({"Code0", "Code1"});
        for (int key = 0; key < kKeys; ++key) {
            const auto k = static_cast<std::size_t>(key);
            const QString name = AccessibleText(IrKeyText(IrKeyLabel16(key)));
            code0_[k] = newKeyEdit(kMode1Code0[key], 2, name + " Code0");
            code1_[k] = newKeyEdit(kMode1Code1[key], 2, name + " Code1", true);
            addKeyRow(grid, key, IrKeyLabel16(key), {code0_[k], code1_[k]});
            // textChanged fires for typing and for setText alike, so the complement also follows a
            // Code0 that the program sets.
            QObject::connect(code0_[k], &QLineEdit::textChanged, code1_[k], [this, k] {
                code1_[k]->setText(Complement(GetHexFieldValue(code0_[k])));
            });
        }
        // Columns 0 to 3 hold the label, the two codes and the suffix; the empty column 4 takes
        // the spare width and keeps them close together.
        grid->setColumnStretch(4, 1);
        layout->addLayout(grid);
    }

    void Show(const IrKeyCodes& b) override
    {
        for (std::size_t k = 0; k < kKeys; ++k)
            SetEditText(code0_[k], HexText(b[k], 2));
        // Code1 is written directly, so what it shows does not depend on the Code0 handlers having
        // run.
        for (std::size_t k = 0; k < kKeys; ++k)
            SetEditText(code1_[k], Complement(b[k]));
    }

    // Code1 is left out because it is derived from Code0 and cannot be typed into.
    std::vector<QLineEdit*> checkedEdits() const override { return {code0_.begin(), code0_.end()}; }

    void compose(IrKeyCodes& codes) const override
    {
        for (std::size_t k = 0; k < kKeys; ++k)
            codes[k] = static_cast<std::uint8_t>(GetHexFieldValue(code0_[k]));
    }

private:
    // Both arrays only point at edits whose parent is the dialog. They are null until build() has
    // run, so it has to come before every other use of the edits.
    std::array<QLineEdit*, kKeys> code0_{};
    std::array<QLineEdit*, kKeys> code1_{};
};

}  // namespace

std::unique_ptr<IrKeyLayout> NewIrKeys16Layout(IrKeysDialog& dialog) { return std::make_unique<IrKeys16Layout>(dialog); }

}  // namespace pelmora
