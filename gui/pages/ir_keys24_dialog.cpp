/*
 * Edits 24 keys whose codes are packed into 16 bytes, in two groups led by Key0 and Key16. The
 * constructor builds the edits, connects the four leading edits to slots that copy their text
 * through the group, and only then calls initControls. ShowCodes unpacks codes_ into the leading
 * edits and the low digits, and leaves the other edits to those slots. ComposeCodes packs the same
 * edits back into bytes. The edits are not kept as members: each step finds them by control id
 * through the tables indexed by key.
 */
#include "pages/ir_keys24_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "pages/control_ids.h"
#include "pages/ir_key_labels.h"
#include "pages/page_widgets.h"
#include "widgets/controls.h"
#include "widgets/hex_field.h"

namespace pelmora {

namespace {

using namespace ids::ir_keys;

constexpr int kKeys = 24;
constexpr int kSecondGroup = 16;  // Key16 owns the second group
constexpr int kRowsPerColumn = 12;

// The byte and nibble that hold key k's low digit.
int LowDigitByte(int key) { return key < kSecondGroup ? 2 + key / 2 : 12 + (key - kSecondGroup) / 2; }
// Key5 is in the high nibble of byte 2 + 5 / 2 = 4, Key19 in the high nibble of byte 12 + 3 / 2 =
// 13.
int LowDigitShift(int key) { return key % 2 == 0 ? 0 : 4; }

}  // namespace

IrKeys24Dialog::IrKeys24Dialog(PageContext& context) : IrKeysDialog(context, 0)
{
    // The edits have to exist before the connects below look them up by id.
    BuildControls();
    connect(Edit(kMode0Code0[0]), &QLineEdit::textChanged, this, &IrKeys24Dialog::onKey0Code0Changed);
    connect(Edit(kMode0Code1High[0]), &QLineEdit::textChanged, this, &IrKeys24Dialog::onKey0Code1HighChanged);
    connect(Edit(kMode0Code0[kSecondGroup]), &QLineEdit::textChanged, this, &IrKeys24Dialog::onKey16Code0Changed);
    connect(Edit(kMode0Code1High[kSecondGroup]), &QLineEdit::textChanged, this,
            &IrKeys24Dialog::onKey16Code1HighChanged);
    initControls(kMode0Ok);
}

void IrKeys24Dialog::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    for (int column = 0; column < 2; ++column) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(3);
        AddHeadings(grid, {"Code0"}, 1);
        // The heading spans columns 2 and 3, since Code1 is split into a high-digit and a
        // low-digit edit.
        grid->addWidget(new QLabel("Code1", this), 0, 2, 1, 2, Qt::AlignCenter);
        for (int row = 0; row < kRowsPerColumn; ++row) {
            // The columns do not match the groups: the second one starts at Key12, and Key16,
            // which leads the second group, is in its row 4.
            const int key = column * kRowsPerColumn + row;
            const bool owner = key == 0 || key == kSecondGroup;
            const QString name = AccessibleText(kIrKeyLabels[key]);
            QLineEdit* code0 = NewKeyEdit(kMode0Code0[key], 2, name + " Code0", !owner);
            // With a limit of 0, NewHexEdit sets no maximum length, so a mirrored edit can take a
            // two-digit text whole. A limit of 1 would make setText cut it.
            QLineEdit* high = NewKeyEdit(kMode0Code1High[key], 0, name + " Code1 high digit", !owner);
            QLineEdit* low = NewKeyEdit(kMode0Code1Low[key], 1, name + " Code1 low digit");
            // The high digit shows the whole byte, which may take two digits;
            // the user types one.
            if (owner)
                LimitTyping(high, 1);
            grid->addWidget(NewLabel(this, kIrKeyLabels[key], code0), row + 1, 0, Qt::AlignRight);
            grid->addWidget(code0, row + 1, 1);
            grid->addWidget(high, row + 1, 2);
            grid->addWidget(low, row + 1, 3);
            grid->addWidget(NewHexSuffix(this), row + 1, 4);
        }
        columns->addLayout(grid);
    }
    layout->addLayout(columns);
    AddButtons(layout, kMode0Ok);
}

