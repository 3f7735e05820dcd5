// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <map>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "pages/ir_keys_dialog.h"
#include "support/window_fixture.h"
#include "support/modal_driver.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::ir_keys;

// This is offset 0x10E, so b0 and b1 are the last two bytes of the dump line that starts at 0100;
// the last test looks for them there.
constexpr unsigned kKeyBytes = 256 + 14;  // b0 of the bank added alone
using Bytes16 = std::array<std::uint8_t, 16>;
// From b2 to b9 the nibbles count 0 to f, low nibble first (10 is 0 then 1, 32 is 2 then 3), and
// b12 to b15 count 0 to 7 again. A digit shown at the wrong key is therefore easy to see.
constexpr Bytes16 kFreshCodes{0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
                              0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76};

enum class Family { Keys24, Keys16, Keys8 };
void PrintTo(Family f, std::ostream* os) { *os << (f == Family::Keys24 ? "24 keys" : f == Family::Keys16 ? "16 keys" : "8 keys"); }

// The three layouts have an OK button id each but share kCancel, so the tests need the family to
// press OK.
int OkIdOf(Family family)
{
    return family == Family::Keys24 ? kMode0Ok : family == Family::Keys16 ? kMode1Ok : kMode3Ok;
}

class IrKeysTest : public WindowFixture {
protected:
    void SetUp() override
    {
        Start();
        // The key codes lie in the added bank, so it has to be there before a test reads or sets
        // them. If the assertion below fails, gtest skips the test's body.
        PageControl<QCheckBox>(kAgcIrOptionPage, ids::agc_ir::kBankExisted)->click();
        ASSERT_TRUE(dlg->model().AgcIrBankPresent());
    }

    // A copy of the bytes as they are now; tests take one before the dialog and compare it with a
    // new one afterwards.
    Bytes16 keyCodes()
    {
        Bytes16 codes;
        std::copy_n(Image().begin() + kKeyBytes, 16, codes.begin());
        return codes;
    }
    // Writes straight into the image, past the pages, so it must come before Open for the dialog
    // to show the values.
    void SetCodes(const Bytes16& codes) { std::copy(codes.begin(), codes.end(), Image().begin() + kKeyBytes); }

    // Switches the page to the family's mode and opens its dialog; the
    // script works on the dialog as a QDialog.
    ModalRun Open(Family family, const std::function<void(QDialog&)>& script)
    {
        using namespace ids::agc_ir;
        // The 8-key family is mode 3, not 2, so the mode can't be derived from the enum's value.
        const int radio = family == Family::Keys24 ? kMode0 : family == Family::Keys16 ? kMode1 : kMode3;
        const int button = family == Family::Keys24 ? k24Key : family == Family::Keys16 ? k16Key : k8Key;
        // The radio button is clicked first so that the page is in the matching mode when the
        // dialog opens. This click also stores the mode in the image.
        PageControl<QRadioButton>(kAgcIrOptionPage, radio)->click();
        auto open = [&] { PageControl<QPushButton>(kAgcIrOptionPage, button)->click(); };
        const int irMode = family == Family::Keys24 ? 0 : family == Family::Keys16 ? 1 : 3;
        const ModalRun run = DriveModal<IrKeysDialog>(open, [&](IrKeysDialog& d) {
            EXPECT_EQ(d.IrMode(), irMode);
            script(d);
        });
        // The checks of a test sit in its script, so a dialog that was not found has to count as a
        // failure of its own.
        EXPECT_TRUE(run.found);
        return run;
    }

    static int okId(Family family) { return OkIdOf(family); }
    static QLineEdit* editOf(QDialog& d, int id)
    {
        auto* edit = findControl<QLineEdit>(&d, id);
        EXPECT_NE(edit, nullptr) << id;
        return edit;
    }
    // Clears the edit and then sends single key presses, so the edit's limits and its reactions to
    // typing take part, which setText would bypass. An empty text just clears the edit.
    static void Type(QDialog& d, int id, const QString& text)
    {
        editOf(d, id)->selectAll();
        editOf(d, id)->del();
        QTest::keyClicks(editOf(d, id), text);
    }
    static void Press(QDialog& d, int id) { findControl<QPushButton>(&d, id)->click(); }
};

// --- the family, one table -----------------------------------------------------

