// SPDX-License-Identifier: MIT
#include <QAbstractButton>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "files/image_files.h"
#include "files/intel_hex.h"
#include "pages/control_ids.h"
#include "pages/show_write_rom_page.h"
#include "support/holding_sleeper.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::write_rom;

// Drives the window's ROM-writing page: its hex dump, saving the image to a file, and writing it
// to a simulated chip. A test queues the answers for file dialogs and questions, chooses a target
// and presses Write, then checks the status text together with the file, the chip or the boxes
// shown. Transfers pause through a Sleeper, which lets some tests step in at a pause to look at
// the window or change data. Such a test sets its sleeper before calling Start and destroys the
// window before that sleeper goes out of scope.
struct DumpCase {
    int eepromType;
    int rows;
    // The offset of the last row is (rows - 1) * 16: 15 * 16 is 0x00f0 for 16 rows, and 127 * 16
    // is 0x07f0 for 128.
    const char* lastOffset;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << "type " << c.eepromType; }

class DumpTest : public WindowFixture, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpTest, HeaderLineThenOneRowPerSixteenBytes)
{
    Start("[SETTING]\nI2CTypeIndex=" + std::to_string(GetParam().eepromType) + "\n");
    const QString dump = PageControl<QPlainTextEdit>(kWriteRomPage, kDump)->toPlainText();
    const QStringList lines = dump.split('\n');
    // The two extra lines are the header and the empty line below it.
    ASSERT_EQ(lines.size(), 2 + GetParam().rows);
    EXPECT_EQ(lines[0], "Index 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "0000  c7 61 fc 17 15 c8 c8 3a 3a 3e 7f 80 1a 40 3d 07 ");
    for (int row = 0; row < GetParam().rows; ++row)
        EXPECT_TRUE(lines[2 + row].startsWith(QString("%1  ").arg(row * 16, 4, 16, QChar('0')))) << row;
    EXPECT_TRUE(lines.back().startsWith(GetParam().lastOffset));
    EXPECT_TRUE(dump.endsWith("ff "));  // no line break after the last row
}

INSTANTIATE_TEST_SUITE_P(Cases, DumpTest,
                         ::testing::Values(DumpCase{0, 16, "00f0  "}, DumpCase{3, 128, "07f0  "}));

TEST(FormatDump, RowsLineUpUnderTheHeader)
{
    RomImageBytes image{};
    // Byte 17 is 0x11, so it belongs in row 0010 at column 01. That row is lines[3], after the
    // header, the empty line and row 0000.
    image[17] = 0xAB;
    const QStringList lines = FormatDump(image, 256).split('\n');
    EXPECT_EQ(lines[3], "0010  00 ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
    // Both texts start at position 9: "Index " and "0010  " are each six characters wide, and one
    // "00 " follows.
    EXPECT_EQ(lines[0].indexOf("01"), lines[3].indexOf("ab"));
}

class WriteRomTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }

    // The click carries the write through to its final status, so a caller queues the dialog's
    // answer beforehand and can check the result right after this returns.
    void Write(int target)
    {
        ChooseItem(Control<QComboBox>(kWriteTo), target);
        PageControl<QPushButton>(kWriteRomPage, kWrite)->click();
    }

