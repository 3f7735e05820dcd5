// SPDX-License-Identifier: MIT
// The window's undo history and the question on closing with unsaved
// changes: every change of the image is one named step that undo and redo
// put back byte for byte, and what was loaded, saved or written counts as
// saved.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <iterator>
#include <utility>

#include "app/image_history.h"
#include "files/image_files.h"
#include "image/image_fields.h"
#include "pages/agc_setting_dialog.h"
#include "pages/control_ids.h"
#include "pages/show_write_rom_page.h"
#include "pages/three_d_page.h"
#include "support/modal_driver.h"
#include "support/simulated_device.h"
#include "support/window_fixture.h"
#include "widgets/qt_user_services.h"
#include "widgets/controls.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids;

// Sets a field of an image by its name.
void SetField(RomImageBytes& image, int eepromType, const char* path, std::uint64_t value)
{
    const std::optional<FieldPath> field = FindField(path);
    ASSERT_TRUE(field.has_value()) << path;
    FieldValue v;
    v.path = *field;
    v.number = value;
    WriteFieldValue(image, ScanLayout(image, eepromType), v);
}

// What the user sees of the image at one moment.
struct Seen {
    RomImageBytes bytes;
    int eepromType;
    int typeShown;  // "I2C Select"
    QString dump;
    QString vidShown;  // the Generic page's VID
};

// Runs `once` at the closing pause of the next EEPROM write, between the
// write and its read-back.
class WritePauseHook : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override
    {
        if (once && duration == std::chrono::milliseconds(10))
            std::exchange(once, nullptr)();
    }
    std::function<void()> once;
};

class UndoTest : public DeviceWindowFixture {
public:
    // The moments after which the image is, or is not, saved.
    enum class Moment {
        WrittenToABinFile, WrittenToAHexFile, FileWriteCancelled, FileWriteFailed,
        WrittenToTheEeprom, EepromWriteFailed, EepromReadBackDiffers, ImageChangedDuringTheEepromWrite,
        LoadedFromAFile, LoadFromAFileFailed, LoadedFromTheEeprom,
        SavedThenUndoneToTheSavedState, SavedThenUndonePastTheSavedState,
    };

protected:
    WritePauseHook writePause;

    UndoTest() { sleeper = &writePause; }
    ~UndoTest() override { dlg.reset(); }  // before the sleeper goes
    void SetUp() override { Start(); }

    // The recording of an edit waits for the event that made it to end.
    static void Settle() { QCoreApplication::processEvents(); }

    QAction* Entry(const char* verb) const
    {
        for (QAction* action : dlg->actions())
            if (action->text() == verb || action->text().startsWith(QString(verb) + ' '))
                return action;
        ADD_FAILURE() << "no context-menu entry " << verb;
        return nullptr;
    }
    void undo() { Entry("Undo")->trigger(); }
    void redo() { Entry("Redo")->trigger(); }
    int Steps() const { return dlg->history().stack().count(); }

    QLineEdit* editOf(int page, int id) const { return PageControl<QLineEdit>(page, id); }

    QString Dump() const { return PageControl<QPlainTextEdit>(kWriteRomPage, write_rom::kDump)->toPlainText(); }

    // Types into a field one key at a time, as a user does, after clearing it.
    void TypeKeys(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        edit->del();
        Settle();
        for (QChar c : text) {
            QTest::keyClick(edit, c.toLatin1());
            Settle();
        }
    }

    Seen Now() const
    {
        return {dlg->model().RomImage(), dlg->model().EepromType(), Control<QComboBox>(main::kI2cSelect)->currentIndex(),
                Dump(), editOf(kGenericPage, generic::kVid)->text()};
    }

    static void ExpectSame(const Seen& now, const Seen& expected, const std::string& where)
    {
        EXPECT_EQ(now.bytes, expected.bytes) << where;
        EXPECT_EQ(now.eepromType, expected.eepromType) << where;
        EXPECT_EQ(now.typeShown, expected.typeShown) << where;
        EXPECT_EQ(now.dump, expected.dump) << where;
        EXPECT_EQ(now.vidShown, expected.vidShown) << where;
    }

