// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "pages/i2c_initial_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::i2c_initial;

// Works the I2C initial page through its controls, as a user would, and compares the ROM image,
// the model and the other pages with what should follow. Typing changes the page's working bank;
// Add and Modify carry that bank into the image, and selecting a list entry loads a stored bank
// back into the edits. Banks of 32 bytes lie in a row from offset 256, with the AGC/IR bank behind
// the last of them. The EEPROM type, whose values here are also the entries of the type box,
// limits how many fit.
enum EepromTypes { k24C02 = 0, k24C04 = 1, k24C08 = 2, k24C16 = 3 };

// The bytes of an AGC/IR bank added with its defaults.
const std::vector<std::uint8_t> kDefaultAgcIrBank{
    0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33, 0x00, 0x0C, 0x76, 0x16, 0x00,
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF};

// Helpers for the tests below. Except for what they read from the image and the model, they go
// through the widgets, so the signals between controls and pages take part in each test.
class I2cInitialTest : public WindowFixture {
protected:
    // The dialog has to exist before any helper is called, since they all reach through it.
    void SetUp() override { Start(); }

    I2cInitialPage& page() { return *static_cast<I2cInitialPage*>(dlg->pageHost().page(kI2cInitialPage)); }

    template <typename T = QWidget>
    T* C(int id)
    {
        return PageControl<T>(kI2cInitialPage, id);
    }

    QListWidget* List() { return C<QListWidget>(kBankList); }
    QLineEdit* editOf(int id) { return C<QLineEdit>(id); }

    // Empties the edit first, because a full one of two characters would take no more keys. Typing
    // "12" over "1a" therefore passes through "" and "1", and the page handles each of these
    // changes.
    void Type(int id, const QString& text)
    {
        QLineEdit* edit = editOf(id);
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    void Press(int id) { C<QPushButton>(id)->click(); }

    // What a user's click on a list entry does.
    void Select(int entry) { List()->setCurrentRow(entry); }

    void ChooseType(int type) { ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), type); }

    // Copies the bytes out, so the result does not follow later changes; offset + count must stay
    // inside the image.
    std::vector<std::uint8_t> Bytes(unsigned offset, unsigned count)
    {
        return {Image().begin() + offset, Image().begin() + offset + count};
    }

    // Bank k made distinct: register address i = 16k + i, data = its inverse.
    static I2cInitBank Distinct(int k)
    {
        I2cInitBank bank = DefaultI2cInitBank;
        for (int i = 0; i < 15; ++i) {
            // Bank 0 starts at 0x10 and bank 1 at 0x20. The last pair of bank 1 is 0x2E with data
            // 0xD1.
            bank[2 * i] = static_cast<std::uint8_t>(0x10 * (k + 1) + i);
            // ~ works on an int, so the cast is needed to keep just the low eight bits.
            bank[2 * i + 1] = static_cast<std::uint8_t>(~bank[2 * i]);
        }
        bank[30] = static_cast<std::uint8_t>(k + 1);
        // Stays below 0x80 for the few banks used here. The top bit of this byte marks the end of
        // the chain, so it has to be clear.
        bank[31] = static_cast<std::uint8_t>(0x20 + k);
        return bank;
    }

    // Adds banks 0..n-1 (Distinct) through the page, as a user types them.
    void AddBanks(int n)
    {
        for (int k = 0; k < n; ++k) {
            const I2cInitBank bank = Distinct(k);
            for (int i = 0; i < 15; ++i) {
                // Two lower-case digits padded with zeros, the form the edits show: 1 becomes
                // "01".
                Type(kRegAddr[i], QString("%1").arg(bank[2 * i], 2, 16, QChar('0')));
                Type(kRegData[i], QString("%1").arg(bank[2 * i + 1], 2, 16, QChar('0')));
            }
            Type(kWriteCycleTime, QString("%1").arg(bank[30], 2, 16, QChar('0')));
            Type(kSlaveAddress, QString("%1").arg(bank[31], 2, 16, QChar('0')));
            Press(kAdd);
        }
        // A failing ASSERT leaves this helper but not the test that called it, and it compiles
        // only because the helper returns void.
        ASSERT_EQ(dlg->model().I2cBankCount(), n);
    }

    QStringList Entries()
    {
        QStringList entries;
        for (int i = 0; i < List()->count(); ++i)
            entries << List()->item(i)->text();
        return entries;
    }

    // Goes by the selected items and not by the current row, which can remain set when nothing is
    // selected; -1 stands for no selection.
    int Selected()
    {
        const auto selected = List()->selectedItems();
        return selected.isEmpty() ? -1 : List()->row(selected.first());
    }

    // The 32 edits' texts as bytes (slave address as shown).
    I2cInitBank Shown()
    {
        // An empty or unreadable edit counts as 0, because toUInt() returns 0 when it fails.
        I2cInitBank shown{};
        for (int i = 0; i < 15; ++i) {
            shown[2 * i] = static_cast<std::uint8_t>(editOf(kRegAddr[i])->text().toUInt(nullptr, 16));
            shown[2 * i + 1] = static_cast<std::uint8_t>(editOf(kRegData[i])->text().toUInt(nullptr, 16));
        }
        shown[30] = static_cast<std::uint8_t>(editOf(kWriteCycleTime)->text().toUInt(nullptr, 16));
        shown[31] = static_cast<std::uint8_t>(editOf(kSlaveAddress)->text().toUInt(nullptr, 16));
        return shown;
    }

    // These three look at other pages, to prove that a change made on this one reaches them.
    QString Dump() { return PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText(); }
    QString EqBankIndexShown() { return PageControl<QLineEdit>(kGenericPage, ids::generic::kEqBankIndex)->text(); }
    QWidget* BankBox() { return PageControl(kAgcIrOptionPage, ids::agc_ir::kBankExisted); }
};

