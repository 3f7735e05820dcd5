// SPDX-License-Identifier: MIT
// The dump that explains itself: the text stays the dump text while rows are
// redrawn one by one, a hovered byte names its fields, a double-clicked byte
// opens the control that edits it, and bytes changed since the last load or
// save are marked.
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolTip>
#include <fstream>

#include "image/byte_fields.h"
#include "image/dump_text.h"
#include "pages/control_ids.h"
#include "pages/dump_view.h"
#include "pages/show_write_rom_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Drives the dump view inside the running window: tests change the image directly or through page
// controls, then compare the view's text, tooltips, focus and marks with what the model says. Byte
// offsets tie the helpers together: BytesOf turns a field path into offsets, PointOf turns an
// offset into a viewport point, and MarkedBytes turns drawn marks back into offsets. ShowDump has
// to come before PointOf, whose points depend on the scroll position. The last fixture repeats the
// mark checks with a simulated chip behind the window.
std::string Hex(unsigned value, int digits)
{
    char text[16];
    // The width comes from digits and only pads: 0x1f with 4 digits gives "001f", while a longer
    // value keeps all its digits.
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// Starts a fresh window for each test, so the start image is the baseline for marks. The helpers
// look controls up on each call and keep no pointers between steps.
class DumpExplainTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }

    DumpView* Dump() const { return PageControl<DumpView>(kWriteRomPage, ids::write_rom::kDump); }
    ShowWriteRomPage* page() const { return dlg->pageHost().writeRomPage(); }

    // The field map is built from the model's layout at the time of the call, so fields of banks a
    // test has just added are found. The path must name a known field.
    std::vector<unsigned> BytesOf(const char* path) const
    {
        const auto found = FindField(path);
        EXPECT_TRUE(found) << path;
        return ByteFieldMap(ModelLayout(dlg->model())).BytesOf(*found);
    }

    // The middle of a digit of a byte (0 the first), in the dump's viewport.
    QPoint PointOf(unsigned offset, int digit = 0) const
    {
        // The offset becomes a line and column of the dump text, and the cursor, placed at the
        // start of that line's block, moves on by the column and the digit.
        const DumpCell cell = DumpCellOf(offset);
        QTextCursor cursor(Dump()->document()->findBlockByNumber(static_cast<int>(cell.line)));
        cursor.setPosition(cursor.position() + static_cast<int>(cell.column) + digit);
        // The point lies halfway between the cursor's places before and after the digit. A point
        // on the border could be taken for the neighbouring character.
        const QRect left = Dump()->cursorRect(cursor);
        cursor.movePosition(QTextCursor::NextCharacter);
        const QRect right = Dump()->cursorRect(cursor);
        return {(left.left() + right.left()) / 2, left.center().y()};
    }

    // The window on screen with the dump in front and the byte in view.
    void ShowDump(unsigned offset)
    {
        // Only an active window has a focus widget, which the double-click test asks for. Once the
        // window is visible, later calls skip this.
        if (!dlg->isVisible()) {
            dlg->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        }
        dlg->showPage(kWriteRomPage);
        QTextCursor cursor(Dump()->document()->findBlockByNumber(static_cast<int>(DumpCellOf(offset).line)));
        // Moving the cursor to the byte's row gives ensureCursorVisible something to scroll to;
        // processing events then settles the layout before any point is computed.
        Dump()->setTextCursor(cursor);
        Dump()->ensureCursorVisible();
        QApplication::processEvents();
    }

    // The help event goes straight to the viewport, so there is no hover delay to wait for.
    // QToolTip::text() is application-wide and returns whatever tip is showing at that moment.
    QString ToolTipOf(unsigned offset)
    {
        ShowDump(offset);
        const QPoint point = PointOf(offset);
        QHelpEvent event(QEvent::ToolTip, point, Dump()->viewport()->mapToGlobal(point));
        QApplication::sendEvent(Dump()->viewport(), &event);
        return QToolTip::text();
    }

    // The offsets under the dump's marks, read back from its extra selections.
    std::vector<unsigned> MarkedBytes() const
    {
        std::vector<unsigned> bytes;
        const unsigned size = dlg->model().GetRomSize();
        for (const QTextEdit::ExtraSelection& mark : Dump()->extraSelections()) {
            // Columns are counted from the block where the mark starts, so a mark is taken to stay
            // within one row.
            const QTextBlock block = Dump()->document()->findBlock(mark.cursor.selectionStart());
            for (int p = mark.cursor.selectionStart(); p < mark.cursor.selectionEnd(); ++p) {
                // Characters that belong to no byte yield nothing. Both digits of a byte yield the
                // same offset, so a mark over byte 25 gives 25 twice and the comparison with
                // back() keeps one.
                const auto offset = DumpByteAt(static_cast<unsigned>(block.blockNumber()),
                                               static_cast<unsigned>(p - block.position()), size);
                if (offset && (bytes.empty() || bytes.back() != *offset))
                    bytes.push_back(*offset);
            }
        }
        // Sorting makes the result independent of the order in which the marks were added, so it
        // can be compared with BytesOf.
        std::sort(bytes.begin(), bytes.end());
        return bytes;
    }

    // The expected text is made anew from the whole image and the current size, so a row left
    // stale by an earlier step is caught as well.
    void ExpectText() const
    {
        EXPECT_EQ(Dump()->toPlainText().toStdString(), DumpText(dlg->model().RomImage(), dlg->model().GetRomSize()));
    }

    QLineEdit* GenericEdit(int id) const { return PageControl<QLineEdit>(kGenericPage, id); }
    void AddEqBank() { PageControl<QPushButton>(kEqGainPage, ids::eq_gain::kAdd)->click(); }
    void AddI2cBank() { PageControl<QPushButton>(kI2cInitialPage, ids::i2c_initial::kAdd)->click(); }
};

