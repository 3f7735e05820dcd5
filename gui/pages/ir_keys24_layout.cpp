// SPDX-License-Identifier: MIT
// The 24-key layout (IR data mode 0). The keys form two groups, Key0-Key15
// and Key16-Key23; within a group all keys share Code0 and the high digit of
// Code1 (shown read-only in every key but the group's first, which owns
// them and passes every change on at once, unchecked), and only the low
// digit of Code1 is a key's own, kept as a nibble:
//   b0, b1 (low nibble): Code0 and Code1's high digit of Key0-Key15;
//   b2-b9: the low digits of Key0-Key15, key 2j in the low nibble of b(2+j),
//          key 2j+1 in its high nibble;
//   b10, b11 (low nibble): the same for Key16-Key23; b12-b15 their low digits.
#include <array>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "pages/ir_key_labels.h"
#include "pages/ir_key_layout.h"
#include "pages/ir_keys_dialog.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::ir_keys;

constexpr int kKeys = 24;
constexpr std::size_t kSecondGroup = 16;  // Key16 owns the second group
constexpr int kRowsPerColumn = 12;

// The byte and nibble that hold key k's low digit.
std::size_t LowDigitByte(std::size_t key) { return key < kSecondGroup ? 2 + key / 2 : 12 + (key - kSecondGroup) / 2; }
int LowDigitShift(std::size_t key) { return key % 2 == 0 ? 0 : 4; }
bool OwnsGroup(std::size_t key) { return key == 0 || key == kSecondGroup; }

using KeyEdits = std::array<QLineEdit*, kKeys>;

class IrKeys24Layout : public IrKeyLayout {
public:
    explicit IrKeys24Layout(IrKeysDialog& dialog) : IrKeyLayout(dialog) {}

    int okId() const override { return kMode0Ok; }

    void build(QVBoxLayout* layout) override
    {
        auto* columns = new QHBoxLayout;
        columns->setSpacing(24);
        for (int column = 0; column < 2; ++column)
            columns->addLayout(BuildColumn(column));
        layout->addLayout(columns);
        for (KeyEdits* shared : {&code0_, &high_}) {
            MirrorGroup(*shared, 0, kSecondGroup);
            MirrorGroup(*shared, kSecondGroup, kKeys);
        }
    }

    void Show(const IrKeyCodes& b) override
    {
        SetEditText(code0_[0], HexText(b[0], 2));
        SetEditText(code0_[kSecondGroup], HexText(b[10], 2));
        // The whole byte: a b1 of 16 or more shows two digits.
        ShowBeyondLimit(high_[0], HexText(b[1], 1));
        ShowBeyondLimit(high_[kSecondGroup], HexText(b[11], 1));
        for (std::size_t key = 0; key < kKeys; ++key)
            SetEditText(low_[key], HexText((b[LowDigitByte(key)] >> LowDigitShift(key)) & 0x0F, 1));
    }

    std::vector<QLineEdit*> checkedEdits() const override
    {
        std::vector<QLineEdit*> edits{code0_[0], high_[0], code0_[kSecondGroup], high_[kSecondGroup]};
        edits.insert(edits.end(), low_.begin(), low_.end());
        return edits;
    }

    void compose(IrKeyCodes& codes) const override
    {
        codes[0] = static_cast<std::uint8_t>(GetHexFieldValue(code0_[0]));
        codes[1] = static_cast<std::uint8_t>(GetHexFieldValue(high_[0]) & 0x0F);
        codes[10] = static_cast<std::uint8_t>(GetHexFieldValue(code0_[kSecondGroup]));
        codes[11] = static_cast<std::uint8_t>(GetHexFieldValue(high_[kSecondGroup]) & 0x0F);
        for (std::size_t key = 0; key < kKeys; key += 2) {
            const unsigned low = GetHexFieldValue(low_[key]) & 0x0F;
            const unsigned high = GetHexFieldValue(low_[key + 1]) & 0x0F;
            codes[LowDigitByte(key)] = static_cast<std::uint8_t>(low | high << 4);
        }
    }

private:
    QGridLayout* BuildColumn(int column)
    {
        QGridLayout* grid = newKeyGrid({"Code0"});
        grid->addWidget(new QLabel("Code1", &dialog()), 0, 2, 1, 2, Qt::AlignCenter);
        for (int row = 0; row < kRowsPerColumn; ++row) {
            const int key = column * kRowsPerColumn + row;
            const auto k = static_cast<std::size_t>(key);
            const bool owner = OwnsGroup(k);
            const QString name = AccessibleText(IrKeyText(kIrKeyLabels[key]));
            code0_[k] = newKeyEdit(kMode0Code0[key], 2, name + " Code0", !owner);
            high_[k] = newKeyEdit(kMode0Code1High[key], 0, name + " Code1 high digit", !owner);
            low_[k] = newKeyEdit(kMode0Code1Low[key], 1, name + " Code1 low digit");
            // The high digit shows the whole byte, which may take two digits;
            // the user types one.
            if (owner)
                LimitTyping(high_[k], 1);
            addKeyRow(grid, row, kIrKeyLabels[key], {code0_[k], high_[k], low_[k]});
        }
        return grid;
    }

    // The group's owner (edits[first]) passes its text on to the others up
    // to `end`.
    static void MirrorGroup(const KeyEdits& edits, std::size_t first, std::size_t end)
    {
        QLineEdit* owner = edits[first];
        QObject::connect(owner, &QLineEdit::textChanged, owner, [&edits, first, end](const QString& text) {
            for (std::size_t key = first + 1; key < end; ++key)
                edits[key]->setText(text);
        });
    }

    KeyEdits code0_{};
    KeyEdits high_{};  // Code1's high digit
    KeyEdits low_{};   // Code1's low digit
};

}  // namespace

std::unique_ptr<IrKeyLayout> NewIrKeys24Layout(IrKeysDialog& dialog) { return std::make_unique<IrKeys24Layout>(dialog); }

}  // namespace pelmora