TEST_F(I2cInitialTest, ControlsCarryTheirNumbersLabelsAndLimits)
{
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(editOf(kRegAddr[i])->accessibleName(), QString("Init Reg Addr%1").arg(i));
        EXPECT_EQ(editOf(kRegData[i])->accessibleName(), QString("Init Reg Data%1").arg(i));
        EXPECT_EQ(editOf(kRegAddr[i])->maxLength(), 2);
        EXPECT_EQ(editOf(kRegData[i])->maxLength(), 2);
        EXPECT_TRUE(editOf(kRegAddr[i])->alignment() & Qt::AlignHCenter);
    }
    EXPECT_EQ(editOf(kWriteCycleTime)->accessibleName(), "Write Cycle Time");
    EXPECT_EQ(editOf(kSlaveAddress)->accessibleName(), "Slave Address");
    EXPECT_EQ(C<QPushButton>(kAdd)->text(), "Add");
    EXPECT_EQ(C<QPushButton>(kModify)->text(), "Modify");
    EXPECT_EQ(C<QPushButton>(kRemove)->text(), "Remove");
    EXPECT_EQ(C<QCheckBox>(kEndFlag)->text(), "I2C Initial End");
    // isHidden() reports the box's own state, whereas isVisible() would also be false while the
    // dialog is not on screen.
    EXPECT_TRUE(C(kEndFlag)->isHidden());
    // The default working bank, every control enabled, an empty list.
    EXPECT_EQ(Shown(), DefaultI2cInitBank);
    EXPECT_EQ(editOf(kSlaveAddress)->text(), "1a");
    EXPECT_EQ(List()->count(), 0);
    for (int id : {kAdd, kModify, kRemove, kBankList, kSlaveAddress})
        EXPECT_TRUE(C(id)->isEnabled()) << id;
}

TEST_F(I2cInitialTest, TabOrderFollowsTheReadingOrder)
{
    std::vector<int> expected;
    for (int i = 0; i < 15; ++i) {
        expected.push_back(kRegAddr[i]);
        expected.push_back(kRegData[i]);
    }
    for (int id : {kWriteCycleTime, kSlaveAddress, kBankList, kAdd, kModify, kRemove})
        expected.push_back(id);
    QWidget* w = editOf(kRegAddr[0]);
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // Moves on at least once, then skips widgets without a control number and those Tab can't
        // reach, so helper widgets inside the page don't disturb the order.
        do
            w = w->nextInFocusChain();
        while (ControlId(w) == 0 || !(w->focusPolicy() & Qt::TabFocus));
        EXPECT_EQ(ControlId(w), expected[i]) << "after " << expected[i - 1];
    }
}

// The largest count follows from 32-byte blocks behind offset 256, one of them kept for the AGC/IR
// bank. A 24C04 has 512 bytes: 256 / 32 = 8 blocks, so 7 banks. One or two EQ slots cost one bank,
// three cost two.
struct CapacityCase {
    int eepromType;
    int eqSlots;
    int largestCount;
};
void PrintTo(const CapacityCase& c, std::ostream* os) { *os << "type " << c.eepromType << ", " << c.eqSlots << " EQ slots"; }

