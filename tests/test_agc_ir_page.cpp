// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <random>

#include "image/defaults.h"
#include "pages/control_ids.h"
#include "pages/agc_ir_page.h"
#include "pages/agc_setting_dialog.h"
#include "pages/ir_keys_dialog.h"
#include "support/window_fixture.h"
#include "support/modal_driver.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::agc_ir;

// The values are positions in the EEPROM type list, as ChooseType() passes them on. The types hold
// 256, 512, 1024 and 2048 bytes.
enum EepromTypes { k24C02 = 0, k24C04 = 1, k24C08 = 2, k24C16 = 3 };

// The 32 bytes that a newly added bank must hold. Tests copy them and change single bytes to build
// a bank to load or the result they expect.
const std::vector<std::uint8_t> kDefaultAgcIrBank{
    0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33, 0x00, 0x0C, 0x76, 0x16, 0x00,
    0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF};

// Every control of the page but box 1167, in the reading order.
const int kControls[] = {kIrEnable, kMode0, kMode1, kMode3, kGpoTogNum, kGpoNum, kCustomCode0,
                         kCustomCode1, k24Key, k16Key, k8Key, kAgcSetEnable, kAgcSetting};

// Each test gets a new window. Unless it chooses a type itself, it runs with the I2CTypeIndex=1
// that WindowFixture writes to the settings file.
class AgcIrTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }

    AgcIrPage& page() { return *static_cast<AgcIrPage*>(dlg->pageHost().page(kAgcIrOptionPage)); }

    // A missing control is reported as a failure but still returned as null, so the caller's next
    // use of it would crash.
    template <typename T = QWidget>
    T* C(int id)
    {
        return PageControl<T>(kAgcIrOptionPage, id);
    }

    QCheckBox* BankBox() { return C<QCheckBox>(kBankExisted); }
    QString Text(int id) { return C<QLineEdit>(id)->text(); }

    // Goes through key events one by one, so the field's handlers see each intermediate text. With
    // an empty text the deletion is the only edit.
    void Type(int id, const QString& text)
    {
        QLineEdit* edit = C<QLineEdit>(id);
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    // ChooseItem also emits activated(), which setCurrentIndex() alone does not, so the window
    // reacts as it does to a user's choice.
    void ChooseType(int type) { ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), type); }

    // Copies the bytes, so a result stays as it was when the image changes later. The range is not
    // checked and must lie within the image.
    std::vector<std::uint8_t> Bytes(unsigned offset, unsigned count)
    {
        return {Image().begin() + offset, Image().begin() + offset + count};
    }

    // EQ slot j with bytes of its own.
    static EqBank Slot(int j)
    {
        // Gains start at 0x100 for slot 0 and at 0x200 for slot 1, so slots that were swapped or
        // overwritten show up in a byte comparison.
        EqBank slot = DefaultEqBank;
        for (std::size_t g = 0; g < slot.Gain.size(); ++g)
            slot.Gain[g] = static_cast<std::uint16_t>(0x100 * (j + 1) + g);
        return slot;
    }

    // A failed ASSERT leaves this helper but not the test that called it.
    void AddSlots(int n)
    {
        for (int j = 0; j < n; ++j)
            ASSERT_EQ(dlg->model().AddEqSlot(nullptr, Slot(j)), 0);
    }

    // The image with an AGC/IR bank alone at 256, as a load leaves it.
    void LoadBank(const std::vector<std::uint8_t>& bank)
    {
        // The header flag announces the bank and the bytes are then copied in directly, past the
        // model's own way of adding one. Whatever lay at 256 is overwritten, so this is for images
        // without EQ slots. The refresh comes last because the pages must read the finished image.
        GenericSetting g = Header();
        g.ExternalInitialEnable = 1;
        dlg->model().EncodeGenericSetting(g);
        std::copy(bank.begin(), bank.end(), Image().begin() + 256);
        dlg->refreshPages();
    }

    QString Dump() { return PageControl<QPlainTextEdit>(kWriteRomPage, ids::write_rom::kDump)->toPlainText(); }
    QString EqBankIndexShown() { return PageControl<QLineEdit>(kGenericPage, ids::generic::kEqBankIndex)->text(); }

    // Lists the buttons in the fixed order 24, 16, 8 keys, so tests can compare the whole vector
    // and catch a second enabled button too.
    std::vector<int> EnabledKeyButtons()
    {
        std::vector<int> enabled;
        for (int id : {k24Key, k16Key, k8Key})
            if (C(id)->isEnabled())
                enabled.push_back(id);
        return enabled;
    }
};