// Rows are replaced one by one; the text must stay exactly the dump text
// whatever changed, and the view must stay where the user scrolled it.
TEST_F(DumpExplainTest, TheTextStaysTheDumpTextAsRowsAreReplaced)
{
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another. Byte 0x7FF is changed while out of view and must show up
    // once the type gets larger; byte 0x7F0 can be shown only after that same step.
    const Step steps[] = {
        {"one byte", [&] { Image()[0x1F3] ^= 0x5A; }},
        {"a whole row", [&] { std::fill_n(Image().begin() + 0x40, 16, 0x00); }},
        {"the first and the last byte", [&] { Image()[0] = 0x01, Image()[511] = 0x02; }},
        {"bytes in three rows", [&] { Image()[0x10F] = 1, Image()[0x110] = 2, Image()[0x1A5] = 3; }},
        {"beyond the EEPROM only", [&] { Image()[0x7FF] = 0x11; }},
        {"the type, larger", [&] { ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 3); }},
        {"a byte past the old end", [&] { Image()[0x7F0] = 0x99; }},
        {"the type, smaller", [&] { ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 0); }},
    };
    for (const Step& step : steps) {
        step.change();
        // Writing to the image directly tells no control about it, so the dump has to be asked to
        // catch up.
        dlg->refreshDumpIfOpen();
        SCOPED_TRACE(step.what);
        ExpectText();
    }
    ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 3);  // rows enough to scroll
    ShowDump(0);
    // setValue clamps to the maximum, so the bar needs room beyond 5 before staying at 5 means
    // anything.
    ASSERT_GT(Dump()->verticalScrollBar()->maximum(), 5);
    Dump()->verticalScrollBar()->setValue(5);
    // Flipping all bits is sure to change the byte, so its row really is replaced while the view
    // is scrolled.
    Image()[0xF5] ^= 0xFF;
    dlg->refreshDumpIfOpen();
    EXPECT_EQ(Dump()->verticalScrollBar()->value(), 5);
    ExpectText();
}