struct ShownCase {
    Family family;
    std::map<int, QString> texts;  // edit -> text, for a fresh bank
};
void PrintTo(const ShownCase& c, std::ostream* os) { PrintTo(c.family, os); }

std::map<int, QString> Mode0Texts()
{
    std::map<int, QString> texts;
    for (int key = 0; key < 24; ++key) {
        texts[kMode0Code0[key]] = "16";
        texts[kMode0Code1High[key]] = "0";
        // Each group counts its low digits from 0 in hex: Key10 shows "a", and Key20 shows "4"
        // because the second group starts at Key16.
        texts[kMode0Code1Low[key]] = QString::number(key < 16 ? key : key - 16, 16);
    }
    return texts;
}

std::map<int, QString> Mode1Texts()
{
    const char* code0[] = {"16", "00", "10", "32", "54", "76", "98", "ba", "dc", "fe", "16", "00", "10", "32", "54", "76"};
    // The second code is the first with its bits inverted: 16 gives e9 and 00 gives ff.
    const char* code1[] = {"e9", "ff", "ef", "cd", "ab", "89", "67", "45", "23", "01", "e9", "ff", "ef", "cd", "ab", "89"};
    std::map<int, QString> texts;
    for (int key = 0; key < 16; ++key) {
        texts[kMode1Code0[key]] = code0[key];
        texts[kMode1Code1[key]] = code1[key];
    }
    return texts;
}

std::map<int, QString> Mode3Texts()
{
    std::map<int, QString> texts;
    for (int key = 0; key < 8; ++key) {
        // Padded to two digits, so a zero byte is expected as "00". Key1 takes b3 for the first
        // edit and b2 for the second.
        texts[kMode3Code1[key]] = QString("%1").arg(kFreshCodes[2 * key + 1], 2, 16, QChar('0'));
        texts[kMode3Code2[key]] = QString("%1").arg(kFreshCodes[2 * key], 2, 16, QChar('0'));
    }
    texts[kMode3Code1[0]] = "00";  // spelled out: Key0 shows b1 then b0
    texts[kMode3Code2[0]] = "16";
    texts[kMode3Code1[1]] = "32";
    texts[kMode3Code2[1]] = "10";
    return texts;
}

class IrShownTest : public IrKeysTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(IrShownTest, AFreshBankIsShownInTheFamilysLayoutAndOkWritesItBackUnchanged)
{
    // Taken before Open, because switching the page's mode changes the image too.
    const RomImageBytes before = Image();
    const ModalRun run = Open(GetParam().family, [&](QDialog& d) {
        for (const auto& [id, text] : GetParam().texts)
            EXPECT_EQ(editOf(d, id)->text(), text) << id;
        EXPECT_EQ(d.windowTitle(), "Dialog");
        Press(d, okId(GetParam().family));
    });
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.result, QDialog::Accepted);
    // This also holds for 24 keys, where OK keeps just the low nibble of b1 and b11, since both
    // are 00 in a fresh bank.
    EXPECT_EQ(keyCodes(), kFreshCodes);
    RomImageBytes expected = before;
    // The mode byte is copied from the result, so it can't cause a difference; the rest of the
    // image must equal the earlier copy.
    expected[256 + 30] = Image()[256 + 30];  // the page stored the mode
    EXPECT_EQ(Image(), expected);
    EXPECT_TRUE(services.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Families, IrShownTest,
                         ::testing::Values(ShownCase{Family::Keys24, Mode0Texts()},
                                           ShownCase{Family::Keys16, Mode1Texts()},
                                           ShownCase{Family::Keys8, Mode3Texts()}));

// A wrong character in two checked edits: OK takes one out of each, says
// "Invalid characters" once and stores nothing; a second OK succeeds.
struct InvalidCase {
    Family family;
    int editA;
    const char* typedA;
    int editB;
    const char* typedB;
    // Bytes not listed must keep the value they had before the dialog opened.
    std::vector<std::pair<int, std::uint8_t>> stored;  // key-code byte -> value after the second OK
};
void PrintTo(const InvalidCase& c, std::ostream* os) { PrintTo(c.family, os); }