// The base fixture is not parameterised, so the parameter interface is mixed in here.
class I2cCapacityTest : public I2cInitialTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(I2cCapacityTest, AddStopsAtTheLargestCountWithItsBox)
{
    const CapacityCase c = GetParam();
    ChooseType(c.eepromType);
    // The EQ slots go in first, so that the banks have to share the remaining room with them.
    for (int j = 0; j < c.eqSlots; ++j)
        ASSERT_EQ(dlg->model().AddEqSlot(nullptr, DefaultEqBank), 0);
    for (int k = 0; k < c.largestCount; ++k)
        Press(kAdd);
    // No box so far means that the limit isn't reached too early; the next Add must be the first
    // one refused.
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(List()->count(), c.largestCount);
    EXPECT_EQ(dlg->model().I2cBankCount(), c.largestCount);

    const RomImageBytes before = Image();
    Press(kAdd);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(List()->count(), c.largestCount);
    // The refused bank has not pushed out an EQ bank either.
    EXPECT_EQ(dlg->model().EqBankCount(), c.eqSlots);
}

INSTANTIATE_TEST_SUITE_P(Types, I2cCapacityTest,
                         ::testing::Values(CapacityCase{k24C02, 0, 0}, CapacityCase{k24C04, 0, 7},
                                           CapacityCase{k24C08, 0, 23}, CapacityCase{k24C16, 0, 55},
                                           CapacityCase{k24C04, 1, 6}, CapacityCase{k24C04, 2, 6},
                                           CapacityCase{k24C04, 3, 5}));

TEST_F(I2cInitialTest, FirstAddBringsTheAgcIrBankAndMovesTheEqBankIndex)
{
    // The index is shown in hex and counts 16-byte steps: 0x10 * 16 = 256, where the first bank
    // will go.
    EXPECT_EQ(EqBankIndexShown(), "10");
    Type(kRegAddr[0], "12");
    Type(kRegData[0], "34");
    Type(kSlaveAddress, "55");
    Press(kAdd);

    I2cInitBank expected = DefaultI2cInitBank;
    expected[0] = 0x12;
    expected[1] = 0x34;
    expected[31] = 0x55;
    EXPECT_EQ(Bytes(256, 32), std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(Bytes(288, 32), kDefaultAgcIrBank);
    EXPECT_EQ(Header().ExternalInitialEnable, 1);
    // The new bank and the AGC/IR bank take 64 bytes, so the EQ banks move to 320 = 0x14 * 16.
    EXPECT_EQ(Header().EqBankIndex, 0x14);
    EXPECT_EQ(EqBankIndexShown(), "14");
    // 0x0100 is offset 256, the new bank, and 0x0120 below is 288, the AGC/IR bank behind it.
    EXPECT_TRUE(Dump().contains("0100  12 34 00 ")) << Dump().toStdString();
    EXPECT_TRUE(Dump().contains("0120  fd 46 33 41 "));
    // The AGC/IR page: box checked and disabled, its controls enabled.
    EXPECT_FALSE(BankBox()->isEnabled());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(BankBox())->isChecked());
    EXPECT_TRUE(PageControl(kAgcIrOptionPage, ids::agc_ir::kIrEnable)->isEnabled());

    // The new entry is not selected: Modify and Remove have nothing to act on.
    EXPECT_EQ(Entries(), QStringList{"I2C Initial Bank0"});
    EXPECT_EQ(Selected(), -1);
    const RomImageBytes before = Image();
    Press(kModify);
    Press(kRemove);
    EXPECT_EQ(services.Texts(), (std::vector<std::string>{"No Bank is selected", "No Bank is selected"}));
    EXPECT_EQ(services.boxes[1].owner, OwnerOf(&page()));
    EXPECT_EQ(Image(), before);
}

