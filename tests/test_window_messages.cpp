// SPDX-License-Identifier: MIT
// What the window tells the user, through the scripted user services and
// the simulated chip: one table of loads, transfers and saves, each row
// checking the status text, the cause beside it, every box shown and "File
// Path" afterwards. Then where the file dialogs open: beside the file last
// loaded or saved, this run and, through the state file, the next.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRegularExpression>

#include <filesystem>
#include <functional>

#include "app/last_file_state.h"
#include "image/codecs.h"
#include "pages/control_ids.h"
#include "pages/show_write_rom_page.h"
#include "support/window_fixture.h"
#include "widgets/image_causes.h"

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kSize = 512;  // the fixture's 24C04
// Used as a pattern without Exactly, since either of the two calls may be the one that meets the
// unplugged chip. That depends on which report the pull lands on.
const std::string kHidGone = "HidD_(SetOutputReport|GetInputReport) Failed! \nError code: 0x00000013";
// 44 bytes with the line end, and no chip image mark at its start. Loading it as a 512-byte image
// therefore pads 468 bytes and earns the cause about the missing mark.
const std::string kNote = "A note that was saved under the wrong name.\n";

// Escapes literal text for use as a pattern. Unescaped, the brackets in "fail!(1)" would form a
// group and match "fail!1" instead.
std::string Exactly(const std::string& text) { return QRegularExpression::escape(QString::fromStdString(text)).toStdString(); }

bool Matches(const std::string& pattern, const QString& text)
{
    // Anchoring makes the pattern cover the whole text, so extra words before or after fail the
    // row. It also gives the empty pattern a use: it matches only an empty text, which is how a
    // row says that no cause is shown.
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromStdString(pattern))).match(text).hasMatch();
}

class MessageTest : public DeviceWindowFixture {
protected:
    void SetUp() override
    {
        Start();
        backend.Attach(chip, kPid, kVid);
        FillEeprom();
    }

    // The scripted answer is queued before the item is chosen, because choosing it opens the
    // dialog that takes the answer. Item 0 loads from a file, item 1 from the chip.
    void Load(const std::string& name)
    {
        services.fileChoices.push_back(Path(name));
        ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
    }
    void LoadFromChip() { ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 1); }
    void Write(int target, std::optional<std::string> name = std::nullopt)
    {
        // Only a save to a file asks for a name. An answer queued for a chip write would stay in
        // the queue and be taken by a later dialog.
        if (name)
            services.fileChoices.push_back(Path(*name));
        ChooseItem(PageControl<QComboBox>(kWriteRomPage, ids::write_rom::kWriteTo), target);
        PageControl<QPushButton>(kWriteRomPage, ids::write_rom::kWrite)->click();
    }
    QString FilePath() { return Control<QLineEdit>(ids::main::kFilePath)->text(); }

    // The default image as a 24C04 file: it carries the mark and a short chain.
    void WriteDefaultImage(const std::string& name)
    {
        std::string bytes(kSize, '\xFF');
        std::copy(DefaultHeader.begin(), DefaultHeader.end(), bytes.begin());
        WriteFile(name, bytes);
    }

    // A 24C16's image whose I2C chain fills the first 512 bytes: its AGC/IR
    // bank lies at 512.
    static RomImageBytes LongChainImage()
    {
        // A model of its own with its own recording services keeps the fixture's window and its
        // list of boxes out of the making of this image.
        RecordingServices scratch;
        ImageModel image(scratch);
        image.ResetToDefaultImage();
        GenericSetting header;
        // The header is decoded, changed in one field and encoded again, so that the rest of the
        // default settings stay as they were.
        image.DecodeGenericSetting(header);
        header.ExternalInitialEnable = 1;
        image.EncodeGenericSetting(header);
        RomImageBytes bytes = image.RomImage();
        // Zeros hold no end flag, so a reader that knows only 512 bytes follows the chain to the
        // end of them without finding where it stops.
        std::fill(bytes.begin() + 256, bytes.begin() + 512, 0x00);
        codec::EncodeAgcIrSetting(bytes.data() + 512, DefaultAgcIrSetting);
        return bytes;
    }

    // The reports a whole write and a whole read of the window's size take.
    void CountReports()
    {
        // Counts are taken as differences from this start, because the chip may have seen reports
        // before. Both transfers go straight through the link and leave the window's status alone.
        const long start = chip.ReportCount();
        ASSERT_EQ(dlg->Link().WriteEeprom(kPid, kVid, std::span(Image()).first(kSize)), 0);
        writeReports = chip.ReportCount() - start;
        RomImageBytes buffer;
        ASSERT_EQ(dlg->Link().ReadEeprom(kPid, kVid, buffer, kSize), 0);
        readReports = chip.ReportCount() - start - writeReports;
        // More than 100 reports keep the integer percentages apart from zero: 1% of 101 is still
        // report 1. A smaller count could put the 1% pull before the transfer starts.
        ASSERT_GT(writeReports, 100);
        ASSERT_GT(readReports, 100);
    }

    long writeReports = 0, readReports = 0;
};