    // A .bin file whose header is the default one with another VID and a
    // pattern behind it.
    std::string ImageFile(const std::string& name)
    {
        RomImageBytes image{};
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), image.begin());
        SetField(image, 1, "header.UsbVid", 0x1234);
        for (std::size_t i = 256; i < 512; ++i)
            image[i] = static_cast<std::uint8_t>(i * 5 + 1);
        WriteFile(name, std::string(image.begin(), image.begin() + 512));
        return Path(name);
    }

    void LoadFile(const std::string& path)
    {
        services.fileChoices.push_back(path);
        ChooseItem(Control<QComboBox>(main::kLoadRom), 0);
        Settle();
    }

    std::string FileBytes(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// --- undo and redo ---------------------------------------------------------------------

class ScriptedEdits;
struct ScriptStep {
    const char* step;  // the name the undo entry shows
    void (ScriptedEdits::*run)();
};

class ScriptedEdits : public UndoTest {
public:
    void TypeVid() { TypeKeys(editOf(kGenericPage, generic::kVid), "1234"); }
    void AddEqBank()
    {
        PageControl<TrackBar>(kEqGainPage, eq_gain::kGain2)->setValue(100);
        PageControl<QPushButton>(kEqGainPage, eq_gain::kAdd)->click();
        Settle();
    }
    void AddI2cBank()
    {
        TypeKeys(editOf(kI2cInitialPage, i2c_initial::kRegAddr[0]), "5a");
        PageControl<QPushButton>(kI2cInitialPage, i2c_initial::kAdd)->click();
        Settle();
    }
    void AgcSettingOk()
    {
        const ModalRun run = DriveModal<AgcSettingDialog>(
            [&] { PageControl<QPushButton>(kAgcIrOptionPage, agc_ir::kAgcSetting)->click(); },
            [](AgcSettingDialog& d) {
                findControl<QLineEdit>(&d, agc_setting::kAgcMax)->setText("11");
                findControl<QLineEdit>(&d, agc_setting::kAgcErr)->setText("07");
                findControl<QPushButton>(&d, agc_setting::kOk)->click();
            });
        ASSERT_TRUE(run.found);
        Settle();
    }
    void ChangeType()
    {
        ChooseItem(Control<QComboBox>(main::kI2cSelect), 2);
        Settle();
    }
    void MoveThreeDBar()
    {
        PageControl<TrackBar>(kThreeDOptionPage, three_d::kLeftAlpha)->setValue(2);
        Settle();
    }
    void LoadAFile() { LoadFile(ImageFile("loaded.bin")); }
};

TEST_F(ScriptedEdits, UndoWalksBackThroughEveryStateAndRedoForwardAgain)
{
    const std::vector<ScriptStep> script = {
        {"Edit header.UsbVid", &ScriptedEdits::TypeVid},
        {"Add EQ bank", &ScriptedEdits::AddEqBank},
        {"Add I2C bank", &ScriptedEdits::AddI2cBank},
        {"Edit agc", &ScriptedEdits::AgcSettingOk},
        {"Change EEPROM type", &ScriptedEdits::ChangeType},
        {"Edit three_d.LeftAlpha", &ScriptedEdits::MoveThreeDBar},
        {"Load from file", &ScriptedEdits::LoadAFile},
    };
    std::vector<Seen> states{Now()};
    for (const ScriptStep& s : script) {
        (this->*s.run)();
        const Seen before = states.back();  // a copy: the push may move the vector's elements
        states.push_back(Now());
        EXPECT_TRUE(states.back().bytes != before.bytes || states.back().eepromType != before.eepromType)
            << s.step << " changed nothing";
        EXPECT_EQ(Entry("Undo")->text(), QString("Undo ") + s.step);
    }
    ASSERT_EQ(Steps(), static_cast<int>(script.size()));

    for (std::size_t i = script.size(); i-- > 0;) {
        EXPECT_EQ(Entry("Undo")->text(), QString("Undo ") + script[i].step);
        undo();
        Settle();
        ExpectSame(Now(), states[i], std::string("after undoing ") + script[i].step);
    }
    EXPECT_FALSE(Entry("Undo")->isEnabled());
    for (std::size_t i = 0; i < script.size(); ++i) {
        EXPECT_EQ(Entry("Redo")->text(), QString("Redo ") + script[i].step);
        redo();
        Settle();
        ExpectSame(Now(), states[i + 1], std::string("after redoing ") + script[i].step);
    }
    EXPECT_FALSE(Entry("Redo")->isEnabled());
    EXPECT_EQ(Steps(), static_cast<int>(script.size()));  // nothing the pages did while showing became a step
}

// After undo the pages show the restored image, the bank lists included.
TEST_F(ScriptedEdits, PagesShowWhatUndoRestored)
{
    const QString vid = editOf(kGenericPage, generic::kVid)->text();
    TypeVid();
    ChangeType();
    AddEqBank();
    auto* list = PageControl<QListWidget>(kEqGainPage, eq_gain::kBankList);
    ASSERT_EQ(list->count(), 1);
    undo();
    EXPECT_EQ(list->count(), 0);
    undo();
    EXPECT_EQ(Control<QComboBox>(main::kI2cSelect)->currentIndex(), 1);
    EXPECT_EQ(dlg->model().GetRomSize(), 512u);
    undo();
    EXPECT_EQ(editOf(kGenericPage, generic::kVid)->text(), vid);
    EXPECT_EQ(Header().UsbVid, std::stoul(vid.toStdString(), nullptr, 16));
}

// An undo right after an edit, before the event loop ran again, undoes that
// edit and can redo it.
TEST_F(UndoTest, UndoRightAfterAnEditUndoesThatEdit)
{
    const RomImageBytes start = Image();
    PageControl<QCheckBox>(kGenericPage, generic::kSelectorUnit)->click();
    const RomImageBytes edited = Image();
    ASSERT_NE(edited, start);
    undo();
    EXPECT_EQ(Image(), start);
    redo();
    EXPECT_EQ(Image(), edited);
}

// A step made after an undo replaces what could be redone.
TEST_F(ScriptedEdits, AnEditAfterUndoDropsTheRedo)
{
    TypeVid();
    AddEqBank();
    undo();
    EXPECT_TRUE(Entry("Redo")->isEnabled());
    MoveThreeDBar();
    EXPECT_FALSE(Entry("Redo")->isEnabled());
    EXPECT_EQ(Entry("Undo")->text(), "Undo Edit three_d.LeftAlpha");
    EXPECT_EQ(Steps(), 2);
}

// The entries on the window's context menu, before the About entry.
TEST_F(UndoTest, TheContextMenuNamesTheStepToUndoAndToRedo)
{
    const QList<QAction*> actions = dlg->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Undo");
    EXPECT_EQ(actions[1]->text(), "Redo");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QString::fromUtf8("關於 Pelmora(&A)..."));

    PageControl<QCheckBox>(kGenericPage, generic::kMicBoostControl)->click();
    Settle();
    EXPECT_EQ(actions[0]->text(), "Undo Edit header.MicBoostControl");
    EXPECT_TRUE(actions[0]->isEnabled());
    undo();
    EXPECT_EQ(actions[0]->text(), "Undo");
    EXPECT_EQ(actions[1]->text(), "Redo Edit header.MicBoostControl");
    EXPECT_TRUE(actions[1]->isEnabled());
}