    std::string ReadFile(const std::string& path)
    {
        // Binary mode, so that the comparison sees the bytes exactly as they were written.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(WriteRomTest, DumpFollowsAnImageChangeAtOnce)
{
    // 0x1F3 is column 3 of row 01f0, the last row of a 512-byte image. The byte is set behind the
    // page's back, so the test has to ask for the redraw itself.
    Image()[0x1F3] = 0x42;
    dlg->refreshDumpIfOpen();
    EXPECT_TRUE(PageControl<QPlainTextEdit>(kWriteRomPage, kDump)->toPlainText().contains("01f0  ff ff ff 42 ff"));
}

TEST_F(WriteRomTest, BinAndHexFilesGetTheEepromBytes)
{
    services.fileChoices.push_back(Path("out.bin"));
    Write(ShowWriteRomPage::kToBinFile);
    EXPECT_EQ(dlg->statusText(), "Write data to file success");
    // The bin file is the raw image cut to the EEPROM's 512 bytes, with no header or padding.
    EXPECT_EQ(ReadFile(Path("out.bin")), std::string(Image().begin(), Image().begin() + 512));
    EXPECT_EQ(services.dialogFilters.back(), "bin file(*.bin)|*.bin|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||");

    services.fileChoices.push_back(Path("out.hex"));
    Write(ShowWriteRomPage::kToHexFile);
    EXPECT_EQ(dlg->statusText(), "Write data to file success");
    // A .hex name gets the FormatHexImage layout; Intel HEX needs one of the other extensions.
    EXPECT_EQ(ReadFile(Path("out.hex")), FormatHexImage(Image().data(), 512));
    EXPECT_EQ(services.dialogFilters.back(), "hex file(*.hex)|*.hex|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||");
}

// A name ending .ihx or .ihex, chosen in either entry's dialog, gets Intel
// HEX; the entry decides only for other names.
TEST_F(WriteRomTest, IntelHexNamesGetIntelHex)
{
    struct Case {
        int entry;
        const char* name;
    };
    // The second case also has its extension in capitals, so the check on the name must ignore
    // case as well as overrule the bin entry.
    for (const Case c : {Case{ShowWriteRomPage::kToHexFile, "out.ihx"}, Case{ShowWriteRomPage::kToBinFile, "out.IHEX"}}) {
        SCOPED_TRACE(c.name);
        services.fileChoices.push_back(Path(c.name));
        Write(c.entry);
        EXPECT_EQ(dlg->statusText(), "Write data to file success");
        EXPECT_EQ(ReadFile(Path(c.name)), FormatIntelHex(Image().data(), 512));
    }
}

TEST_F(WriteRomTest, CancelledDialogWritesNothing)
{
    // An empty optional stands for a dialog closed without choosing a file.
    services.fileChoices.push_back(std::nullopt);
    Write(ShowWriteRomPage::kToHexFile);
    EXPECT_EQ(dlg->statusText(), "Write data to file canceled!");
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.hex", "*.bin"}).isEmpty());
}

TEST_F(WriteRomTest, AFailedFileWriteIsReportedWithItsCode)
{
    // The folder does not exist, so creating the file fails before a byte is written, and the
    // status carries the numeric value of that result.
    services.fileChoices.push_back(Path("no/such/folder/out.bin"));
    Write(ShowWriteRomPage::kToBinFile);
    EXPECT_EQ(dlg->statusText(), QString("Write data to file fail!(%1)").arg(static_cast<int>(WriteResult::CannotCreate)));
}

TEST_F(WriteRomTest, IdEditsFollowTheTargetAndRejectWrongCharacters)
{
    auto* pid = Control<QLineEdit>(ids::write_rom::kPid);
    // No target is chosen at start-up, and the ID edits are open only while the EEPROM is the
    // target.
    EXPECT_FALSE(pid->isEnabled());
    ChooseItem(Control<QComboBox>(kWriteTo), ShowWriteRomPage::kToEeprom);
    EXPECT_TRUE(pid->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(ids::write_rom::kVid)->isEnabled());
    pid->setFocus();
    // Moves the caret to the end without selecting, so an accepted "G" would be appended and show
    // up in the text. As it is not a hex digit, the text stays "161b" and a box reports it.
    pid->end(false);
    QTest::keyClicks(pid, "G");
    EXPECT_EQ(pid->text(), "161b");
    EXPECT_EQ(dlg->pageHost().writeRomPage()->pid(), 0x161B);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(dlg->pageHost().writeRomPage()));
    ChooseItem(Control<QComboBox>(kWriteTo), ShowWriteRomPage::kToBinFile);
    EXPECT_FALSE(pid->isEnabled());
    EXPECT_EQ(dlg->readPid(), 0x161B);  // the read ID is a different one
}

}  // namespace

namespace {

class WriteEepromTest : public DeviceWindowFixture {
protected:
    void SetUp() override { Start(); }

    void WriteToChip()
    {
        ChooseItem(Control<QComboBox>(kWriteTo), ShowWriteRomPage::kToEeprom);
        PageControl<QPushButton>(kWriteRomPage, kWrite)->click();
    }