class IrInvalidTest : public IrKeysTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(IrInvalidTest, InvalidCharactersOnceThenASecondOkSucceeds)
{
    const InvalidCase c = GetParam();
    const Bytes16 before = keyCodes();
    // Noted while the dialog is open, for the comparison with the message box's owner after it has
    // closed.
    Owner dialogOwner = nullptr;
    bool openAfterFirstOk = false;
    const ModalRun run = Open(c.family, [&](QDialog& d) {
        dialogOwner = OwnerOf(&d);
        Type(d, c.editA, c.typedA);
        Type(d, c.editB, c.typedB);
        Press(d, okId(c.family));
        // The first OK must leave the dialog open. The value is kept here because the dialog has
        // closed by the time it is checked.
        openAfterFirstOk = d.isVisible();
        EXPECT_FALSE(editOf(d, c.editA)->text().contains('g'));
        EXPECT_FALSE(editOf(d, c.editB)->text().contains('g'));
        // Checked between the two presses, so storing the edits at the first OK would be noticed
        // even though the second one stores them anyway.
        EXPECT_EQ(keyCodes(), before);
        Press(d, okId(c.family));
    });
    EXPECT_TRUE(openAfterFirstOk);
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid characters"});
    ASSERT_EQ(services.boxes.size(), 1u);
    // The message must belong to the dialog and not to the window behind it.
    EXPECT_EQ(services.boxes[0].owner, dialogOwner);
    Bytes16 expected = before;
    for (const auto& [byte, value] : c.stored)
        expected[static_cast<std::size_t>(byte)] = value;
    EXPECT_EQ(keyCodes(), expected);
}

// With 16 keys "1g" becomes "1" and is stored as 01, and "g7" becomes 07. With 8 keys the second
// edit of Key7 is b14, so "2g" ends there as 02. For 24 keys Key4 is the low nibble of b4, so 54
// becomes 50, and Key23 is the high nibble of b15, so 76 becomes 06.
INSTANTIATE_TEST_SUITE_P(Families, IrInvalidTest, ::testing::Values(
    // Key4's and Key23's low digits become empty (0).
    InvalidCase{Family::Keys24, kMode0Code1Low[4], "g", kMode0Code1Low[23], "g", {{4, 0x50}, {15, 0x06}}},
    InvalidCase{Family::Keys16, kMode1Code0[1], "1g", kMode1Code0[15], "g7", {{1, 0x01}, {15, 0x07}}},
    InvalidCase{Family::Keys8, kMode3Code1[0], "g1", kMode3Code2[7], "2g", {{1, 0x01}, {14, 0x02}}}));

// Cancel, the close box, Enter and Escape store nothing; Enter and Escape do
// not even end the dialog.
enum class Ending { CancelButton, CloseBox, EnterThenCancel, EscapeThenCancel };
void PrintTo(Ending e, std::ostream* os)
{
    // Indexed by the enum's value, so the names must stay in the order of Ending.
    constexpr const char* kNames[] = {"CancelButton", "CloseBox", "EnterThenCancel", "EscapeThenCancel"};
    *os << kNames[static_cast<int>(e)];
}

class IrEndingTest : public IrKeysTest, public ::testing::WithParamInterface<std::tuple<Family, Ending>> {};

TEST_P(IrEndingTest, NothingIsStored)
{
    const auto [family, ending] = GetParam();
    // An edit the user can change in each layout; one that mirrors another edit would ignore the
    // typing and leave nothing to discard.
    const int editable = family == Family::Keys24 ? kMode0Code0[0] : family == Family::Keys16 ? kMode1Code0[3] : kMode3Code2[5];
    const Bytes16 before = keyCodes();
    // Starts as true because Cancel and the close box leave the script before it is set, and the
    // check after the run applies to all four endings.
    bool openAfterKeys = true;
    const ModalRun run = Open(family, [&](QDialog& d) {
        Type(d, editable, "5e");
        switch (ending) {
        case Ending::CancelButton: Press(d, kCancel); return;
        case Ending::CloseBox: d.close(); return;
        case Ending::EnterThenCancel:
            // Return and the keypad's Enter are different keys in Qt, and neither may trigger a
            // default button.
            QTest::keyClick(editOf(d, editable), Qt::Key_Return);
            QTest::keyClick(editOf(d, editable), Qt::Key_Enter);
            break;
        case Ending::EscapeThenCancel: QTest::keyClick(editOf(d, editable), Qt::Key_Escape); break;
        }
        openAfterKeys = d.isVisible();
        Press(d, kCancel);
    });
    EXPECT_TRUE(openAfterKeys);
    EXPECT_FALSE(run.leftOpen);
    EXPECT_EQ(run.result, QDialog::Rejected);
    EXPECT_EQ(keyCodes(), before);
}

