/*
 * Drives the write page through its child controls and checks the dump text, the files written and
 * the state of the ID edits. The dump tests start the dialog from a settings text that picks the
 * EEPROM type, while the others start it with defaults in SetUp. A file test queues the answer of
 * the file dialog first, then chooses the target and clicks, and reads the status text and the
 * file straight afterwards.
 */
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>

#include "files/image_files.h"
#include "pages/dlg_write_rom.h"
#include "support/dlg_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

enum Ids { kDump = 1105, kWriteTo = 1107, kPid = 1144, kVid = 1145, kWrite = 1106 };

// The last offset follows from the rows: (16 - 1) * 16 = 0x00f0 and (128 - 1) * 16 = 0x07f0.
struct DumpCase {
    int eepromType;
    int rows;
    const char* lastOffset;
};

// GoogleTest finds this by its name and uses it to print the parameter when a case fails.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << "type " << c.eepromType; }

class DumpTest : public DlgFixture, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(DumpTest, HeaderLineThenOneRowPerSixteenBytes)
{
    Start("[SETTING]\nI2CTypeIndex=" + std::to_string(GetParam().eepromType) + "\n");
    const QString dump = Control<QPlainTextEdit>(kDump)->toPlainText();
    const QStringList lines = dump.split('\n');
    // The two extra lines are the column header and the empty line below it. A line break at the
    // end of the text would add another entry and fail here.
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
    image[17] = 0xAB;
    const QStringList lines = FormatDump(image, 256).split('\n');
    EXPECT_EQ(lines[3], "0010  00 ab 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ");
    EXPECT_EQ(lines[0].indexOf("01"), lines[3].indexOf("ab"));
}

class WriteRomTest : public DlgFixture {
protected:
    void SetUp() override { Start(); }

    // For a file target, the answer of the file dialog must already be queued, because the click
    // runs the write.
    void Write(int target)
    {
        ChooseItem(Control<QComboBox>(kWriteTo), target);
        Control<QPushButton>(kWrite)->click();
    }

    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(WriteRomTest, DumpFollowsAnImageChangeAtOnce)
{
    // The image is changed directly, without any control, so the dump has to be refreshed by hand.
    // 0x1F3 is column 3 of row 01f0.
    Image()[0x1F3] = 0x42;
    dlg->RefreshDumpIfOpen();
    EXPECT_TRUE(Control<QPlainTextEdit>(kDump)->toPlainText().contains("01f0  ff ff ff 42 ff"));
}

TEST_F(WriteRomTest, BinAndHexFilesGetTheEepromBytes)
{
    services.fileChoices.push_back(Path("out.bin"));
    Write(CDlgWriteRom::kToBinFile);
    EXPECT_EQ(dlg->StatusText(), "Write data to file success");
    EXPECT_EQ(ReadFile(Path("out.bin")), std::string(Image().begin(), Image().begin() + 512));
    EXPECT_EQ(services.dialogFilters.back(), "bin file(*.bin)|*.bin||");

    services.fileChoices.push_back(Path("out.hex"));
    Write(CDlgWriteRom::kToHexFile);
    EXPECT_EQ(dlg->StatusText(), "Write data to file success");
    // The expected text comes from FormatHexImage itself, so this checks what the page passes to
    // it and stores, not the hex format.
    EXPECT_EQ(ReadFile(Path("out.hex")), FormatHexImage(Image().data(), 512));
    EXPECT_EQ(services.dialogFilters.back(), "hex file(*.hex)|*.hex||");
}

TEST_F(WriteRomTest, CancelledDialogWritesNothing)
{
    services.fileChoices.push_back(std::nullopt);
    Write(CDlgWriteRom::kToHexFile);
    EXPECT_EQ(dlg->StatusText(), "Write data to file canceled!");
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.hex", "*.bin"}).isEmpty());
}

TEST_F(WriteRomTest, AFailedFileWriteIsReportedWithItsCode)
{
    services.fileChoices.push_back(Path("no/such/folder/out.bin"));
    Write(CDlgWriteRom::kToBinFile);
    EXPECT_EQ(dlg->StatusText(), QString("Write data to file fail!(%1)").arg(kWriteCannotCreate));
}

TEST_F(WriteRomTest, IdEditsFollowTheTargetAndRejectWrongCharacters)
{
    auto* pid = Control<QLineEdit>(kPid);
    EXPECT_FALSE(pid->isEnabled());
    ChooseItem(Control<QComboBox>(kWriteTo), CDlgWriteRom::kToEeprom);
    EXPECT_TRUE(pid->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>(kVid)->isEnabled());
    pid->setFocus();
    // Moves the cursor to the end without selecting, so an accepted G would give 161bG.
    pid->end(false);
    QTest::keyClicks(pid, "G");
    EXPECT_EQ(pid->text(), "161b");
    EXPECT_EQ(dlg->TabCtrl().WriteRom()->Pid(), 0x161B);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(dlg->TabCtrl().WriteRom()));
    ChooseItem(Control<QComboBox>(kWriteTo), CDlgWriteRom::kToBinFile);
    EXPECT_FALSE(pid->isEnabled());
    EXPECT_EQ(dlg->ReadPid(), 0x161B);  // the read ID is a different one
}

}  // namespace