TEST_F(DumpExplainTest, AHoveredByteNamesItsFieldsAndTheirValues)
{
    // The cases at the EQ region's offset need a bank there.
    AddEqBank();
    const GenericSetting header = Header();
    EqBank bank;
    ASSERT_TRUE(dlg->model().DecodeEqSlot(0, bank));
    ASSERT_EQ(bank.Gain[1], 0x400);  // the default bank: unity gain
    const unsigned eq = dlg->model().EqRegionOffset();
    // The string is read up to its first zero byte, so padding after a shorter name stays out of
    // the expected text.
    const std::string product(reinterpret_cast<const char*>(header.ProductString.data()));
    struct Case {
        unsigned offset;
        std::string expected;
    };
    // Offset 34 + 2 lies inside the product string, yet the tip must give the whole string.
    // Offsets 5 and eq + 10 fall within a block but in no field, and 511 lies in no block at all:
    // three different answers.
    const Case cases[] = {
        {25, "Generic setting \u00b7 header.UsbVid = 0x" + Hex(header.UsbVid, 4)},
        {34 + 2, "Generic setting \u00b7 header.ProductString = \"" + product + "\""},
        {eq + 1, "EQ bank \u00b7 eq_bank[0].Gain[1] = 0x400 (0.0 dB)"},
        {eq + 10, "in eq_bank[0]: no field uses it"},
        {5, "in header: no field uses it"},
        {511, "Offset 0x01ff: unused"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ToolTipOf(c.offset).contains(QString::fromStdString(c.expected)))
            << c.offset << ": " << ToolTipOf(c.offset).toStdString();
    // Byte 14 holds two volumes; the tooltip names both.
    const QString shared = ToolTipOf(14);
    EXPECT_TRUE(shared.contains("header.PlayVolumeDefault = " + QString::number(header.PlayVolumeDefault)));
    EXPECT_TRUE(shared.contains("header.RecordVolumeDefault = " + QString::number(header.RecordVolumeDefault)));
}

TEST_F(DumpExplainTest, ADoubleClickedByteOpensTheControlThatEditsIt)
{
    AddI2cBank();
    AddI2cBank();  // the second bank proves the list follows the byte
    AddEqBank();
    struct Case {
        const char* field;
        // Counted from 0 as in PointOf. It decides the target where two fields share a byte: digit
        // 0 leads to RightAlpha, digit 1 to RightBeta.
        int digit;  // of the field's last byte
        int page;
        int control;
    };
    const Case cases[] = {
        {"header.UsbPid", 0, kGenericPage, ids::generic::kPid},
        {"eq_bank[0].Gain[2]", 1, kEqGainPage, ids::eq_gain::kGain2},
        {"eq_bank[0].Gain[3]", 0, kEqGainPage, ids::eq_gain::kGain3},
        {"i2c_bank[1].InitRegData[3]", 1, kI2cInitialPage, ids::i2c_initial::kRegData[3]},
        {"agc_ir.IrCustomCode1", 0, kAgcIrOptionPage, ids::agc_ir::kCustomCode1},
        // Two fields in one byte, one per digit.
        {"three_d.RightAlpha", 0, kThreeDOptionPage, ids::three_d::kRightAlpha},
        {"three_d.RightBeta", 1, kThreeDOptionPage, ids::three_d::kRightBeta},
        {"header.RecordVolumeDefault", 1, kGenericPage, ids::generic::kRecordVolume},
        // Edited in dialogs: the button that opens the dialog.
        {"agc.AgcVad", 0, kAgcIrOptionPage, ids::agc_ir::kAgcSetting},
        {"agc_ir.IrKeyCodes[5]", 1, kAgcIrOptionPage, ids::agc_ir::k24Key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::vector<unsigned> bytes = BytesOf(c.field);
        ASSERT_FALSE(bytes.empty());
        // The double click of the round before left another page in front, so each round returns
        // to the dump first.
        ShowDump(bytes.back());
        // A text edit gets its mouse events through the viewport, and PointOf gives its points in
        // the viewport's coordinates.
        QTest::mouseDClick(Dump()->viewport(), Qt::LeftButton, {}, PointOf(bytes.back(), c.digit));
        // The page shown and the selected tab are read separately, so a jump that moved only one
        // of them fails.
        EXPECT_EQ(dlg->pageHost().currentPage(), c.page);
        EXPECT_EQ(dlg->pageHost().tabStrip()->currentIndex(), c.page);
        // Null when nothing has the focus, hence the guards in the failure message.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, PageControl(c.page, c.control))
            << (focus ? focus->metaObject()->className() : "none") << " " << (focus ? ControlId(focus) : 0);
    }
    // Row 1 is the second bank, the one i2c_bank[1] names; the cases after it open other pages and
    // leave this list alone.
    EXPECT_EQ(PageControl<QListWidget>(kI2cInitialPage, ids::i2c_initial::kBankList)->currentRow(), 1);
}

TEST_F(DumpExplainTest, MarksShowExactlyTheBytesChangedSinceTheLastLoadOrSave)
{
    EXPECT_TRUE(MarkedBytes().empty());  // the start image is the baseline
    const GenericSetting header = Header();
    // XOR with 0x0101 flips one bit in each of the two bytes, so both change whatever the PID was,
    // and the whole field must be marked.
    PasteOver(GenericEdit(ids::generic::kPid), QString::fromStdString(Hex(header.UsbPid ^ 0x0101, 4)));
    EXPECT_EQ(MarkedBytes(), BytesOf("header.UsbPid"));
    // The list the view keeps and the marks it draws are two readings of the same state and must
    // agree.
    EXPECT_EQ(Dump()->highlighted(), BytesOf("header.UsbPid"));

    // Another field of the same row: its row is redrawn, both keep their marks.
    PasteOver(GenericEdit(ids::generic::kVid), QString::fromStdString(Hex(header.UsbVid ^ 0x0100, 4)));
    // XOR with 0x0100 changes the high byte alone, found at index 1 because the low byte is stored
    // first. The VID's offset goes in front since MarkedBytes returns a sorted list.
    std::vector<unsigned> both = {BytesOf("header.UsbVid")[1]};
    for (unsigned b : BytesOf("header.UsbPid"))
        both.push_back(b);
    EXPECT_EQ(MarkedBytes(), both);

    // A type change shows more rows; none of the bytes it did not change is marked.
    ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 3);
    EXPECT_EQ(MarkedBytes(), both);

    // Back to the old value: nothing differs any more.
    PasteOver(GenericEdit(ids::generic::kVid), QString::fromStdString(Hex(header.UsbVid, 4)));
    PasteOver(GenericEdit(ids::generic::kPid), QString::fromStdString(Hex(header.UsbPid, 4)));
    EXPECT_TRUE(MarkedBytes().empty());
}

// The marks stay readable: light amber under dark text, dark amber under
// light text, and they follow a palette change.
TEST_F(DumpExplainTest, MarksFollowALightOrDarkPalette)
{
    // Without a changed byte there would be no mark whose colour could be read.
    PasteOver(GenericEdit(ids::generic::kPid), QString::fromStdString(Hex(Header().UsbPid ^ 0x0101, 4)));
    // Both palettes are set on the same window in turn, so the second round fails if the colours
    // of the first are kept.
    for (const bool dark : {true, false}) {
        QPalette palette = dlg->palette();
        palette.setColor(QPalette::Base, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xfa, 0xfa, 0xfa));
        palette.setColor(QPalette::Text, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x10, 0x10, 0x10));
        dlg->setPalette(palette);
        // Each selection carries its own background colour, so the list is fetched again after
        // every palette change.
        const auto marks = Dump()->extraSelections();
        ASSERT_FALSE(marks.isEmpty());
        const QColor mark = marks.front().format.background().color();
        const QColor text = Dump()->palette().color(QPalette::Text);
        // Lightness runs from 0 to 255. The light text has 238, so the mark must lie below 138;
        // the dark text has 16, so the mark must lie above 116.
        EXPECT_GT(std::abs(mark.lightness() - text.lightness()), 100) << (dark ? "dark" : "light");
        const auto labels = page()->findChildren<QLabel*>();
        const auto legend = std::find_if(labels.begin(), labels.end(),
                                         [](const QLabel* l) { return l->text().contains("Highlighted"); });
        ASSERT_NE(legend, labels.end());
        // name() gives the colour as "#rrggbb", so the legend must use exactly the marks' colour,
        // not just a similar one.
        EXPECT_TRUE((*legend)->text().contains(mark.name())) << (*legend)->text().toStdString();
    }
}