INSTANTIATE_TEST_SUITE_P(Families, IrEndingTest,
                         ::testing::Combine(::testing::Values(Family::Keys24, Family::Keys16, Family::Keys8),
                                            ::testing::Values(Ending::CancelButton, Ending::CloseBox,
                                                              Ending::EnterThenCancel, Ending::EscapeThenCancel)));

struct LayoutCase {
    Family family;
    std::vector<int> readingOrder;  // the edits, row by row, then OK and Cancel
    int readOnly;                   // edits that show a value another edit owns
};
void PrintTo(const LayoutCase& c, std::ostream* os) { PrintTo(c.family, os); }

// Builds the expected tab order from the id tables, so it follows the keys in rising order and
// then the two buttons. That makes 74 entries for 24 keys, 34 for 16 and 18 for 8.
LayoutCase Layout(Family family)
{
    LayoutCase c{family, {}, 0};
    switch (family) {
    case Family::Keys24:
        for (int key = 0; key < 24; ++key)
            c.readingOrder.insert(c.readingOrder.end(), {kMode0Code0[key], kMode0Code1High[key], kMode0Code1Low[key]});
        // Key0 owns the values for keys 0 to 15 and Key16 those for 16 to 23. The other 22 keys
        // mirror both the first code and the high digit, which gives 44 read-only edits.
        c.readOnly = 2 * 22;
        break;
    case Family::Keys16:
        for (int key = 0; key < 16; ++key)
            c.readingOrder.insert(c.readingOrder.end(), {kMode1Code0[key], kMode1Code1[key]});
        c.readOnly = 16;
        break;
    case Family::Keys8:
        for (int key = 0; key < 8; ++key)
            c.readingOrder.insert(c.readingOrder.end(), {kMode3Code1[key], kMode3Code2[key]});
        break;
    }
    c.readingOrder.insert(c.readingOrder.end(), {OkIdOf(family), kCancel});
    return c;
}

class IrLayoutTest : public IrKeysTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(IrLayoutTest, EditsAreNamedCentredAndTabInReadingOrder)
{
    const LayoutCase c = GetParam();
    Open(c.family, [&](QDialog& d) {
        const QList<QLineEdit*> edits = d.findChildren<QLineEdit*>();
        // The 2 stands for OK and Cancel, which are in the reading order but are not line edits.
        EXPECT_EQ(edits.size() + 2, qsizetype(c.readingOrder.size()));
        int readOnly = 0;
        for (QLineEdit* edit : edits) {
            EXPECT_FALSE(edit->accessibleName().isEmpty()) << ControlId(edit);
            EXPECT_TRUE(edit->alignment() & Qt::AlignHCenter) << ControlId(edit);
            readOnly += edit->isReadOnly();
        }
        EXPECT_EQ(readOnly, c.readOnly);
        std::vector<int> order{c.readingOrder.front()};
        QWidget* w = findControl(&d, c.readingOrder.front());
        // The focus chain is a ring that also holds widgets without an id or without Tab focus,
        // which are passed over. The walk stops once it has as many ids as expected, so an extra
        // or misplaced control shows up as a different order.
        while (order.size() < c.readingOrder.size()) {
            w = w->nextInFocusChain();
            if (ControlId(w) != 0 && (w->focusPolicy() & Qt::TabFocus))
                order.push_back(ControlId(w));
        }
        EXPECT_EQ(order, c.readingOrder);
        // Ends the dialog without storing, as this test presses neither button.
        d.reject();
    });
}

INSTANTIATE_TEST_SUITE_P(Families, IrLayoutTest,
                         ::testing::Values(Layout(Family::Keys24), Layout(Family::Keys16), Layout(Family::Keys8)));

// --- each layout -------------------------------------------------------------------