// One outcome. The act runs after the loop has put chip and window back to a known state, so rows
// don't depend on their order. The cause is a pattern like the status, while filePath is compared
// literally.
struct MessageRow {
    std::string name;
    std::function<void()> act;
    std::string status;              // patterns the whole text must match
    std::string cause;
    std::vector<std::string> boxes;  // one pattern per box, in order
    std::string filePath;            // a name in the test's folder
};

TEST_F(MessageTest, EachOutcomeIsToldInTheStatusTheCauseTheBoxesAndFilePath)
{
    WriteDefaultImage("loaded.bin");
    WriteFile("note.bin", kNote);
    WriteFile("broken.hex", "C7\r\n6Z\r\n");
    const RomImageBytes longChain = LongChainImage();
    WriteFile("24c16.bin", std::string(longChain.begin(), longChain.end()));
    const std::string cutOff =
        Format("File length is greater than %d bytes, read only the first %d bytes!", int(kSize), int(kSize));
    const std::string pastTheEnd =
        "The image's bank chain runs past 512 bytes: the chip may be a larger EEPROM than 24C04";
    // Has to run before the table is built: the percentage rows work out their report number while
    // the table is being filled, not when their act runs.
    CountReports();
    const int noteBytes = static_cast<int>(kNote.size());
    // With the 44-byte note this reads 44 bytes in the file and 468 added.
    const std::string shortNote =
        Format("File length is only %d bytes, the remaining %d bytes used to add 0xff", noteBytes,
               static_cast<int>(kSize) - noteBytes);
    const std::string writeGone = "The chip was unplugged during the write; its EEPROM is incomplete: write again";
    const std::string readBackGone =
        "The chip was unplugged during the read-back; its EEPROM was written but not checked: write again";
    const std::string readGone = "The chip was unplugged during the read: plug it in and read again";
    // The report number is captured by value, since the returned function runs long after this
    // call has ended.
    const auto pullAt = [this](long report) { return [this, report] { chip.FailFromReport(report); }; };
    const auto writeAt = [&](int percent) { return writeReports * percent / 100; };
    const auto writing = [&](int percent) {
        // Holds its own copy of the pull, arms it and only then starts the write. With 300 reports
        // in a write, 78% arms report 234.
        return [this, pull = pullAt(writeAt(percent))] {
            pull();
            Write(ShowWriteRomPage::kToEeprom);
        };
    };

    std::vector<MessageRow> rows{
        {"a clean write", [&] { Write(ShowWriteRomPage::kToEeprom); },
         Exactly("Write data to EEPROM success!"), "", {}, "loaded.bin"},
        {"pulled at 1% of the write", writing(1), R"(Write data to EEPROM fail!\([1-9]\d*\))", Exactly(writeGone),
         {kHidGone}, "loaded.bin"},
        {"pulled at 50% of the write", writing(50), R"(Write data to EEPROM fail!\([1-9]\d*\))", Exactly(writeGone),
         {kHidGone}, "loaded.bin"},
        {"pulled at 78% of the write", writing(78), R"(Write data to EEPROM fail!\([1-9]\d*\))", Exactly(writeGone),
         {kHidGone}, "loaded.bin"},
        {"pulled at 99% of the write", writing(99), R"(Write data to EEPROM fail!\([1-9]\d*\))", Exactly(writeGone),
         {kHidGone}, "loaded.bin"},
        {"pulled during the read-back",
         [&] {
             // The window's write is followed by a read-back, so a number past all the write's
             // reports falls into the check. With 300 to write and 200 to read, the pull comes at
             // report 400, halfway through the read-back.
             chip.FailFromReport(writeReports + readReports / 2);
             Write(ShowWriteRomPage::kToEeprom);
         },
         R"(Load data to EEPROM fail!\([1-9]\d*\))", Exactly(readBackGone), {kHidGone}, "loaded.bin"},
        {"pulled during a load from the chip",
         [&] {
             // A third of the way in, the read has begun but cannot finish. File Path has to keep
             // naming the file loaded before.
             chip.FailFromReport(readReports / 3);
             LoadFromChip();
         },
         R"(Loading data from EEPROM fail!\([1-9]\d*\))", Exactly(readGone), {kHidGone}, "loaded.bin"},
        {"no chip at all: no cause of a pull",
         [&] {
             // The chip is attached again at once, because the later rows that read it need it
             // there.
             backend.Detach(chip);
             LoadFromChip();
             backend.Attach(chip, kPid, kVid);
         },
         Exactly("Loading data from EEPROM fail!(1)"), "", {Exactly("Can not open the device!")}, "loaded.bin"},
        {"a text file named .bin", [&] { Load("note.bin"); }, Exactly("Loading data from bin file success"),
         Exactly("This file has no chip image mark (C7 6x): it may not be an image"), {Exactly(shortNote)},
         "note.bin"},
        {"a .hex that does not read", [&] { Load("broken.hex"); },
         Exactly("Loading data from hex file fail!(1)"), "Cannot read " + Exactly(Path("broken.hex")) + ": .+", {},
         "loaded.bin"},
        {"a name that is no image format", [&] { Load("loaded.bin.txt"); }, Exactly("File format is invalid!"),
         "Cannot read .+", {}, "loaded.bin"},
        {"a 24C16 read as a 24C04",
         [&] {
             // Puts the larger chip's content behind a window that still reads 512 bytes. Unlike
             // the file row below, no box about a cut-off length is expected. FillEeprom at the
             // top of the loop replaces this content for the next row.
             const RomImageBytes image = LongChainImage();
             std::copy(image.begin(), image.end(), chip.Eeprom().begin());
             LoadFromChip();
         },
         Exactly("Loading data from EEPROM success"), Exactly(pastTheEnd), {}, "loaded.bin"},
        {"a 24C16's file loaded as a 24C04", [&] { Load("24c16.bin"); }, Exactly("Loading data from bin file success"),
         Exactly(pastTheEnd), {Exactly(cutOff)}, "24c16.bin"},
        {"a failed save", [&] { Write(ShowWriteRomPage::kToBinFile, "no/such/folder/out.bin"); },
         R"(Write data to file fail!\(\d+\))", "Cannot write " + Exactly(Path("no/such/folder/out.bin")) + ": .+",
         {}, "loaded.bin"},
        {"a save", [&] { Write(ShowWriteRomPage::kToHexFile, "saved.hex"); }, Exactly("Write data to file success"),
         "", {}, "saved.hex"},
    };
    for (const MessageRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Disarms a pull left by the row before, ahead of anything that may talk to the chip.
        chip.FailFromReport(-1);
        FillEeprom();
        Load("loaded.bin");
        // A known starting point: the status and the empty cause must come from this load, so
        // nothing left by an earlier row can satisfy the checks below.
        ASSERT_EQ(dlg->statusText(), "Loading data from bin file success");
        ASSERT_EQ(dlg->statusCause(), "");
        // Drops what was shown up to here, leaving only the boxes of the act to be compared.
        services.boxes.clear();
        row.act();
        EXPECT_TRUE(Matches(row.status, dlg->statusText())) << dlg->statusText().toStdString();
        EXPECT_TRUE(Matches(row.cause, dlg->statusCause())) << dlg->statusCause().toStdString();
        const std::vector<std::string> boxes = services.Texts();
        EXPECT_EQ(boxes.size(), row.boxes.size());
        // Bounded by the shorter list: a wrong number of boxes is reported above, and the ones
        // present are still compared without reading past either end.
        for (std::size_t i = 0; i < std::min(boxes.size(), row.boxes.size()); ++i)
            EXPECT_TRUE(Matches(row.boxes[i], QString::fromStdString(boxes[i]))) << boxes[i];
        EXPECT_EQ(FilePath().toStdString(), Path(row.filePath));
        // Holds after failures too: a broken transfer must end and give back its device handle.
        EXPECT_FALSE(dlg->inTransfer());
        EXPECT_EQ(backend.OpenHandles(), 0);
    }
}