    // Compares with the image as it is now, so this fits only tests that leave the image alone
    // during the transfer. The others compare with a copy taken before the write.
    bool ChipHoldsImage(unsigned size)
    {
        return std::equal(Image().begin(), Image().begin() + size, chip.Eeprom().begin());
    }
};

TEST_F(WriteEepromTest, WritesAndReadsBackTheImage)
{
    backend.Attach(chip, kPid, kVid);
    // Byte 300 lies beyond the first 256, so the check also covers the upper half of the 512-byte
    // chip.
    Image()[300] = 0x3C;
    WriteToChip();
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    EXPECT_TRUE(ChipHoldsImage(512));
    EXPECT_EQ(chip.Eeprom()[512], 0xFF);  // a 24C04 image: nothing beyond 512 bytes
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(backend.OpenHandles(), 0);
}

// Changes one EEPROM byte once the write has ended (its closing 10 ms pause),
// so the read-back differs.
class ChangeByteAfterWrite : public Sleeper {
public:
    explicit ChangeByteAfterWrite(SimulatedChip& chip) : chip_(chip) {}
    void Sleep(std::chrono::milliseconds duration) override
    {
        // The flag limits this to the first 10 ms pause. The change is an XOR, so doing it again
        // at a later one would turn the byte back to its old value.
        if (duration == std::chrono::milliseconds(10) && !changed_) {
            chip_.Eeprom()[77] ^= 0x01;
            changed_ = true;
        }
    }

private:
    SimulatedChip& chip_;
    bool changed_ = false;
};

TEST_F(WriteEepromTest, AReadBackThatDiffersIsACompareFailure)
{
    ChangeByteAfterWrite changer(chip);
    // SetUp has already called Start once, so Start is called again after the sleeper is set.
    sleeper = &changer;
    Start();
    backend.Attach(chip, kPid, kVid);
    WriteToChip();
    EXPECT_EQ(dlg->statusText(), "Data compare fail!");
    dlg.reset();  // before the sleeper goes
}

// Looks at the status bar at every pause of a transfer, on the UI thread,
// while the worker waits.
class StatusWatcher : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds) override
    {
        if (QThread::currentThread() == window->thread()) {
            pausedOnUiThread = true;  // a blocking call to one's own thread never returns
            return;
        }
        // The blocking call holds the worker until the lambda has run on the UI thread. Text and
        // bar are thus read in one go, with no progress step between them, and the list is filled
        // on one thread only. It relies on the UI thread still handling events during the
        // transfer; otherwise both threads would wait for each other.
        QMetaObject::invokeMethod(
            window,
            [this] {
                auto* bar = window->findChild<QProgressBar*>();
                // -1 marks a hidden bar. No progress text ends in "-1%", so a percentage shown
                // without its bar fails the comparison later.
                seen.push_back({window->statusText(), bar->isVisible() ? bar->value() : -1});
            },
            Qt::BlockingQueuedConnection);
    }

    // Must be set before the first transfer, because Sleep uses it without a null check. It can be
    // filled only after Start has made the window.
    MainWindow* window = nullptr;
    std::vector<std::pair<QString, int>> seen;
    bool pausedOnUiThread = false;
};

// The worker's texts and progress arrive in order, each text together with
// its bar value, and the final text is the page's own.
TEST_F(WriteEepromTest, StatusTextAndProgressBarFollowTheTransfer)
{
    StatusWatcher watcher;
    sleeper = &watcher;
    Start();
    watcher.window = dlg.get();
    // A child widget counts as visible only when its window is shown; without this the bar would
    // read -1 throughout.
    dlg->show();
    backend.Attach(chip, kPid, kVid);
    WriteToChip();
    EXPECT_FALSE(watcher.pausedOnUiThread);
    ASSERT_FALSE(watcher.seen.empty());
    const QString phases[] = {"Writing data to EEPROM......", "Load data from EEPROM......"};
    int phase = 0;
    int last = -1;
    bool reached99[2] = {false, false};
    // Walks the samples in order with a phase that only moves forward, from writing to reading
    // back. The percentage must not fall within a phase, but it starts again at the read-back,
    // which is why last returns to -1 there.
    for (const auto& [text, percent] : watcher.seen) {
        if (phase == 0 && text.startsWith(phases[1])) {
            phase = 1;
            last = -1;
        }
        EXPECT_FALSE(phase == 1 && text.startsWith(phases[0])) << "a write text after the read-back began";
        if (!text.startsWith(phases[phase]))
            continue;  // before the first word
        EXPECT_EQ(text, phases[phase] + QString("%1%").arg(percent)) << "text and bar differ";
        EXPECT_GE(percent, last) << text.toStdString() << " came out of order";
        last = percent;
        // Both phases have to be seen at 99, so a bar that stops early or skips the read-back
        // fails.
        reached99[phase] |= percent == 99;
    }
    EXPECT_TRUE(reached99[0]);
    EXPECT_TRUE(reached99[1]);
    EXPECT_FALSE(dlg->findChild<QProgressBar*>()->isVisible());  // gone afterwards
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    // The window belongs to the fixture and would otherwise outlive the local watcher.
    dlg.reset();
}