TEST_F(IrKeysTest, TwentyFourKeysMirrorTheGroupsOwnersAtOnce)
{
    const Bytes16 before = keyCodes();
    Open(Family::Keys24, [&](QDialog& d) {
        Type(d, kMode0Code0[0], "2a");
        for (int key = 0; key < 16; ++key)
            EXPECT_EQ(editOf(d, kMode0Code0[key])->text(), "2a") << key;
        // The second group has its own owner, Key16, so typing in Key0 must not reach it.
        for (int key = 16; key < 24; ++key)
            EXPECT_EQ(editOf(d, kMode0Code0[key])->text(), "16") << key;
        Type(d, kMode0Code1High[16], "9");
        for (int key = 16; key < 24; ++key)
            EXPECT_EQ(editOf(d, kMode0Code1High[key])->text(), "9") << key;
        EXPECT_EQ(editOf(d, kMode0Code1High[15])->text(), "0");
        Type(d, kMode0Code1Low[5], "7");  // Key5: the high nibble of b4
        Press(d, kMode0Ok);
    });
    // Key0's first code is b0 and Key16's high digit is b11. Key5 shares b4 with Key4, so the 7
    // replaces the high nibble and 54 becomes 74.
    Bytes16 expected = before;
    expected[0] = 0x2A;
    expected[11] = 0x09;
    expected[4] = 0x74;
    EXPECT_EQ(keyCodes(), expected);
}

TEST_F(IrKeysTest, TwentyFourKeysShowAWholeHighByteAndStoreItsLowNibble)
{
    Bytes16 codes = kFreshCodes;
    codes[1] = 0x1F;
    codes[11] = 0x23;
    SetCodes(codes);
    Open(Family::Keys24, [&](QDialog& d) {
        for (int key = 0; key < 16; ++key)
            EXPECT_EQ(editOf(d, kMode0Code1High[key])->text(), "1f") << key;
        for (int key = 16; key < 24; ++key)
            EXPECT_EQ(editOf(d, kMode0Code1High[key])->text(), "23") << key;
        // The user types one digit, not more.
        QLineEdit* high = editOf(d, kMode0Code1High[0]);
        // The cursor goes to the end with nothing selected, so the 4 would be appended, not put in
        // place of the old text. It is refused because the edit is already full.
        high->setCursorPosition(2);
        QTest::keyClicks(high, "4");
        EXPECT_EQ(high->text(), "1f");
        Press(d, kMode0Ok);
    });
    // Pressing OK without a change still drops the high nibbles: 1F becomes 0F and 23 becomes 03.
    codes[1] = 0x0F;
    codes[11] = 0x03;
    EXPECT_EQ(keyCodes(), codes);
}

TEST_F(IrKeysTest, SixteenKeysShowTheComplementAsTheUserTypes)
{
    Open(Family::Keys16, [&](QDialog& d) {
        QLineEdit* code1 = editOf(d, kMode1Code1[0]);
        // The inverse of 12 is ed. An empty edit counts as 00 and so shows ff, and "1g" counts as
        // 10 and shows ef.
        Type(d, kMode1Code0[0], "12");
        EXPECT_EQ(code1->text(), "ed");
        Type(d, kMode1Code0[0], "");
        EXPECT_EQ(code1->text(), "ff");
        Type(d, kMode1Code0[9], "1g");  // the g counts as 0 here; OK would refuse it
        EXPECT_EQ(editOf(d, kMode1Code1[9])->text(), "ef");
        // Replaces the invalid text before OK, so that the edits are accepted and no message
        // appears.
        Type(d, kMode1Code0[9], "1");
        Press(d, kMode1Ok);
    });
    Bytes16 expected = kFreshCodes;
    // Key0's edit was left empty, and OK stores that as 00 without complaint.
    expected[0] = 0x00;
    expected[9] = 0x01;
    EXPECT_EQ(keyCodes(), expected);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(IrKeysTest, EightKeysPutCode1InTheOddByteAndCode2InTheEvenByte)
{
    Open(Family::Keys8, [&](QDialog& d) {
        Type(d, kMode3Code1[0], "ab");
        Type(d, kMode3Code2[0], "cd");
        Type(d, kMode3Code1[7], "e");
        Press(d, kMode3Ok);
    });
    Bytes16 expected = kFreshCodes;
    expected[1] = 0xAB;
    expected[0] = 0xCD;
    // A single digit is the low one, so "e" is stored as 0E in b15, the odd byte of Key7.
    expected[15] = 0x0E;
    EXPECT_EQ(keyCodes(), expected);
    // The dump on another page must already show the new codes. The line ends with cd ab, b0
    // before b1, which is the reverse of the order in the dialog.
    const QString dump = PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText();
    EXPECT_TRUE(dump.contains("0100  fd 46 33 41 03 fc 08 5c 0b 07 33 00 0c 76 cd ab ")) << dump.toStdString();
}

}  // namespace