TEST_F(I2cInitialTest, AddInsertsWhatTheEditsShowAndKeepsTheSelection)
{
    AddBanks(1);
    Select(0);
    EXPECT_EQ(Shown(), Distinct(0));
    Type(kRegData[3], "c3");  // typed after the selection, not applied
    Press(kAdd);
    Press(kAdd);              // the working bank is kept: another copy
    EXPECT_EQ(Entries(), (QStringList{"I2C Initial Bank0", "I2C Initial Bank1", "I2C Initial Bank2"}));
    EXPECT_EQ(Selected(), 0);
    const I2cInitBank first = Distinct(0);
    I2cInitBank typed = first;
    // Index 7 is 2 * 3 + 1, the data byte of register pair 3.
    typed[7] = 0xC3;
    EXPECT_EQ(Bytes(256, 32), std::vector<std::uint8_t>(first.begin(), first.end()));
    EXPECT_EQ(Bytes(288, 32), std::vector<std::uint8_t>(typed.begin(), typed.end()));
    EXPECT_EQ(Bytes(320, 32), std::vector<std::uint8_t>(typed.begin(), typed.end()));
    EXPECT_EQ(Bytes(352, 32), kDefaultAgcIrBank);  // still closing the chain
    // Three banks and the AGC/IR bank end at 256 + 4 * 32 = 384 = 0x18 * 16.
    EXPECT_EQ(EqBankIndexShown(), "18");
}

TEST_F(I2cInitialTest, ModifyOverwritesOnlyTheSelectedBank)
{
    AddBanks(3);
    const RomImageBytes before = Image();
    Select(1);
    EXPECT_EQ(Shown(), Distinct(1));
    Type(kRegAddr[14], "e1");
    Type(kWriteCycleTime, "0f");
    Press(kModify);
    RomImageBytes expected = before;
    // Bank 1 starts at 256 + 32 = 288, and 28 = 2 * 14 is the address byte of its last pair.
    // Comparing the whole image shows that no other byte moved.
    expected[288 + 28] = 0xE1;
    expected[288 + 30] = 0x0F;
    EXPECT_EQ(Image(), expected);
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(dlg->model().I2cBankCount(), 3);
    // The data byte d1 and the slave address 21 between and after the typed bytes are still those
    // of Distinct(1).
    EXPECT_TRUE(Dump().contains(" e1 d1 0f 21 ")) << Dump().toStdString();
}

struct RemoveCase {
    int removed;
    std::vector<int> left;  // the Distinct banks that remain, in order
};
void PrintTo(const RemoveCase& c, std::ostream* os) { *os << "remove " << c.removed; }

class I2cRemoveTest : public I2cInitialTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(I2cRemoveTest, RemovingRenumbersTheListAndShowsBankZero)
{
    AddBanks(3);
    Select(GetParam().removed);
    Type(kRegAddr[0], "99");  // typed, never applied
    Press(kRemove);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(Entries(), (QStringList{"I2C Initial Bank0", "I2C Initial Bank1"}));
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Shown(), Distinct(GetParam().left[0]));
    // The banks behind the removed one move up, so the remaining ones fill the blocks from 256 on
    // without a gap, in their old order.
    for (std::size_t k = 0; k < GetParam().left.size(); ++k) {
        const I2cInitBank bank = Distinct(GetParam().left[k]);
        EXPECT_EQ(Bytes(256 + 32 * unsigned(k), 32), std::vector<std::uint8_t>(bank.begin(), bank.end())) << k;
    }
    // The AGC/IR bank moves up as well, to 256 + 2 * 32 = 320.
    EXPECT_EQ(Bytes(320, 32), kDefaultAgcIrBank);
    // The blocks in use now end at 352; this one lies beyond them and must read as blank.
    EXPECT_EQ(Bytes(480, 32), std::vector<std::uint8_t>(32, 0xFF));
    EXPECT_EQ(EqBankIndexShown(), "16");
    // Two I2C banks are left, so the AGC/IR box stays locked.
    EXPECT_FALSE(BankBox()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Banks, I2cRemoveTest,
                         ::testing::Values(RemoveCase{0, {1, 2}}, RemoveCase{1, {0, 2}}, RemoveCase{2, {0, 1}}));

TEST_F(I2cInitialTest, RemovingTheLastBankKeepsTheAgcIrBankAndFreesTheBox)
{
    AddBanks(1);
    Select(0);
    Press(kRemove);
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(Shown(), DefaultI2cInitBank);
    // With no I2C bank in front of it, the AGC/IR bank takes the first block, and the EQ index
    // falls to 288 = 0x12 * 16.
    EXPECT_EQ(Bytes(256, 32), kDefaultAgcIrBank);
    EXPECT_EQ(Header().ExternalInitialEnable, 1);
    EXPECT_EQ(EqBankIndexShown(), "12");
    // Free to be unticked again, yet still ticked, since the AGC/IR bank itself remains.
    EXPECT_TRUE(BankBox()->isEnabled());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(BankBox())->isChecked());
}