// How each kind of change is named: by the chain step, the one field, the one
// block or the number of fields.
TEST_F(UndoTest, StepsAreNamedByWhatChanged)
{
    auto snapshot = [this] { return ImageSnapshot{Image(), dlg->model().EepromType()}; };
    const ImageSnapshot start = snapshot();
    struct Case {
        const char* name;
        std::function<void(ImageSnapshot&)> change;
        const char* step;
        bool oneField;
    };
    const std::vector<Case> cases = {
        {"one field", [](ImageSnapshot& s) { SetField(s.bytes, s.eepromType, "header.UsbVid", 0x1111); },
         "Edit header.UsbVid", true},
        {"two fields of one block",
         [](ImageSnapshot& s) {
             SetField(s.bytes, s.eepromType, "header.UsbVid", 0x1111);
             SetField(s.bytes, s.eepromType, "header.UsbPid", 0x2222);
         },
         "Edit header", false},
        {"fields of two blocks",
         [](ImageSnapshot& s) {
             SetField(s.bytes, s.eepromType, "header.UsbVid", 0x1111);
             SetField(s.bytes, s.eepromType, "three_d.LeftAlpha", 1);
         },
         "Edit 2 fields", false},
        {"the type", [](ImageSnapshot& s) { s.eepromType = 3; }, "Change EEPROM type", false},
    };
    for (const Case& c : cases) {
        ImageSnapshot after = start;
        c.change(after);
        const StepDescription step = DescribeStep(start, after);
        EXPECT_EQ(step.name.toStdString(), c.step) << c.name;
        EXPECT_EQ(step.oneField, c.oneField) << c.name;
    }
    // The chain steps, as the model makes them, in both directions.
    ASSERT_EQ(dlg->model().AddEqSlot(nullptr, DefaultEqBank), 0);
    const ImageSnapshot withEq = snapshot();
    ASSERT_EQ(dlg->model().AddI2cBank(nullptr, DefaultI2cInitBank), 0);
    const ImageSnapshot withI2c = snapshot();
    EXPECT_EQ(DescribeStep(start, withEq).name, "Add EQ bank");
    EXPECT_EQ(DescribeStep(withEq, start).name, "Remove EQ bank");
    EXPECT_EQ(DescribeStep(withEq, withI2c).name, "Add I2C bank");
    EXPECT_EQ(DescribeStep(withI2c, withEq).name, "Remove I2C bank");
}