TEST_F(AgcIrTest, StartsWithTheDefaultsAndOnlyTheBankBoxEnabled)
{
    EXPECT_TRUE(C<QRadioButton>(kMode0)->isChecked());
    EXPECT_FALSE(C<QCheckBox>(kIrEnable)->isChecked());
    EXPECT_FALSE(C<QCheckBox>(kAgcSetEnable)->isChecked());
    EXPECT_EQ(Text(kGpoTogNum), "0");
    EXPECT_EQ(Text(kGpoNum), "0");
    EXPECT_EQ(Text(kCustomCode0), "0c");
    EXPECT_EQ(Text(kCustomCode1), "76");
    EXPECT_FALSE(BankBox()->isChecked());
    EXPECT_TRUE(BankBox()->isEnabled());
    for (int id : kControls)
        EXPECT_FALSE(C(id)->isEnabled()) << id;
    EXPECT_EQ(page().setting(), DefaultAgcIrSetting);
}

TEST_F(AgcIrTest, ControlsCarryTheirCaptionsLimitsNamesAndTabOrder)
{
    const std::pair<int, const char*> captions[] = {
        {kBankExisted, "AGC/IR Bank Existed "}, {kIrEnable, "IR Enable"}, {kMode0, "24 Key (mode0)"},
        {kMode1, "16 Key (mode1)"}, {kMode3, " 8 Key (mode3)"}, {k24Key, "24 Key"}, {k16Key, "16 Key"},
        {k8Key, "8 Key"}, {kAgcSetEnable, "AGC Set Enable"}, {kAgcSetting, "AGC SETTING"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(C<QAbstractButton>(id)->text(), caption) << id;
    const std::tuple<int, int, const char*> edits[] = {{kGpoTogNum, 1, "NEC_IR_GPO_TOG_NUM"},
                                                       {kGpoNum, 1, "NEC_IR_GPO_NUM"},
                                                       {kCustomCode0, 2, "NEC_IR Custom Code0"},
                                                       {kCustomCode1, 2, "NEC_IR Custom Code1"}};
    for (const auto& [id, limit, name] : edits) {
        EXPECT_EQ(C<QLineEdit>(id)->maxLength(), limit) << id;
        EXPECT_EQ(C(id)->accessibleName(), name) << id;
    }
    for (int id : kControls)
        EXPECT_FALSE(C(id)->accessibleName().isEmpty()) << id;
    // Tab order: the box, then the page's controls as they read.
    QWidget* w = BankBox();
    for (int id : kControls) {
        // The focus chain also holds widgets without a control number, for which ControlId() gives
        // 0; they are stepped over.
        do
            w = w->nextInFocusChain();
        while (ControlId(w) == 0);
        EXPECT_EQ(ControlId(w), id);
    }
}

// One attempt to add the bank: the slots are in place before the click, and `added` says whether
// the bank must come in.
struct BoxCapacityCase {
    int eepromType;
    int eqSlots;
    bool added;
};
// googletest finds this overload through the argument's namespace and uses it to name the case in
// its messages.
void PrintTo(const BoxCapacityCase& c, std::ostream* os) { *os << "type " << c.eepromType << ", " << c.eqSlots << " slots"; }

class AgcIrCapacityTest : public AgcIrTest, public ::testing::WithParamInterface<BoxCapacityCase> {};

TEST_P(AgcIrCapacityTest, TheBankComesInOnlyWhenItFits)
{
    ChooseType(GetParam().eepromType);
    AddSlots(GetParam().eqSlots);
    // A copy of the whole image, to prove that a refused bank has not moved or changed a single
    // byte.
    const RomImageBytes before = Image();
    BankBox()->click();
    EXPECT_EQ(BankBox()->isChecked(), GetParam().added);
    EXPECT_EQ(dlg->model().AgcIrBankPresent(), GetParam().added);
    EXPECT_EQ(C(kIrEnable)->isEnabled(), GetParam().added);
    if (GetParam().added) {
        EXPECT_TRUE(services.boxes.empty());
        EXPECT_EQ(Bytes(256, 32), kDefaultAgcIrBank);
    } else {
        EXPECT_EQ(services.Texts(), std::vector<std::string>{"Rom size is not enough!"});
        EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
        EXPECT_EQ(Image(), before);
    }
}

// The header takes 256 bytes, a slot 16 and the bank 32. On the 512-byte type 14 slots give 256 +
// 224 + 32 = 512, which just fits, while 15 give 528. The 256-byte type is full with the header
// alone.
INSTANTIATE_TEST_SUITE_P(Cases, AgcIrCapacityTest,
                         ::testing::Values(BoxCapacityCase{k24C02, 0, false}, BoxCapacityCase{k24C04, 14, true},
                                           BoxCapacityCase{k24C04, 15, false}, BoxCapacityCase{k24C08, 0, true}));

TEST_F(AgcIrTest, TickingAddsTheDefaultBankInFrontOfTheEqSlotsAndUntickingTakesItOut)
{
    AddSlots(2);
    const std::vector<std::uint8_t> eqSlotBytes = Bytes(256, 32);
    const RomImageBytes before = Image();
    // The index is shown in hexadecimal and counts units of 16 bytes: slots at 256 give 0x10, and
    // slots pushed back to 288 give 0x12.
    EXPECT_EQ(EqBankIndexShown(), "10");

    BankBox()->click();
    EXPECT_EQ(Bytes(256, 32), kDefaultAgcIrBank);
    EXPECT_EQ(Bytes(288, 32), eqSlotBytes);
    EXPECT_EQ(Header().ExternalInitialEnable, 1);
    EXPECT_EQ(EqBankIndexShown(), "12");
    EXPECT_TRUE(Dump().contains("0100  fd 46 33 41 03 fc 08 5c 0b 07 33 00 0c 76 16 00 ")) << Dump().toStdString();
    // The new bank is in mode 0, so the key buttons of the other two modes stay disabled.
    for (int id : kControls)
        EXPECT_EQ(C(id)->isEnabled(), id != k16Key && id != k8Key) << id;
    EXPECT_TRUE(BankBox()->isEnabled());

    BankBox()->click();
    EXPECT_FALSE(BankBox()->isChecked());
    EXPECT_EQ(Bytes(256, 32), eqSlotBytes);
    // Taking the bank out moves what follows it down by 32 bytes; the space freed at the end of
    // the 512 bytes is filled with 0xFF.
    EXPECT_EQ(Bytes(480, 32), std::vector<std::uint8_t>(32, 0xFF));
    EXPECT_EQ(Header().ExternalInitialEnable, 0);
    EXPECT_EQ(EqBankIndexShown(), "10");
    for (int id : kControls)
        EXPECT_FALSE(C(id)->isEnabled()) << id;
    // Back to the image before, but for the EQ bank index that was recomputed.
    RomImageBytes expected = before;
    expected[142] = Image()[142];
    EXPECT_EQ(Image(), expected);
    EXPECT_TRUE(services.boxes.empty());
}

// A bank that comes in holds the defaults, and so does the page: what an
// earlier image left in the page's record never reaches the new bank.
TEST_F(AgcIrTest, ABankThatComesInIsShownAsItIs)
{
    std::vector<std::uint8_t> bank = kDefaultAgcIrBank;
    bank[11] = 0x9A;
    bank[12] = 0x5A;
    // 0x13 is binary 0001 0011: bit 0 is IR enable, bits 1 and 2 hold the mode (here 1) and bit 4
    // is AGC set enable.
    bank[30] = 0x13;  // IR enable, mode 1, AGC set enable
    LoadBank(bank);
    EXPECT_EQ(Text(kCustomCode0), "5a");
    EXPECT_TRUE(C<QRadioButton>(kMode1)->isChecked());
    BankBox()->click();  // out
    BankBox()->click();  // in again, with its defaults
    EXPECT_EQ(Bytes(256, 32), kDefaultAgcIrBank);
    EXPECT_EQ(Text(kCustomCode0), "0c");
    EXPECT_EQ(Text(kGpoTogNum), "0");
    EXPECT_TRUE(C<QRadioButton>(kMode0)->isChecked());
    EXPECT_FALSE(C<QCheckBox>(kIrEnable)->isChecked());
    EXPECT_EQ(EnabledKeyButtons(), std::vector<int>{k24Key});
    // An edit sends the page's record to the image. Had 0x9A or 0x5A survived in the record, it
    // could come back with this edit, so the whole bank is compared afterwards.
    Type(kCustomCode1, "42");
    std::vector<std::uint8_t> expected = kDefaultAgcIrBank;
    expected[13] = 0x42;
    EXPECT_EQ(Bytes(256, 32), expected);
}

// The stored mode is not the position of the radio button: the third button stores 3, and 2 has no
// button of its own.
struct ModeCase {
    int radio;
    std::uint8_t storedMode;
    std::vector<int> enabledKeys;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "radio " << c.radio; }

class AgcIrModeTest : public AgcIrTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(AgcIrModeTest, AModeIsStoredAndEnablesItsKeyButtonOnly)
{
    BankBox()->click();
    const RomImageBytes before = Image();
    C<QRadioButton>(GetParam().radio)->click();
    // The mode sits in bits 1 and 2 of the bank's byte 30, so mode 3 appears there as 0x06.
    EXPECT_EQ((Image()[256 + 30] >> 1) & 3, GetParam().storedMode);
    EXPECT_EQ(page().setting().IrMode, GetParam().storedMode);
    EXPECT_EQ(EnabledKeyButtons(), GetParam().enabledKeys);
    RomImageBytes expected = before;
    // Byte 30 was checked above and is taken over as it is, which leaves the comparison to cover
    // the rest of the image.
    expected[256 + 30] = Image()[256 + 30];
    EXPECT_EQ(Image(), expected);  // the key codes stay as they are
}

INSTANTIATE_TEST_SUITE_P(Modes, AgcIrModeTest,
                         ::testing::Values(ModeCase{kMode0, 0, {k24Key}}, ModeCase{kMode1, 1, {k16Key}},
                                           ModeCase{kMode3, 3, {k8Key}}));

TEST_F(AgcIrTest, AStoredModeTwoShowsAsTheEightKeyModeWithNoKeyButton)
{
    std::vector<std::uint8_t> bank = kDefaultAgcIrBank;
    // 0x04 >> 1 is 2. The page selects the third radio button for it but keeps 2 in its record;
    // turning it into 3 would change a loaded image just by showing it.
    bank[30] = 0x04;  // mode 2
    LoadBank(bank);
    EXPECT_TRUE(C<QRadioButton>(kMode3)->isChecked());
    EXPECT_EQ(page().modeIndex(), 2);
    EXPECT_EQ(page().setting().IrMode, 2);
    EXPECT_TRUE(EnabledKeyButtons().empty());
    EXPECT_TRUE(C(kIrEnable)->isEnabled());
    EXPECT_EQ(Image()[256 + 30], 0x04);  // shown, not changed
}

TEST_F(AgcIrTest, ALoadedBanksLastByteIsStoredAs0xFFOnceShown)
{
    std::vector<std::uint8_t> bank = kDefaultAgcIrBank;
    bank[31] = 0x85;
    LoadBank(bank);
    // Showing the bank replaces 0x85 with 0xFF. The other 31 bytes are expected back exactly as
    // loaded.
    bank[31] = 0xFF;
    EXPECT_EQ(Bytes(256, 32), bank);
    EXPECT_TRUE(BankBox()->isChecked());
    EXPECT_TRUE(BankBox()->isEnabled());
    EXPECT_TRUE(Dump().contains("0110  10 32 54 76 98 ba dc fe 16 00 10 32 54 76 00 ff"));
}

TEST_F(AgcIrTest, IrEnableAndAgcSetEnableChangeOneBitEach)
{
    BankBox()->click();
    const RomImageBytes before = Image();
    C<QCheckBox>(kIrEnable)->click();
    RomImageBytes expected = before;
    // Both bits are clear in the default bank, so the XOR sets them: byte 30 goes from 0x00 to
    // 0x01 and then to 0x11.
    expected[256 + 30] ^= 0x01;
    EXPECT_EQ(Image(), expected);
    EXPECT_TRUE(Dump().contains("0110  10 32 54 76 98 ba dc fe 16 00 10 32 54 76 01 ff"));
    C<QCheckBox>(kAgcSetEnable)->click();
    expected[256 + 30] ^= 0x10;
    EXPECT_EQ(Image(), expected);
}

// `byte` is an offset within the bank and `stored` the complete byte expected there, including the
// bits that belong to a neighbouring field.
struct FieldCase {
    int id;
    const char* typed;
    unsigned byte;
    std::uint8_t stored;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.id << " " << c.typed; }

class AgcIrFieldTest : public AgcIrTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(AgcIrFieldTest, ATypedValueReachesItsBitsAtOnce)
{
    BankBox()->click();
    const RomImageBytes before = Image();
    Type(GetParam().id, GetParam().typed);
    RomImageBytes expected = before;
    expected[256 + GetParam().byte] = GetParam().stored;
    EXPECT_EQ(Image(), expected);
    EXPECT_TRUE(services.boxes.empty());
}

// The two GPO fields share byte 11: "a" goes to the high half as 0xA0 and "7" to the low half as
// 0x07. An emptied code field stores 0x00 instead of keeping the default 0x76.
INSTANTIATE_TEST_SUITE_P(Fields, AgcIrFieldTest,
                         ::testing::Values(FieldCase{kGpoTogNum, "a", 11, 0xA0}, FieldCase{kGpoNum, "7", 11, 0x07},
                                           FieldCase{kCustomCode0, "e4", 12, 0xE4},
                                           FieldCase{kCustomCode1, "", 13, 0x00}));

TEST_F(AgcIrTest, AWrongCharacterIsTakenOutAndTheRecordKeepsItsValue)
{
    BankBox()->click();
    // The 3 is accepted first and stored as 0x03. The x then brings up one box and is removed,
    // leaving the 3 in both the field and the image.
    Type(kCustomCode0, "3x");
    EXPECT_EQ(Text(kCustomCode0), "3");
    EXPECT_EQ(Image()[256 + 12], 0x03);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
}

// After a smaller EEPROM type the bank may lie past the end: it is shown as
// absent and nothing reads or writes past the end; the box stays as it was.
TEST_F(AgcIrTest, ABankBeyondTheEndAfterATypeChangeIsShownAsAbsent)
{
    BankBox()->click();
    Type(kCustomCode0, "5a");
    // Choosing a smaller type does not shorten Image(), so comparing against this copy shows
    // whether the bank's bytes past the end were touched.
    const RomImageBytes image = Image();

    // This type ends at 256, exactly where the bank begins.
    ChooseType(k24C02);
    EXPECT_FALSE(dlg->model().AgcIrBankInRom());
    EXPECT_EQ(Text(kCustomCode0), "0c");
    EXPECT_EQ(page().setting(), DefaultAgcIrSetting);
    EXPECT_TRUE(BankBox()->isChecked());
    EXPECT_TRUE(C(kIrEnable)->isEnabled());
    const QString dump = Dump();
    // These edits reach the page's record, as the 0x77 checked below shows, but must reach neither
    // the image nor the dump.
    Type(kCustomCode0, "77");
    C<QCheckBox>(kIrEnable)->click();
    C<QRadioButton>(kMode1)->click();
    EXPECT_EQ(page().setting().IrCustomCode0, 0x77);
    // The dialog starts from the default AGC setting, not from the bank that is out of reach, and
    // even OK must leave the image alone.
    const ModalRun run = DriveModal<AgcSettingDialog>([&] { C<QPushButton>(kAgcSetting)->click(); },
                                                    [](AgcSettingDialog& d) {
                                                        EXPECT_EQ(d.setting(), DefaultAgcSetting);
                                                        findControl<QPushButton>(&d, ids::agc_setting::kOk)->click();
                                                    });
    EXPECT_TRUE(run.found);
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(Dump(), dump);

    ChooseType(k24C04);
    // The page reads the bank again, so 5a returns and the 77 typed in between is dropped.
    EXPECT_EQ(Text(kCustomCode0), "5a");
    EXPECT_EQ(Image(), image);
}

// The key button enabled is always the one of the mode shown: a type change
// that cuts the bank off shows the defaults (mode 0) and says on the status
// line that the bank will not be written; a type that holds it again brings
// its mode back.
TEST_F(AgcIrTest, ATypeChangeEnablesTheKeyButtonOfTheModeShown)
{
    BankBox()->click();
    C<QRadioButton>(kMode3)->click();
    ASSERT_EQ(EnabledKeyButtons(), std::vector<int>{k8Key});

    ChooseType(k24C02);
    EXPECT_TRUE(C<QRadioButton>(kMode0)->isChecked());
    EXPECT_EQ(EnabledKeyButtons(), std::vector<int>{k24Key});
    EXPECT_EQ(dlg->statusText(), kBankBeyondRom);

    ChooseType(k24C04);
    EXPECT_TRUE(C<QRadioButton>(kMode3)->isChecked());
    EXPECT_EQ(EnabledKeyButtons(), std::vector<int>{k8Key});
    EXPECT_TRUE(services.boxes.empty());
}

struct DialogButtonCase {
    int radio;
    int button;
    const char* dialogClass;
    int irMode;  // of a key-code dialog; -1 for another
};
void PrintTo(const DialogButtonCase& c, std::ostream* os) { *os << c.dialogClass << " " << c.irMode; }

class AgcIrDialogTest : public AgcIrTest, public ::testing::WithParamInterface<DialogButtonCase> {};

TEST_P(AgcIrDialogTest, AButtonOpensItsDialogModallyOverTheMainWindow)
{
    BankBox()->click();
    // The mode comes first because a click on a disabled button does nothing, and a key button is
    // enabled only in its own mode.
    C<QRadioButton>(GetParam().radio)->click();
    QString shown;
    // Stays -1 unless the dialog turns out to be an IrKeysDialog, which is what the AGC case
    // expects.
    int irMode = -1;
    bool modal = false;
    const ModalRun run = DriveModal<QDialog>([&] { C<QPushButton>(GetParam().button)->click(); },
                                             [&](QDialog& d) {
                                                 // The meta-object's class name includes the
                                                 // namespace, hence the prefix in the comparison
                                                 // below.
                                                 shown = d.metaObject()->className();
                                                 if (auto* keys = qobject_cast<IrKeysDialog*>(&d))
                                                     irMode = keys->IrMode();
                                                 modal = d.isModal();
                                                 EXPECT_EQ(d.windowTitle(), "Dialog");
                                                 d.reject();
                                             });
    EXPECT_TRUE(run.found);
    EXPECT_EQ(shown, QString("pelmora::") + GetParam().dialogClass);
    EXPECT_EQ(irMode, GetParam().irMode);
    EXPECT_TRUE(modal);
    EXPECT_EQ(run.parent, dlg.get());
}

INSTANTIATE_TEST_SUITE_P(Buttons, AgcIrDialogTest,
                         ::testing::Values(DialogButtonCase{kMode0, kAgcSetting, "AgcSettingDialog", -1},
                                           DialogButtonCase{kMode0, k24Key, "IrKeysDialog", 0},
                                           DialogButtonCase{kMode1, k16Key, "IrKeysDialog", 1},
                                           DialogButtonCase{kMode3, k8Key, "IrKeysDialog", 3}));

// Loading a 24C16 image with a full chain and visiting every page (and
// opening the dialogs) keeps every byte, but for the AGC/IR bank's last byte
// (0xFF) and a zero volume (1).
class ShowKeepsChainTest : public AgcIrTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ShowKeepsChainTest, LoadingAndVisitingEveryPageKeepsTheImage)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. The random
    // image is then corrected just where the chain and the volumes need certain bits.
    std::mt19937 random(GetParam());
    std::string bytes(2048, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    auto set = [&](unsigned at, unsigned value) { bytes[at] = static_cast<char>(value); };
    // The cast to an unsigned byte keeps a negative char from being sign-extended in the bit
    // operations that follow.
    auto byte = [&](unsigned at) { return static_cast<std::uint8_t>(bytes[at]); };
    set(143, byte(143) | 0x10);  // the chain
    set(141, byte(141) | 0x01);  // the EQ slots
    // Even seeds get a play volume of 0, odd ones a nonzero volume. The volume's low two bits are
    // the top bits of byte 13 and its upper bits the low half of byte 14.
    const bool zeroVolume = GetParam() % 2 == 0;
    if (zeroVolume) {
        set(13, byte(13) & 0x3F);  // play volume 0
        set(14, byte(14) & 0xF0);
    } else {
        set(14, byte(14) | 0x01);
    }
    set(14, byte(14) | 0x10);  // record and mixer volumes not zero
    set(15, byte(15) | 0x04);
    const unsigned i2cBanks = 3;
    // A clear top bit in a bank's last byte lets the chain go on. The three I2C banks lie at 256,
    // 288 and 320, and the AGC/IR bank at 352 follows with 0x85, whose top bit is set.
    for (unsigned k = 0; k < i2cBanks; ++k)
        set(256 + 32 * k + 31, byte(256 + 32 * k + 31) & 0x7F);
    const unsigned agcIr = 256 + 32 * i2cBanks;
    set(agcIr + 31, 0x85);
    const unsigned eq = agcIr + 32;
    // The five 16-byte slots run from 384 up to 464. The top bit of byte 15 is set in the last one
    // only, so the random bytes behind it are not counted as slots.
    for (unsigned j = 0; j < 5; ++j) {
        set(eq + 16 * j + 14, byte(eq + 16 * j + 14) & 0x7F);  // used
        set(eq + 16 * j + 15, (byte(eq + 16 * j + 15) & 0x7F) | (j == 4 ? 0x80 : 0));
    }
    // The type has to be chosen before loading, so that the image can take all 2048 bytes.
    ChooseType(k24C16);
    WriteFile("chain.bin", bytes);
    services.fileChoices.push_back(Path("chain.bin"));
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    ASSERT_EQ(dlg->statusText(), "Loading data from bin file success");
    // The counts are checked before the visits: if the chain were read differently, unchanged
    // bytes would prove little.
    ASSERT_EQ(dlg->model().I2cBankCount(), int(i2cBanks));
    ASSERT_EQ(dlg->model().EqBankCount(), 5);

    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    for (int page = 0; page < PageHost::kPageCount; ++page) {
        if (dlg->pageHost().page(page)) {
            dlg->pageHost().selectPage(page);
            dlg->pageHost().page(page)->repaint();
        }
    }
    for (int button : {kAgcSetting, k24Key, k16Key, k8Key}) {
        // The mode bits are random too, so which key button is enabled depends on the seed; with a
        // stored mode of 2 there is none.
        if (!C(button)->isEnabled())
            continue;
        const ModalRun run = DriveModal<QDialog>([&] { C<QPushButton>(button)->click(); },
                                                 [](QDialog& d) { d.repaint(); });
        EXPECT_TRUE(run.found && run.leftOpen) << button;  // shown, then cancelled
    }

    std::string expected = bytes;
    expected[agcIr + 31] = '\xFF';
    // The volume's bits were cleared above, so setting 0x40 in byte 13 makes the volume exactly 1.
    if (zeroVolume)
        expected[13] = static_cast<char>(expected[13] | 0x40);  // play volume 1
    EXPECT_EQ(std::string(Image().begin(), Image().end()), expected);
    EXPECT_TRUE(services.boxes.empty());
}

// Two odd and two even seeds, so both volume cases run twice.
INSTANTIATE_TEST_SUITE_P(Seeds, ShowKeepsChainTest, ::testing::Values(11u, 12u, 13u, 14u));

TEST_F(AgcIrTest, EnterAndEscapeAreDiscarded)
{
    dlg->show();
    // The box needs a window that is really on screen before it can take the focus and the keys.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    dlg->pageHost().selectPage(kAgcIrOptionPage);
    BankBox()->setFocus();
    QTest::keyClick(BankBox(), Qt::Key_Return);
    QTest::keyClick(BankBox(), Qt::Key_Escape);
    EXPECT_FALSE(BankBox()->isChecked());
    EXPECT_TRUE(page().isVisible());
    // Space toggling the box also shows that it had the focus, so Enter and Escape had no effect
    // because they were discarded, not because they went elsewhere.
    QTest::keyClick(BankBox(), Qt::Key_Space);  // other keys reach it
    EXPECT_TRUE(BankBox()->isChecked());
    EXPECT_TRUE(dlg->model().AgcIrBankPresent());
}

}  // namespace