TEST_F(I2cInitialTest, SlaveAddressKeepsSevenBits)
{
    AddBanks(1);
    Select(0);
    Type(kSlaveAddress, "ff");
    // 0xFF & 0x7F = 0x7F: the top bit is dropped in the working bank, while the edit goes on
    // showing what was typed.
    EXPECT_EQ(page().workingBank()[31], 0x7F);
    EXPECT_EQ(editOf(kSlaveAddress)->text(), "ff");
    Press(kModify);
    EXPECT_EQ(Image()[256 + 31], 0x7F);  // the chain end flag stays clear
    // Selecting the entry afresh loads the stored byte, so the edit now shows 7f in place of the
    // typed ff.
    List()->clearSelection();
    Select(0);
    EXPECT_EQ(editOf(kSlaveAddress)->text(), "7f");
    // Had the top bit reached the image, it would have ended the chain at the wrong bank.
    EXPECT_EQ(dlg->model().I2cBankCount(), 1);
}

TEST_F(I2cInitialTest, EditsChangeOnlyTheWorkingBank)
{
    AddBanks(2);
    Select(1);
    // Copies taken before typing, with bank 1 selected, so an edit written straight through would
    // show up in them.
    const RomImageBytes image = Image();
    const QString dump = Dump();
    for (int i = 0; i < 15; ++i) {
        Type(kRegAddr[i], "a5");
        Type(kRegData[i], "5a");
    }
    Type(kWriteCycleTime, "77");
    Type(kSlaveAddress, "01");
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(Dump(), dump);
    EXPECT_EQ(page().workingBank()[29], 0x5A);
    // Selecting an entry drops what was typed.
    Select(0);
    EXPECT_EQ(Shown(), Distinct(0));
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(I2cInitialTest, AWrongCharacterIsTakenOutAndTheByteKeepsItsValue)
{
    Type(kRegData[2], "4");
    Type(kRegData[2], "4g");
    EXPECT_EQ(editOf(kRegData[2])->text(), "4");
    // Index 5 is 2 * 2 + 1, the data byte of pair 2; the single digit left reads as 0x04.
    EXPECT_EQ(page().workingBank()[5], 0x04);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
}

// A load shows the image's banks; an EEPROM type change rescans and shows
// only the banks inside the new size, without touching the bytes.
TEST_F(I2cInitialTest, LoadsAndTypeChangesShowTheBanksInsideTheEeprom)
{
    // Nine banks and the AGC/IR bank end at 256 + 10 * 32 = 576, beyond the 512 bytes of a 24C04.
    ChooseType(k24C16);
    AddBanks(9);
    const RomImageBytes image = Image();
    dlg->refreshPages();
    EXPECT_EQ(List()->count(), 9);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Shown(), Distinct(0));
    EXPECT_FALSE(BankBox()->isEnabled());

    ChooseType(k24C04);  // 8 blocks fit, none ends the chain
    EXPECT_EQ(List()->count(), 8);
    // 256 + 8 * 32 = 512 is the end of the smaller chip: the scan ran through all its blocks
    // without meeting the AGC/IR bank, which lies at 544.
    EXPECT_EQ(dlg->model().AgcIrBankOffset(), 512u);
    Select(7);
    EXPECT_EQ(Shown(), Distinct(7));
    Press(kAdd);  // no room: refused, nothing moves
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
    EXPECT_EQ(Image(), image);

    ChooseType(k24C16);
    // The ninth bank is found again because the switch to the smaller type left its bytes in
    // place.
    EXPECT_EQ(List()->count(), 9);
    EXPECT_EQ(Image(), image);
}

TEST_F(I2cInitialTest, EnterAndEscapeAreDiscarded)
{
    dlg->show();
    // Focus and isVisible() need a window that is really on screen, so the test stops here if none
    // appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->pageHost().selectPage(kI2cInitialPage);
    auto* add = C<QPushButton>(kAdd);
    // With the focus on Add, a Return or Enter that got through could press it; the empty list
    // below shows that neither did.
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Return);
    QTest::keyClick(add, Qt::Key_Enter);
    QTest::keyClick(editOf(kRegAddr[0]), Qt::Key_Escape);
    EXPECT_EQ(List()->count(), 0);
    // Still visible, so Escape has not closed the dialog.
    EXPECT_TRUE(page().isVisible());
    QTest::keyClick(add, Qt::Key_Space);  // other keys still reach the page
    EXPECT_EQ(List()->count(), 1);
}

}  // namespace