// Every size says its own numbers: a chain that fills the chosen EEPROM,
// with its mark, names that EEPROM; the largest has none larger to suspect.
TEST(LoadedImageCause, NamesTheSizeTheChainRunsPast)
{
    // The first value is the EEPROM type, and the size is 256 shifted left by it: type 0 gives 256
    // bytes, type 3 gives 2048.
    const std::pair<int, std::string> cases[] = {
        {0, "The image's bank chain runs past 256 bytes: the chip may be a larger EEPROM than 24C02"},
        {1, "The image's bank chain runs past 512 bytes: the chip may be a larger EEPROM than 24C04"},
        {2, "The image's bank chain runs past 1024 bytes: the chip may be a larger EEPROM than 24C08"},
        {3, "The image's bank chain runs past 2048 bytes, the largest EEPROM: the image may be damaged"},
    };
    for (const auto& [type, text] : cases) {
        RecordingServices boxes;
        ImageModel model(boxes);
        model.ResetToDefaultImage();
        GenericSetting header;
        model.DecodeGenericSetting(header);
        header.ExternalInitialEnable = 1;
        model.EncodeGenericSetting(header);
        RomImageBytes bytes = model.RomImage();
        std::fill(bytes.begin() + 256, bytes.end(), 0x00);  // no end flag anywhere
        model.ReplaceImage(bytes, type);
        // The flag tells whether the image came from a file. While the mark is present it makes no
        // difference.
        EXPECT_EQ(LoadedImageCause(model, true), text) << type;
        EXPECT_EQ(LoadedImageCause(model, false), text) << type;
        bytes[0] = 0x00;  // no mark: a file says that first, the chip's read does not
        model.ReplaceImage(bytes, type);
        EXPECT_EQ(LoadedImageCause(model, true), "This file has no chip image mark (C7 6x): it may not be an image");
        EXPECT_EQ(LoadedImageCause(model, false), text) << type;
    }
}