// Typing "1234" is one step; typing back to the value it had is none.
TEST_F(UndoTest, TypingIntoOneFieldIsOneStep)
{
    QLineEdit* vid = editOf(kGenericPage, generic::kVid);
    QLineEdit* pid = editOf(kGenericPage, generic::kPid);
    const QString original = vid->text();
    const QString originalPid = pid->text();
    const RomImageBytes start = Image();
    TypeKeys(vid, "1234");
    EXPECT_EQ(Steps(), 1);
    TypeKeys(pid, "abcd");
    EXPECT_EQ(Steps(), 2);
    TypeKeys(pid, "abc");
    EXPECT_EQ(Steps(), 2);  // the same field again, right after
    undo();
    EXPECT_EQ(pid->text(), originalPid);
    undo();
    EXPECT_EQ(vid->text(), original);
    EXPECT_EQ(Image(), start);

    redo();
    TypeKeys(vid, original);  // cleared, then typed back digit by digit
    EXPECT_EQ(Image(), start);
    EXPECT_EQ(Steps(), 0) << "a step that ends where it started is dropped";
}

// A synchronised page sends what it shows after undo and redo, as after a load.
TEST_F(UndoTest, ASynchronisedPageSendsTheRestoredValues)
{
    backend.Attach(chip, kPid, kVid);
    PageControl<QCheckBox>(kThreeDOptionPage, three_d::kSynchronize)->click();
    auto& page = *static_cast<ThreeDPage*>(dlg->pageHost().page(kThreeDOptionPage));
    ASSERT_TRUE(page.syncEnabled());
    const std::uint8_t left = chip.Register(0x18B);
    PageControl<TrackBar>(kThreeDOptionPage, three_d::kLeftAlpha)->setValue(2);
    Settle();
    const std::uint8_t moved = chip.Register(0x18B);
    ASSERT_NE(moved, left);

    std::size_t mark = chip.Log().size();
    auto writesSinceMark = [&] {
        const std::vector<ChipAccess> all = DecodeLog(chip.Log());
        return WritesTo(std::vector<ChipAccess>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end()),
                        0x18B);
    };
    undo();
    EXPECT_EQ(writesSinceMark(), std::vector<std::uint8_t>{left});
    mark = chip.Log().size();
    redo();
    EXPECT_EQ(writesSinceMark(), std::vector<std::uint8_t>{moved});
    EXPECT_TRUE(services.boxes.empty());
}

