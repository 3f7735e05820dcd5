// SPDX-License-Identifier: MIT
// The 8-key layout (IR data mode 3): each key has two whole bytes, its
// "Code1" edit holding the odd byte of its pair and its "Code2" edit the
// even one (Key0: b1 and b0).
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

constexpr int kKeys = 8;

// Code1 is the higher byte index of the pair: Key3 has Code1 in b7 and Code2 in b6.
std::size_t OddByte(std::size_t key) { return 2 * key + 1; }
std::size_t EvenByte(std::size_t key) { return 2 * key; }

// Keeps one pair of edits per key and maps them to bytes through OddByte and EvenByte in both
// directions. build() has to run first, because it fills the arrays that the other methods read.
class IrKeys8Layout : public IrKeyLayout {
public:
    explicit IrKeys8Layout(IrKeysDialog& dialog) : IrKeyLayout(dialog) {}

    int okId() const override { return kMode3Ok; }

    void build(QVBoxLayout* layout) override
    {
        QGridLayout* grid = newKeyGrid({"Code1", "Code2"});
        for (int key = 0; key < kKeys; ++key) {
            const auto k = static_cast<std::size_t>(key);
            const QString name = AccessibleText(IrKeyText(kIrKeyLabels[key]));
            code1_[k] = newKeyEdit(kMode3Code1[key], 2, name + " Code1");
            code2_[k] = newKeyEdit(kMode3Code2[key], 2, name + " Code2");
            // The key number serves directly as the row, as the eight keys stand in a single
            // column. Code1 comes first in the list and so becomes the buddy of the key's label.
            addKeyRow(grid, key, kIrKeyLabels[key], {code1_[k], code2_[k]});
        }
        // The column after the suffix is empty; stretching it keeps a wider dialog from pulling
        // the fields apart.
        grid->setColumnStretch(4, 1);
        layout->addLayout(grid);
    }

    void Show(const IrKeyCodes& b) override
    {
        for (std::size_t k = 0; k < kKeys; ++k) {
            SetEditText(code1_[k], HexText(b[OddByte(k)], 2));
            SetEditText(code2_[k], HexText(b[EvenByte(k)], 2));
        }
    }

    std::vector<QLineEdit*> checkedEdits() const override
    {
        std::vector<QLineEdit*> edits;
        // The edits go in as pairs, so the list runs key by key: Code1 and Code2 of Key0, then
        // those of Key1.
        for (std::size_t k = 0; k < kKeys; ++k)
            edits.insert(edits.end(), {code1_[k], code2_[k]});
        return edits;
    }

    void compose(IrKeyCodes& codes) const override
    {
        for (std::size_t k = 0; k < kKeys; ++k) {
            // Two hex digits give at most 0xFF, so the cast to a byte loses nothing.
            codes[OddByte(k)] = static_cast<std::uint8_t>(GetHexFieldValue(code1_[k]));
            codes[EvenByte(k)] = static_cast<std::uint8_t>(GetHexFieldValue(code2_[k]));
        }
    }

private:
    // Indexed by key. The dialog is the parent of the edits, so the layout never deletes them.
    std::array<QLineEdit*, kKeys> code1_{};
    std::array<QLineEdit*, kKeys> code2_{};
};

}  // namespace

std::unique_ptr<IrKeyLayout> NewIrKeys8Layout(IrKeysDialog& dialog) { return std::make_unique<IrKeys8Layout>(dialog); }

}  // namespace pelmora
