/*
 * Edits 8 keys that each own two whole bytes, so no byte is shared and no edit depends on another.
 * The constructor builds the edits before it calls initControls. ShowCodes and ComposeCodes then
 * move bytes between the codes and the edits in opposite directions, both through OddByte and
 * EvenByte, so a change to the byte order belongs in those two functions.
 */
#include "pages/ir_keys8_dialog.h"

#include <QGridLayout>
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

constexpr int kKeys = 8;

// Key7 gives bytes 15 and 14, the last pair of the 16.
std::size_t OddByte(int key) { return static_cast<std::size_t>(2 * key + 1); }
std::size_t EvenByte(int key) { return static_cast<std::size_t>(2 * key); }

}  // namespace

IrKeys8Dialog::IrKeys8Dialog(PageContext& context) : IrKeysDialog(context, 3)
{
    BuildControls();
    initControls(kMode3Ok);
}

void IrKeys8Dialog::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    AddHeadings(grid, {"Code1", "Code2"}, 1);
    for (int key = 0; key < kKeys; ++key) {
        const QString name = AccessibleText(kIrKeyLabels[key]);
        // Both edits take two digits, a full byte, and both can be typed into.
        QLineEdit* code1 = NewKeyEdit(kMode3Code1[key], 2, name + " Code1");
        QLineEdit* code2 = NewKeyEdit(kMode3Code2[key], 2, name + " Code2");
        grid->addWidget(NewLabel(this, kIrKeyLabels[key], code1), key + 1, 0, Qt::AlignRight);
        grid->addWidget(code1, key + 1, 1);
        grid->addWidget(code2, key + 1, 2);
        grid->addWidget(NewHexSuffix(this), key + 1, 3);
    }
    // Column 4 is empty and takes the spare width, so the edits stay next to their labels.
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    AddButtons(layout, kMode3Ok);
}

void IrKeys8Dialog::ShowCodes()
{
    const IrKeyCodes b = codes_;
    for (int key = 0; key < kKeys; ++key) {
        // With b0 = 0x34 and b1 = 0x12, Key0 shows 12 under Code1 and 34 under Code2.
        SetEditText(Edit(kMode3Code1[key]), HexText(b[OddByte(key)], 2));
        SetEditText(Edit(kMode3Code2[key]), HexText(b[EvenByte(key)], 2));
    }
}

std::vector<QLineEdit*> IrKeys8Dialog::CheckedEdits()
{
    std::vector<QLineEdit*> edits;
    // Every edit is checked, since each one supplies a byte of its own.
    for (int key = 0; key < kKeys; ++key) {
        edits.push_back(Edit(kMode3Code1[key]));
        edits.push_back(Edit(kMode3Code2[key]));
    }
    return edits;
}

void IrKeys8Dialog::ComposeCodes(IrKeyCodes& codes)
{
    // Keys 0 to 7 write each of the 16 bytes once, so nothing of the previous contents of codes
    // remains.
    for (int key = 0; key < kKeys; ++key) {
        codes[OddByte(key)] = static_cast<std::uint8_t>(GetHexFieldValue(Edit(kMode3Code1[key])));
        codes[EvenByte(key)] = static_cast<std::uint8_t>(GetHexFieldValue(Edit(kMode3Code2[key])));
    }
}

}  // namespace pelmora