// Ctrl+Z in a page's field undoes the window's step, even after the field
// lost its own text history to a reload; Ctrl+Shift+Z and Ctrl+Y redo.
TEST_F(UndoTest, TheKeysUndoAndRedoFromInsideAField)
{
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QLineEdit* vid = editOf(kGenericPage, generic::kVid);
    QLineEdit* pid = editOf(kGenericPage, generic::kPid);
    const QString originalVid = vid->text();
    const QString originalPid = pid->text();
    vid->setFocus();
    TypeKeys(vid, "9");
    TypeKeys(pid, "8");
    pid->setFocus();
    QTest::keyClick(pid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pid->text(), originalPid);
    QTest::keyClick(pid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(vid->text(), originalVid);
    QTest::keyClick(pid, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Header().UsbVid, 0x9);
    EXPECT_EQ(vid->text().toUInt(nullptr, 16), 0x9u);
    QTest::keyClick(pid, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Header().UsbPid, 0x8);
    EXPECT_EQ(pid->text().toUInt(nullptr, 16), 0x8u);
    EXPECT_EQ(Steps(), 2);
}

// --- closing with unsaved changes ------------------------------------------------------

TEST_F(UndoTest, AnUnchangedImageClosesWithoutAQuestion)
{
    dlg->show();
    EXPECT_TRUE(dlg->close());
    EXPECT_TRUE(services.boxes.empty());
}

struct CloseCase {
    const char* name;
    Answer answer;
    std::optional<std::string> saveAs;  // the save dialog's answer; a name in the test's folder
    bool closes;
    const char* format;  // of the file written: "bin", "hex" or nullptr for none
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public UndoTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ChangedThenClosedAsksToSave)
{
    const CloseCase& c = GetParam();
    dlg->show();
    PageControl<QCheckBox>(kGenericPage, generic::kSelectorUnit)->click();
    Settle();
    services.answers.push_back(c.answer);
    if (c.saveAs)
        services.fileChoices.push_back(c.saveAs->empty() ? std::nullopt : std::optional(Path(*c.saveAs)));
    EXPECT_EQ(dlg->close(), c.closes);
    EXPECT_EQ(dlg->isVisible(), !c.closes);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, "Save changes before closing?");
    EXPECT_EQ(services.boxes[0].buttons, Buttons::SaveDiscardCancel);
    EXPECT_EQ(services.boxes[0].owner, nullptr);
    EXPECT_EQ(services.dialogFilters.size(), c.answer == Answer::Save ? 1u : 0u);

    if (c.format != nullptr) {
        // Read back as the format its extension names: a .bin file is no
        // valid .hex text, and a .hex file is twice as long as a .bin one.
        const unsigned size = dlg->model().GetRomSize();
        const std::string path = Path(*c.saveAs);
        RomImageBytes read{};
        if (std::string(c.format) == "hex") {
            EXPECT_EQ(ReadHexFile(path, read, size, services), 0);
        } else {
            EXPECT_EQ(FileBytes(path).size(), size);
            EXPECT_EQ(ReadBinFile(path, read, size, services), 0);
        }
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + size, Image().begin()));
    }
    if (!c.closes) {
        // Nothing was saved, and nothing remembered the answer: it asks again.
        services.answers.push_back(Answer::Cancel);
        EXPECT_FALSE(dlg->close());
        EXPECT_EQ(services.boxes.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloseTest,
    ::testing::Values(CloseCase{"SaveToBin", Answer::Save, "saved.bin", true, "bin"},
                      CloseCase{"SaveToHex", Answer::Save, "saved.HEX", true, "hex"},
                      CloseCase{"SaveCancelled", Answer::Save, "", false, nullptr},
                      CloseCase{"SaveIntoAMissingFolder", Answer::Save, "no/such/folder/saved.bin", false, nullptr},
                      CloseCase{"SaveOverAFolder", Answer::Save, ".", false, nullptr},
                      CloseCase{"Discard", Answer::Discard, std::nullopt, true, nullptr},
                      CloseCase{"Cancel", Answer::Cancel, std::nullopt, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What makes the image count as saved, and what does not.
struct StoreCase {
    const char* name;
    UndoTest::Moment moment;
    bool asks;
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreTest : public UndoTest, public ::testing::WithParamInterface<StoreCase> {
protected:
    void WriteTo(int target, std::optional<std::string> file = std::nullopt)
    {
        if (target != ShowWriteRomPage::kToEeprom)
            services.fileChoices.push_back(file ? std::optional(Path(*file)) : std::nullopt);
        ChooseItem(PageControl<QComboBox>(kWriteRomPage, write_rom::kWriteTo), target);
        PageControl<QPushButton>(kWriteRomPage, write_rom::kWrite)->click();
        Settle();
    }

    void Reach(Moment moment)
    {
        switch (moment) {
        case Moment::WrittenToABinFile: WriteTo(ShowWriteRomPage::kToBinFile, "w.bin"); break;
        case Moment::WrittenToAHexFile: WriteTo(ShowWriteRomPage::kToHexFile, "w.hex"); break;
        case Moment::FileWriteCancelled: WriteTo(ShowWriteRomPage::kToBinFile); break;
        case Moment::FileWriteFailed: WriteTo(ShowWriteRomPage::kToBinFile, "no/such/folder/w.bin"); break;
        case Moment::WrittenToTheEeprom: WriteTo(ShowWriteRomPage::kToEeprom); break;
        case Moment::EepromWriteFailed:
            chip.FailFromReport(3);
            WriteTo(ShowWriteRomPage::kToEeprom);
            break;
        case Moment::EepromReadBackDiffers:
            writePause.once = [this] { chip.Eeprom()[77] ^= 0x01; };
            WriteTo(ShowWriteRomPage::kToEeprom);
            ASSERT_EQ(dlg->statusText(), "Data compare fail!");
            break;
        case Moment::ImageChangedDuringTheEepromWrite:
            // As a page may while the window paints during the transfer: the
            // chip holds the image of the moment of "Write", not this one.
            writePause.once = [this] { PageControl<QCheckBox>(kGenericPage, generic::kMicBoostDefault)->click(); };
            WriteTo(ShowWriteRomPage::kToEeprom);
            ASSERT_EQ(dlg->statusText(), "Write data to EEPROM success!");
            break;
        case Moment::LoadedFromAFile: LoadFile(ImageFile("in.bin")); break;
        case Moment::LoadFromAFileFailed: LoadFile(Path("missing.bin")); break;
        case Moment::LoadedFromTheEeprom:
            FillEeprom();
            ChooseItem(Control<QComboBox>(main::kLoadRom), 1);
            Settle();
            break;
        case Moment::SavedThenUndoneToTheSavedState:
            WriteTo(ShowWriteRomPage::kToBinFile, "w.bin");
            TypeKeys(editOf(kGenericPage, generic::kVid), "77");
            undo();
            break;
        case Moment::SavedThenUndonePastTheSavedState:
            WriteTo(ShowWriteRomPage::kToBinFile, "w.bin");
            undo();
            break;
        }
    }
};

TEST_P(StoreTest, CloseAsksOnlyWhenTheImageIsNotStored)
{
    backend.Attach(chip, kPid, kVid);
    dlg->show();
    PageControl<QCheckBox>(kGenericPage, generic::kSelectorUnit)->click();
    Settle();
    Reach(GetParam().moment);
    services.boxes.clear();
    services.answers.push_back(Answer::Cancel);
    dlg->close();
    EXPECT_EQ(services.Texts(), GetParam().asks ? std::vector<std::string>{"Save changes before closing?"}
                                                : std::vector<std::string>{});
    EXPECT_EQ(dlg->isVisible(), GetParam().asks);
}

using M = UndoTest::Moment;
INSTANTIATE_TEST_SUITE_P(
    Moments, StoreTest,
    ::testing::Values(StoreCase{"WrittenToABinFile", M::WrittenToABinFile, false},
                      StoreCase{"WrittenToAHexFile", M::WrittenToAHexFile, false},
                      StoreCase{"FileWriteCancelled", M::FileWriteCancelled, true},
                      StoreCase{"FileWriteFailed", M::FileWriteFailed, true},
                      StoreCase{"WrittenToTheEeprom", M::WrittenToTheEeprom, false},
                      StoreCase{"EepromWriteFailed", M::EepromWriteFailed, true},
                      StoreCase{"EepromReadBackDiffers", M::EepromReadBackDiffers, true},
                      StoreCase{"ImageChangedDuringTheEepromWrite", M::ImageChangedDuringTheEepromWrite, true},
                      StoreCase{"LoadedFromAFile", M::LoadedFromAFile, false},
                      StoreCase{"LoadFromAFileFailed", M::LoadFromAFileFailed, true},
                      StoreCase{"LoadedFromTheEeprom", M::LoadedFromTheEeprom, false},
                      StoreCase{"SavedThenUndoneToTheSavedState", M::SavedThenUndoneToTheSavedState, false},
                      StoreCase{"SavedThenUndonePastTheSavedState", M::SavedThenUndonePastTheSavedState, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit right after a save is a step of its own: undoing it gets back to
// the saved image, which then closes without a question.
TEST_F(UndoTest, TypingAfterASaveDoesNotMergeIntoTheSavedStep)
{
    QLineEdit* vid = editOf(kGenericPage, generic::kVid);
    TypeKeys(vid, "12");
    services.fileChoices.push_back(Path("w.bin"));
    ChooseItem(PageControl<QComboBox>(kWriteRomPage, write_rom::kWriteTo), 0);
    PageControl<QPushButton>(kWriteRomPage, write_rom::kWrite)->click();
    const RomImageBytes saved = Image();
    TypeKeys(vid, "123");
    EXPECT_EQ(Steps(), 2);
    undo();
    EXPECT_EQ(Image(), saved);
    EXPECT_EQ(vid->text().toUInt(nullptr, 16), 0x12u);
    EXPECT_FALSE(dlg->history().hasUnstoredChanges());
}

// The Qt box of the question: its three buttons and their answers.
TEST(SaveQuestionBox, EachButtonGivesItsAnswer)
{
    QWidget window;
    QtUserServices services(&window);
    const std::pair<QMessageBox::StandardButton, Answer> cases[] = {
        {QMessageBox::Save, Answer::Save}, {QMessageBox::Discard, Answer::Discard}, {QMessageBox::Cancel, Answer::Cancel}};
    for (const auto& [button, answer] : cases) {
        QMessageBox::StandardButtons shown;
        QTimer::singleShot(0, [&, button = button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->standardButtons();
            box->button(button)->click();
        });
        EXPECT_EQ(services.MessageBox(nullptr, "Save changes before closing?", Buttons::SaveDiscardCancel), answer);
        EXPECT_EQ(shown, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    }
    // Escape is Cancel.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(services.MessageBox(nullptr, "Save changes before closing?", Buttons::SaveDiscardCancel), Answer::Cancel);
}

}  // namespace