TEST_F(DumpExplainTest, SavingOrLoadingClearsTheMarksAFailedSaveKeepsThem)
{
    // The bits are flipped in the current PID. A second call restores the first value, which still
    // counts as a change because the edited one was saved in between.
    const auto edit = [&] {
        PasteOver(GenericEdit(ids::generic::kPid), QString::fromStdString(Hex(Header().UsbPid ^ 0x0101, 4)));
        ASSERT_FALSE(MarkedBytes().empty());
    };
    // The path is queued before the click, so it is there when the write asks for a file.
    const auto save = [&](const std::string& path) {
        services.fileChoices.push_back(path);
        ChooseItem(PageControl<QComboBox>(kWriteRomPage, ids::write_rom::kWriteTo), ShowWriteRomPage::kToBinFile);
        PageControl<QPushButton>(kWriteRomPage, ids::write_rom::kWrite)->click();
    };
    edit();
    save(Path("no/such/folder/out.bin"));  // the write fails: still unsaved
    EXPECT_EQ(MarkedBytes(), BytesOf("header.UsbPid"));
    save(Path("saved.bin"));
    EXPECT_EQ(dlg->statusText(), "Write data to file success");
    EXPECT_TRUE(MarkedBytes().empty());

    edit();
    // Loads the file saved above, which holds the first edit. Loading drops the second edit and
    // makes the file's bytes the new baseline.
    services.fileChoices.push_back(Path("saved.bin"));
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    EXPECT_EQ(dlg->statusText(), "Loading data from bin file success");
    EXPECT_TRUE(MarkedBytes().empty());
    ExpectText();
}