// --- where the file dialogs open --------------------------------------------------

class DialogStartTest : public MessageTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Set before the base SetUp, which starts the window: the window has to know its state
        // file from the start.
        lastFileState = Path("state/pelmora/last-file");
        fs::create_directories(Path("one"));
        fs::create_directories(Path("two"));
        MessageTest::SetUp();
        WriteDefaultImage("one/first.bin");
    }

    // The start of the next load's dialog, which the user cancels.
    FileDialogStart NextLoadStart()
    {
        // Earlier starts are dropped so that the one recorded next is this dialog's. No answer is
        // queued, which is what makes it a cancelled dialog.
        services.dialogStarts.clear();
        ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 0);
        EXPECT_EQ(services.dialogStarts.size(), 1u);
        // The question marks match no expected start, so a dialog that never opened fails the
        // caller's check instead of reading from an empty list.
        return services.dialogStarts.empty() ? FileDialogStart{"?", "?"} : services.dialogStarts.back();
    }

    void ExpectStart(const FileDialogStart& start, const std::string& folderName, const std::string& name)
    {
        // An empty folder name stands for no folder offered at all, not for the test's own folder.
        EXPECT_EQ(start.folder, folderName.empty() ? "" : Path(folderName));
        EXPECT_EQ(start.name, name);
    }
};