// The range must not include the owner itself. setText also works on read-only edits, which is how
// the other keys of the group get their text.
void IrKeys24Dialog::Mirror(int ownerId, const int* ids, int first, int last)
{
    const QString text = Edit(ownerId)->text();
    for (int key = first; key <= last; ++key)
        Edit(ids[key])->setText(text);
}

void IrKeys24Dialog::onKey0Code0Changed() { Mirror(kMode0Code0[0], kMode0Code0, 1, kSecondGroup - 1); }
void IrKeys24Dialog::onKey0Code1HighChanged() { Mirror(kMode0Code1High[0], kMode0Code1High, 1, kSecondGroup - 1); }
void IrKeys24Dialog::onKey16Code0Changed()
{
    Mirror(kMode0Code0[kSecondGroup], kMode0Code0, kSecondGroup + 1, kKeys - 1);
}
void IrKeys24Dialog::onKey16Code1HighChanged()
{
    Mirror(kMode0Code1High[kSecondGroup], kMode0Code1High, kSecondGroup + 1, kKeys - 1);
}

void IrKeys24Dialog::ShowCodes()
{
    const IrKeyCodes b = codes_;
    // Only the leading edits are written. Their textChanged connections fill the rest of the
    // group, so they must be in place before this runs.
    SetEditText(Edit(kMode0Code0[0]), HexText(b[0], 2));
    SetEditText(Edit(kMode0Code0[kSecondGroup]), HexText(b[10], 2));
    // The whole byte: a b1 of 16 or more shows two digits.
    ShowBeyondLimit(Edit(kMode0Code1High[0]), HexText(b[1], 1));
    ShowBeyondLimit(Edit(kMode0Code1High[kSecondGroup]), HexText(b[11], 1));
    for (int key = 0; key < kKeys; ++key) {
        // The shift brings the key's nibble down and the mask drops its neighbour: with b4 = 0x7A,
        // Key4 shows A and Key5 shows 7.
        const unsigned digit = (b[static_cast<std::size_t>(LowDigitByte(key))] >> LowDigitShift(key)) & 0x0F;
        SetEditText(Edit(kMode0Code1Low[key]), HexText(digit, 1));
    }
}

std::vector<QLineEdit*> IrKeys24Dialog::CheckedEdits()
{
    // The mirrored edits are left out: they hold copies, so a wrong character in one of them is
    // also in its owner, which is checked here.
    std::vector<QLineEdit*> edits{Edit(kMode0Code0[0]), Edit(kMode0Code1High[0]), Edit(kMode0Code0[kSecondGroup]),
                                  Edit(kMode0Code1High[kSecondGroup])};
    for (int key = 0; key < kKeys; ++key)
        edits.push_back(Edit(kMode0Code1Low[key]));
    return edits;
}

void IrKeys24Dialog::ComposeCodes(IrKeyCodes& codes)
{
    auto value = [this](int id) { return GetHexFieldValue(Edit(id)); };
    codes[0] = static_cast<std::uint8_t>(value(kMode0Code0[0]));
    // Just the low nibble is kept, so a field that shows 1A is stored as 0A.
    codes[1] = static_cast<std::uint8_t>(value(kMode0Code1High[0]) & 0x0F);
    codes[10] = static_cast<std::uint8_t>(value(kMode0Code0[kSecondGroup]));
    codes[11] = static_cast<std::uint8_t>(value(kMode0Code1High[kSecondGroup]) & 0x0F);
    // Each pass fills one byte from two neighbouring keys; kKeys is even, so key + 1 stays in
    // range. With 3 for Key6 and C for Key7, b5 becomes 0xC3. The loop covers b2-b9 and b12-b15,
    // which with the four bytes above makes all 16.
    for (int key = 0; key < kKeys; key += 2) {
        const unsigned low = value(kMode0Code1Low[key]) & 0x0F;
        const unsigned high = value(kMode0Code1Low[key + 1]) & 0x0F;
        codes[static_cast<std::size_t>(LowDigitByte(key))] = static_cast<std::uint8_t>(low | high << 4);
    }
}

}  // namespace pelmora