// The UI thread runs on while the worker writes (a track bar that commits as
// it is drawn, say) and may edit the image. The chip must get, and the
// read-back be compared with, the bytes as they were when "Write" was pressed.
struct MidTransferEditCase {
    const char* phase;     // the progress text during which the image is edited
    int longPausesBefore;  // the 10 ms pauses that end a transfer, before that phase
};

void PrintTo(const MidTransferEditCase& c, std::ostream* os) { *os << c.phase; }

class MidTransferEditTest : public WriteEepromTest, public ::testing::WithParamInterface<MidTransferEditCase> {};

TEST_P(MidTransferEditTest, TheChipAndTheCompareGetTheBytesOfTheMomentOfWrite)
{
    HoldingSleeper holder;
    sleeper = &holder;
    Start();
    backend.Attach(chip, kPid, kVid);
    // One byte near the start and one near the end of the 512, so the later edit touches both an
    // early and a late part of the transfer.
    Image()[20] = 0x5A;
    Image()[500] = 0x3C;
    // A full copy, since Image() itself is edited while the worker runs.
    const RomImageBytes atWrite = Image();
    // Twenty pauses into the phase, some words are through.
    const int longPauses = GetParam().longPausesBefore;
    holder.HoldWhen(
        [longPauses](const HoldingSleeper::Pauses& pauses) {
            // Searching backwards gives the number of pauses since the last 10 ms one: for 5, 5,
            // 10, 5 that is 1. With no 10 ms pause at all the search runs to the end, and the
            // result is the count of all pauses, which suits the writing phase.
            const auto lastLong = std::find(pauses.rbegin(), pauses.rend(), 10);
            const auto sinceLong = static_cast<int>(lastLong - pauses.rbegin());
            return std::count(pauses.begin(), pauses.end(), 10) == longPauses && sinceLong == 20;
        },
        [&] {
            // Confirms that the hold landed in the intended phase before the image is changed.
            EXPECT_TRUE(dlg->statusText().startsWith(GetParam().phase)) << dlg->statusText().toStdString();
            // XOR with 0xFF flips all eight bits, so the new value is sure to differ from the old
            // one.
            Image()[20] = static_cast<std::uint8_t>(atWrite[20] ^ 0xFF);
            Image()[500] = static_cast<std::uint8_t>(atWrite[500] ^ 0xFF);
            // Lets the held transfer go on; the edit has to be complete by then.
            holder.Release();
        });
    WriteToChip();
    // Without this check the test would also pass if the hold condition were never met and no edit
    // took place.
    ASSERT_TRUE(holder.ReleasedByTest()) << "the image was never edited during the transfer";
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    EXPECT_TRUE(std::equal(atWrite.begin(), atWrite.begin() + 512, chip.Eeprom().begin()));
    EXPECT_EQ(Image()[500], atWrite[500] ^ 0xFF);  // the edit itself stays in the image
    dlg.reset();  // before the sleeper goes
}

// The write closes with one 10 ms pause, so none has passed while writing and one has passed
// during the read-back.
INSTANTIATE_TEST_SUITE_P(Phases, MidTransferEditTest,
                         ::testing::Values(MidTransferEditCase{"Writing data to EEPROM", 0},
                                           MidTransferEditCase{"Load data from EEPROM", 1}));

TEST_F(WriteEepromTest, NoDeviceEndsWithCodeOne)
{
    // The vendor ID matches and the product ID does not, which must be enough to leave this device
    // alone.
    backend.Attach(chip, 0x1111, kVid);  // another product
    WriteToChip();
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Can not open the device!"});
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM fail!(1)");
}