// The same view in a window with a simulated chip. Marks are read from highlighted() here, since
// only their presence matters.
class DumpEepromTest : public DeviceWindowFixture {
protected:
    void SetUp() override { Start(); }
    DumpView* Dump() const { return PageControl<DumpView>(kWriteRomPage, ids::write_rom::kDump); }
    void EditPid()
    {
        auto* pid = PageControl<QLineEdit>(kGenericPage, ids::generic::kPid);
        // Switches between two values so that each call is a real change; pasting the PID already
        // there would leave nothing to mark.
        PasteOver(pid, pid->text() == "1234" ? "4321" : "1234");
        ASSERT_FALSE(Dump()->highlighted().empty());
    }
};

TEST_F(DumpEepromTest, ReadingOrWritingTheChipClearsTheMarks)
{
    // The chip must be attached and filled before the load, which makes its contents the baseline.
    backend.Attach(chip, kPid, kVid);
    FillEeprom();
    EditPid();
    ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 1);
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM success");
    EXPECT_TRUE(Dump()->highlighted().empty());

    EditPid();
    const auto write = [&] { PageControl<QPushButton>(kWriteRomPage, ids::write_rom::kWrite)->click(); };
    ChooseItem(PageControl<QComboBox>(kWriteRomPage, ids::write_rom::kWriteTo), ShowWriteRomPage::kToEeprom);
    // The target stays on EEPROM for all three writes below, and so does the edit: neither failed
    // attempt may clear its marks.
    chip.FailFromReport(3);  // unplugged on the way: the chip does not hold the edit
    write();
    EXPECT_TRUE(dlg->statusText().startsWith("Write data to EEPROM fail!")) << dlg->statusText().toStdString();
    EXPECT_FALSE(Dump()->highlighted().empty());

    // -1 lifts the failure, so this write gets through to the compare.
    chip.FailFromReport(-1);
    chip.CorruptOnRead(0x1A, 0x01);  // written, but one byte reads back wrong
    write();
    EXPECT_EQ(dlg->statusText(), "Data compare fail!");
    EXPECT_FALSE(Dump()->highlighted().empty());

    // A mask of 0 ends the corruption. The same edit, written a third time, now compares equal,
    // and only then do the marks go.
    chip.CorruptOnRead(0x1A, 0);
    write();
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    EXPECT_TRUE(Dump()->highlighted().empty());
}

}  // namespace