TEST_F(DialogStartTest, DialogsOpenBesideTheLastFileThisRunAndTheNext)
{
    ExpectStart(NextLoadStart(), "", "");
    Load("one/first.bin");
    // Asked through a cancelled dialog, which itself must not move the start.
    ExpectStart(NextLoadStart(), "one", "first.bin");

    // A save offers the current name with the format's extension.
    services.dialogStarts.clear();
    Write(ShowWriteRomPage::kToHexFile, "two/second.hex");
    ASSERT_EQ(dlg->statusText(), "Write data to file success");
    ASSERT_EQ(services.dialogStarts.size(), 1u);
    // The start is recorded as the dialog opens, so it still shows the file loaded before:
    // first.bin offered as first.hex in its folder, not the name chosen for this save.
    ExpectStart(services.dialogStarts[0], "one", "first.hex");
    ExpectStart(NextLoadStart(), "two", "second.hex");

    // What failed moves nothing.
    WriteFile("one/broken.hex", "zz\r\n");
    Load("one/broken.hex");
    ASSERT_EQ(dlg->statusText(), "Loading data from hex file fail!(1)");
    Write(ShowWriteRomPage::kToBinFile, "missing/third.bin");
    ASSERT_EQ(dlg->statusText(), "Write data to file fail!(1)");
    ExpectStart(NextLoadStart(), "two", "second.hex");

    // The next run starts where this one ended.
    dlg.reset();
    // The state path is unchanged and the old window is gone, so the start can only have come
    // through the file.
    Start();
    ExpectStart(NextLoadStart(), "two", "second.hex");
    EXPECT_EQ(LastFileState(lastFileState).lastFile(), Path("two/second.hex"));
}

// A state file that is not ours, or that cannot be written, only costs the
// next run its start; this run's dialogs still open beside the last file.
TEST_F(DialogStartTest, AStateFileThatIsNoneOfOursOrCannotBeWrittenCostsOnlyTheNextRun)
{
    // Each row breaks one condition for being believed. The last has the right header and an
    // absolute path and is turned down only for its missing line end, as a file cut short would
    // be.
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"a stranger's text", "last=/tmp/x.bin\n"},
        {"our header and a relative path", "# Pelmora: the file last loaded or saved; safe to delete\nx.bin\n"},
        {"no line end", "# Pelmora: the file last loaded or saved; safe to delete\n/tmp/x.bin"},
    };
    for (const auto& [name, content] : damaged) {
        SCOPED_TRACE(name);
        fs::create_directories(fs::path(*lastFileState).parent_path());
        // Written before the window starts, since that is when the state is read.
        WriteFile("state/pelmora/last-file", content);
        dlg.reset();
        Start();
        ExpectStart(NextLoadStart(), "", "");
    }

    // A plain file in the place of a folder makes creating anything beneath it fail, whatever
    // rights the test runs with.
    WriteFile("blocker", "a file where the state folder would be\n");
    lastFileState = Path("blocker/pelmora/last-file");
    dlg.reset();
    Start();
    Load("one/first.bin");
    ASSERT_EQ(dlg->statusText(), "Loading data from bin file success");
    // Comes from the window's memory, as nothing could be stored. The restart below then has
    // nothing to begin from.
    ExpectStart(NextLoadStart(), "one", "first.bin");
    dlg.reset();
    Start();
    ExpectStart(NextLoadStart(), "", "");
}

}  // namespace