TEST_F(WriteEepromTest, UsesThePagesOwnIds)
{
    backend.Attach(chip, 0x1234, 0xABCD);
    auto* pid = Control<QLineEdit>(ids::write_rom::kPid);
    auto* vid = Control<QLineEdit>(ids::write_rom::kVid);
    // The target comes first because the ID edits are disabled until the EEPROM is chosen.
    ChooseItem(Control<QComboBox>(kWriteTo), ShowWriteRomPage::kToEeprom);
    PasteOver(pid, "1234");
    PasteOver(vid, "abcd");
    PageControl<QPushButton>(kWriteRomPage, kWrite)->click();
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    EXPECT_TRUE(ChipHoldsImage(512));
    EXPECT_EQ(dlg->readPid(), 0x161B);
}

// Burning the EEPROM is never what "Write" does by default: with no target
// chosen (as at start-up, or after the choice was taken away) it touches
// neither the chip nor a file and asks for a target.
TEST_F(WriteEepromTest, NoTargetChosenWritesNothingAndAsksForOne)
{
    // A matching chip is attached, so a mistaken write would find a device and show up in the open
    // count and the log.
    backend.Attach(chip, kPid, kVid);
    for (bool chosenBefore : {false, true}) {
        SCOPED_TRACE(chosenBefore);
        if (chosenBefore)
            ChooseItem(Control<QComboBox>(kWriteTo), ShowWriteRomPage::kToEeprom);
        // Index -1 clears the combo box, which brings back the start-up state even after a choice.
        Control<QComboBox>(kWriteTo)->setCurrentIndex(-1);
        PageControl<QPushButton>(kWriteRomPage, kWrite)->click();
        EXPECT_EQ(dlg->statusText(), "Choose where to write first");
        EXPECT_EQ(backend.Opens(), 0);
        EXPECT_TRUE(chip.Log().empty());
        EXPECT_TRUE(services.boxes.empty());
        EXPECT_TRUE(services.dialogFilters.empty());  // no file dialog either
    }
}

TEST_F(WriteEepromTest, ConvertingTheFormatMarkSticksAndTheDumpFollows)
{
    backend.Attach(chip, kPid, kVid);
    Image()[0] = 0xC6;
    Image()[1] = 0x51;
    // The bytes were set directly, so the pages are refreshed to take them up before the write.
    dlg->refreshPages();
    services.answers.push_back(Answer::Yes);
    WriteToChip();
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"Data format does not match the device type!\nConvert format when write data?"});
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM success!");
    EXPECT_EQ(Image()[0], 0xC7);
    EXPECT_EQ(Image()[1], 0x61);
    EXPECT_TRUE(PageControl<QPlainTextEdit>(kWriteRomPage, kDump)->toPlainText().contains("0000  c7 61 "));
    // The Generic page's next commit keeps the converted mark.
    qobject_cast<QAbstractButton*>(Control(1006))->click();
    EXPECT_EQ(Image()[0], 0xC7);
    // Only the high four bits are checked, as 0x61 & 0xF0 is 0x60; the click on the other page may
    // change the low four.
    EXPECT_EQ(Image()[1] & 0xF0, 0x60);
}

TEST_F(WriteEepromTest, CancelAtTheFormatQuestionLooksForNoDevice)
{
    // Byte 1 keeps its initial value, so a mismatch in byte 0 alone is enough to raise the
    // question.
    Image()[0] = 0xC6;
    services.answers.push_back(Answer::Cancel);
    WriteToChip();
    // No device is attached here, so a search for one would add a second box. The question
    // therefore has to come before the device is looked for.
    EXPECT_EQ(services.boxes.size(), 1u) << "only the question, no \"Can not open the device!\"";
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM fail!(12)");
    EXPECT_EQ(backend.Opens(), 0);
}

TEST_F(WriteEepromTest, CancelAtTheFormatQuestionTouchesNothing)
{
    backend.Attach(chip, kPid, kVid);
    Image()[0] = 0xC6;
    // Taken after the mismatched byte is set, so the comparison also fails if the conversion goes
    // ahead despite the cancel.
    const RomImageBytes before = Image();
    const std::vector<std::uint8_t> chipBefore = chip.Eeprom();
    services.answers.push_back(Answer::Cancel);
    WriteToChip();
    EXPECT_EQ(dlg->statusText(), "Write data to EEPROM fail!(12)");
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(chip.Eeprom(), chipBefore);
    EXPECT_EQ(backend.Opens(), 0);
}

}  // namespace
