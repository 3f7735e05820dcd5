// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QThread>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <QCheckBox>
#include <atomic>
#include <functional>

#include "app/about_dialog.h"
#include "device/synchronize.h"
#include "pages/control_ids.h"
#include "files/image_files.h"
#include "files/intel_hex.h"
#include "image/codecs.h"
#include "image/defaults.h"
#include "image/track_scales.h"
#include "pages/generic_page.h"
#include "pages/show_write_rom_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::main;

// --- start-up ------------------------------------------------------------------

struct StartCase {
    const char* name;
    // The text of the settings file; nullopt, as in the NoFile case, starts without one, and the
    // fields then show the default IDs.
    std::optional<std::string> settings;
    const char* pidText;
    const char* vidText;
    // The index as the model keeps it, even when the combo has no entry for it: Type9 stays 9
    // while nothing is selected and the size is 256 bytes.
    int eepromType;
    const char* typeShown;  // "" for no selection
    unsigned romSize;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartUpTest : public WindowFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpTest, SettingsReachTheFieldsAndTheEepromType)
{
    const StartCase& c = GetParam();
    Start(c.settings);
    EXPECT_EQ(Control<QLineEdit>(kReadPid)->text(), c.pidText);
    EXPECT_EQ(Control<QLineEdit>(kReadVid)->text(), c.vidText);
    // Ties the number the window holds to the text it shows, so a field that displays one ID while
    // another is used for reading fails here.
    EXPECT_EQ(dlg->readPid(), ParseHexText(std::string_view(c.pidText)));
    EXPECT_EQ(dlg->model().EepromType(), c.eepromType);
    EXPECT_EQ(Control<QComboBox>(kI2cSelect)->currentText(), c.typeShown);
    EXPECT_EQ(dlg->model().GetRomSize(), c.romSize);
    EXPECT_TRUE(services.boxes.empty());
}

// The rows cover an optional 0x prefix, section and key names in lower case, and padding to four
// digits ("abc" shows as 0abc). LowBits gives five hex digits, 12345, of which the low 16 bits
// remain: 2345.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpTest,
    ::testing::Values(
        StartCase{"NoFile", std::nullopt, "161b", "0c76", 1, "24C04", 512},
        StartCase{"HexPrefix", std::string("[SETTING]\nReadDevicePID=0x1234\n"), "1234", "0c76", 1, "24C04", 512},
        StartCase{"LowBits", std::string("[setting]\nreaddevicepid=12345\nReadDeviceVID=abc\n"), "2345", "0abc", 1,
                  "24C04", 512},
        StartCase{"Type3", std::string("[SETTING]\nI2CTypeIndex=3\n"), "161b", "0c76", 3, "24C16", 2048},
        StartCase{"Type9", std::string("[SETTING]\nI2CTypeIndex=9\n"), "161b", "0c76", 9, "", 256}),
    [](const auto& info) { return info.param.name; });

TEST_F(WindowFixture, StartsWithTheDefaultImageAndNoDataLoaded)
{
    Start(std::nullopt);
    EXPECT_EQ(dlg->statusText(), "No data load!");
    // Nothing is selected at the start. Of the two entries, item 0 loads from a file and item 1
    // from the EEPROM, which is how the load tests address them.
    EXPECT_EQ(Control<QComboBox>(kLoadRom)->currentIndex(), -1);
    EXPECT_EQ(Control<QComboBox>(kLoadRom)->count(), 2);
    EXPECT_TRUE(std::equal(DefaultHeader.begin(), DefaultHeader.end(), Image().begin()));
    // The default header fills the first 256 bytes and everything behind it is 0xFF, a state in
    // which both bank counts below must be 0.
    EXPECT_TRUE(std::all_of(Image().begin() + 256, Image().end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(dlg->model().I2cBankCount(), 0);
    EXPECT_EQ(dlg->model().EqBankCount(), 0);
    // The write page starts with the same IDs as the read fields.
    EXPECT_EQ(dlg->pageHost().writeRomPage()->pid(), 0x161B);
    EXPECT_EQ(dlg->pageHost().writeRomPage()->vid(), 0x0C76);
    EXPECT_EQ(dlg->windowTitle(), "Pelmora Tool 1.09.2019.0916");
}

TEST(WindowTitle, FormatsTheVersionWithPaddedParts)
{
    // The second part is padded to two digits and the last two to four, so 9 becomes 09 and 916
    // becomes 0916; parts that already fill their width stay as they are.
    EXPECT_EQ(FormatWindowTitle(1, 9, 2019, 916), "Pelmora Tool 1.09.2019.0916");
    EXPECT_EQ(FormatWindowTitle(2, 10, 3, 4), "Pelmora Tool 2.10.0003.0004");
}

TEST_F(WindowFixture, GenericPageIsShownAndTheOthersExistHidden)
{
    Start();
    PageHost& tabs = dlg->pageHost();
    EXPECT_EQ(tabs.currentPage(), PageHost::kGeneric);
    EXPECT_EQ(tabs.tabStrip()->currentIndex(), 0);
    EXPECT_EQ(tabs.tabStrip()->tabText(0), "Generic");
    ASSERT_NE(tabs.Generic(), nullptr);
    ASSERT_NE(tabs.writeRomPage(), nullptr);
    EXPECT_FALSE(tabs.Generic()->isHidden());
    EXPECT_TRUE(tabs.writeRomPage()->isHidden());
    // Only built pages have a tab; no stand-ins.
    for (int i = 0; i < PageHost::kPageCount; ++i) {
        bool hasTab = false;
        // A tab is matched to its page by the page number in its data, not by its place in the
        // strip, since the places shift when a page has no tab.
        for (int t = 0; t < tabs.tabStrip()->count(); ++t)
            hasTab |= tabs.tabStrip()->tabData(t).toInt() == i;
        EXPECT_EQ(hasTab, tabs.page(i) != nullptr) << i;
    }
}

// --- loading -------------------------------------------------------------------

class LoadTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }

    // A recognisable image: the default header with a changed product
    // string and a pattern behind it.
    std::string PatternImage(unsigned size) const
    {
        std::string bytes(reinterpret_cast<const char*>(DefaultHeader.data()), 256);
        // The count of 8 takes in the terminating NUL. Without it the text would end after seven
        // characters, the string would shrink by one and every byte behind offset 41 would move.
        bytes.replace(34, 8, "Loaded!\0", 8);
        // Each byte follows from its offset, modulo 256: offset 300 gives 3901, which is 0x3D. As
        // 13 is odd, no value repeats within 256 bytes, so shifted or missing data shows up.
        for (unsigned i = 256; i < size; ++i)
            bytes += static_cast<char>(i * 13 + 1);
        return bytes;
    }

    // Answers the file dialog and starts the load. The answer must be queued before the item is
    // chosen, because choosing is what opens the dialog; nullopt stands for a cancelled dialog.
    void LoadFile(std::optional<std::string> path)
    {
        services.fileChoices.push_back(std::move(path));
        ChooseItem(Control<QComboBox>(kLoadRom), 0);
    }

    QString ProductShown() { return Control<QLineEdit>(1004)->text(); }
    QString Dump() { return PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText(); }
};

TEST_F(LoadTest, BinFileLoadsAndRefreshesThePages)
{
    WriteFile("image.bin", PatternImage(512));
    LoadFile(Path("image.bin"));
    EXPECT_EQ(dlg->statusText(), "Loading data from bin file success");
    EXPECT_EQ(Control<QLineEdit>(kFilePath)->text().toStdString(), Path("image.bin"));
    EXPECT_EQ(ProductShown(), "Loaded!");
    EXPECT_EQ(Image()[300], static_cast<std::uint8_t>(300 * 13 + 1));
    EXPECT_TRUE(Dump().contains("0120  "));
    // The filter is a list of description and pattern pairs separated by bars and closed by two of
    // them; Intel HEX has two patterns in one pair, split by a semicolon.
    EXPECT_EQ(services.dialogFilters.back(),
              "bin file(*.bin)|*.bin|hex file (*.hex)|*.hex|Intel HEX (*.ihx *.ihex)|*.ihx;*.ihex||");
    EXPECT_TRUE(services.boxes.empty());
}

// Intel HEX by its names and by a .hex that holds records; the records
// cover what they cover, every other byte of the image stays.
TEST_F(LoadTest, IntelHexLoadsWhatItsRecordsCover)
{
    const std::string whole = PatternImage(512);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(whole.data());
    // The third name has the extension of the plain hex format, so there only the records in the
    // content can lead to the Intel HEX status text.
    for (const char* name : {"image.ihx", "image.IHEX", "records.hex"}) {
        SCOPED_TRACE(name);
        // Wipes what the previous name loaded; otherwise a load that changed nothing would still
        // pass the comparison at the end of the loop.
        Image().fill(0x00);
        WriteFile(name, FormatIntelHex(bytes, 512));
        LoadFile(Path(name));
        EXPECT_EQ(dlg->statusText(), "Loading data from Intel HEX file success");
        EXPECT_EQ(ProductShown(), "Loaded!");
        EXPECT_TRUE(std::equal(Image().begin(), Image().begin() + 512, bytes));
    }
    // Two bytes at 0x120: the rest of the loaded image stays.
    const RomImageBytes before = Image();
    // Two data bytes, A1 and B2, for address 0120. The bytes 02+01+20+00+A1+B2 add up to 0x176,
    // and 8A brings the low byte to zero, so the record is valid.
    WriteFile("patch.ihx", ":02012000A1B28A\n:00000001FF\n");
    LoadFile(Path("patch.ihx"));
    EXPECT_EQ(dlg->statusText(), "Loading data from Intel HEX file success");
    // Runs over the whole image buffer and not just the EEPROM's 512 bytes, so a patch that also
    // refilled the tail would be noticed.
    for (unsigned i = 0; i < kImageBytes; ++i)
        EXPECT_EQ(Image()[i], i == 0x120 ? 0xA1 : i == 0x121 ? 0xB2 : before[i]) << i;
    EXPECT_TRUE(Dump().contains("0120  a1 b2 "));
}

TEST_F(LoadTest, ExtensionIsComparedWithoutCase)
{
    const std::string image = PatternImage(512);
    // Written as plain hex text, not as records, so the upper-case .HEX must end in the hex loader
    // and its own status text.
    WriteFile("image.HEX", FormatHexImage(reinterpret_cast<const std::uint8_t*>(image.data()), 512));
    LoadFile(Path("image.HEX"));
    EXPECT_EQ(dlg->statusText(), "Loading data from hex file success");
    EXPECT_EQ(ProductShown(), "Loaded!");
    // The last byte of the EEPROM, 511 * 13 + 1 = 6644 or 0xF4 in its low byte, shows that the
    // file was taken to its end.
    EXPECT_EQ(Image()[511], static_cast<std::uint8_t>(511 * 13 + 1));
}

// Each failed or refused load: the status text, whether the image changed,
// and whether the pages were refreshed (the Generic page's product field
// was edited by hand without a commit reaching the header, so a refresh
// puts the header's text back into it).
struct FailCase {
    const char* name;
    const char* file;     // nullptr: the dialog is cancelled
    const char* content;  // nullptr: no such file
    const char* status;
    // True in the cases turned away before any reading (cancelled, no usable extension), false in
    // those where opening, reading or parsing the file fails.
    bool refreshed;
};

// As content: the file is a FIFO without a writer, which must not block the load.
constexpr const char* kFifo = "<fifo>";

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class LoadFailureTest : public LoadTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(LoadFailureTest, LeavesImageCountsAndPagesAsTheyWere)
{
    const FailCase& c = GetParam();
    // The current image has a chain the counts know of.
    GenericSetting g = Header();
    g.ExternalInitialEnable = 1;
    dlg->model().EncodeGenericSetting(g);
    // Marks the last bytes of two 32-byte slots that start at 256: 0x00 at 287 and 0xFF at 319.
    // Together with the enable flag this must count as one bank, which the assertion below
    // confirms before the load is tried.
    Image()[256 + 31] = 0x00;
    Image()[288 + 31] = 0xFF;
    dlg->refreshPages();
    ASSERT_EQ(dlg->model().I2cBankCount(), 1);
    const RomImageBytes before = Image();
    const QString dumpBefore = Dump();
    {
        // setText emits textChanged; blocking the signals keeps the page from taking the typed
        // text as an edit. The braces end the block before the load, so the field behaves normally
        // again by then.
        const QSignalBlocker quiet(Control<QLineEdit>(1004));
        Control<QLineEdit>(1004)->setText("typed, not committed");
    }

    // Compares pointers, not text: kFifo is a marker and never written to a file. A null content
    // matches neither branch that creates something, which leaves the path missing on purpose.
    if (c.content == kFifo)
#ifdef _WIN32
        FAIL() << "Windows has no FIFO in its file system";  // excluded by name there
#else
        ASSERT_EQ(::mkfifo(Path(c.file).c_str(), 0600), 0);
#endif
    else if (c.content)
        WriteFile(c.file, c.content);
    LoadFile(c.file ? std::optional<std::string>(Path(c.file)) : std::nullopt);

    EXPECT_EQ(dlg->statusText(), c.status);
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(dlg->model().I2cBankCount(), 1);
    // Holds for the refreshed cases too: a refresh draws the dump from the image again, and the
    // image has not changed.
    EXPECT_EQ(Dump(), dumpBefore);
    // Compares two truth values: the typed text must survive exactly when no refresh is expected,
    // and be replaced by the header's text when one is.
    EXPECT_EQ(ProductShown() == "typed, not committed", !c.refreshed);
}

// In IntelHexChecksum the first record is valid and would put 44 at address 0; as the image must
// stay untouched, nothing may be stored before the whole file has parsed. The second record's
// bytes add up to 0x57, hence the expected A9. In IntelHexPastTheEeprom the first record sets the
// upper address to 0001, so offset 0000 of the next one means 0x10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    ::testing::Values(FailCase{"Cancelled", nullptr, nullptr, "Load data from file canceled", true},
                      FailCase{"WrongExtension", "image.bin.txt", "C7", "File format is invalid!", true},
                      FailCase{"NoExtension", "image", "C7", "File format is invalid!", true},
                      FailCase{"BinMissing", "missing.bin", nullptr, "Loading data from bin file fail!(1)", false},
                      FailCase{"HexMissing", "missing.hex", nullptr, "Loading data from hex file fail!(1)", false},
                      FailCase{"HexInvalid", "bad.hex", "C7 61 FC 0x12", "Loading data from hex file fail!(1)", false},
                      FailCase{"HexOddDigits", "odd.hex", "C7A", "Loading data from hex file fail!(1)", false},
                      FailCase{"BinIsAFifo", "pipe.bin", kFifo, "Loading data from bin file fail!(1)", false},
                      FailCase{"IntelHexChecksum", "bad.ihx", ":0100000044BB\n:0100010055AB\n:00000001FF\n",
                               "Loading data from Intel HEX file fail! Line 2, column 12: checksum AB is wrong, "
                               "the record's bytes give A9",
                               false},
                      FailCase{"IntelHexPastTheEeprom", "far.ihex", ":020000040001F9\n:0100000044BB\n:00000001FF\n",
                               "Loading data from Intel HEX file fail! Line 2, column 4: address 10000..10000 is "
                               "past the 512-byte EEPROM",
                               false},
                      FailCase{"IntelHexMissing", "missing.ihx", nullptr,
                               "Loading data from Intel HEX file fail! Cannot read it: No such file or directory",
                               false}),
    [](const auto& info) { return info.param.name; });

TEST_F(LoadTest, ShortFileWarnsAndStillLoads)
{
    WriteFile("short.bin", std::string("\xC7\x61", 2));
    LoadFile(Path("short.bin"));
    EXPECT_EQ(dlg->statusText(), "Loading data from bin file success");
    // The remainder is measured against the default type's 512 bytes: 512 - 2 = 510.
    EXPECT_EQ(services.Texts(),
              std::vector<std::string>{"File length is only 2 bytes, the remaining 510 bytes used to add 0xff"});
    EXPECT_EQ(Image()[2], 0xFF);
}

// --- device IDs and EEPROM type -------------------------------------------------------

struct IdCase {
    int id;
    const char* typed;
    const char* left;
    // The number stored for the digits that are left, read as hex: "12g4" leaves "124", which is
    // 0x124.
    std::uint16_t value;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.id << " \"" << c.typed << '"'; }

class DeviceIdTest : public WindowFixture, public ::testing::WithParamInterface<IdCase> {};

TEST_P(DeviceIdTest, WrongLetterIsCutWithOneBoxAndTheRestStored)
{
    Start();
    auto* edit = Control<QLineEdit>(GetParam().id);
    edit->clear();
    // The keys arrive one at a time, so the g is cut as soon as it is typed and the 4 after it
    // still lands behind the 2. That one wrong letter must give one box, not one for each later
    // key.
    QTest::keyClicks(edit, GetParam().typed);
    EXPECT_EQ(edit->text(), GetParam().left);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, nullptr);  // over the main window
    EXPECT_EQ(GetParam().id == kReadPid ? dlg->readPid() : dlg->readVid(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceIdTest,
                         ::testing::Values(IdCase{kReadPid, "12g4", "124", 0x124}, IdCase{kReadVid, "0c7g", "0c7", 0xC7}));

TEST_F(WindowFixture, PastingPrefixedPidKeepsTheDigits)
{
    Start();
    // The whole text arrives in one change. Only the x is cut, so the zero of the prefix stays in
    // the field as 01F without altering the value.
    PasteOver(Control<QLineEdit>(kReadPid), "0x1F");
    EXPECT_EQ(Control<QLineEdit>(kReadPid)->text(), "01F");
    EXPECT_EQ(dlg->readPid(), 0x1F);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
}

TEST_F(WindowFixture, EepromTypeChangesTheSizeNotTheBytes)
{
    Start();
    Image()[300] = 0x5A;
    auto* combo = Control<QComboBox>(kI2cSelect);
    ChooseItem(combo, 0);
    EXPECT_EQ(dlg->model().GetRomSize(), 256u);
    // 256 bytes make 16 rows of 16, joined by 15 newlines; the other 2 belong to the text outside
    // the rows.
    EXPECT_EQ(PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText().count('\n'), 2 + 15);
    ChooseItem(combo, 1);
    EXPECT_EQ(dlg->model().GetRomSize(), 512u);
    EXPECT_EQ(Image()[300], 0x5A);
    // Offset 300 is 0x12C, the thirteenth byte of the row at 0x120, hence twelve ff before the 5a.
    // It shows that going to 256 bytes and back dropped nothing.
    EXPECT_TRUE(PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText().contains("0120  ff ff ff ff ff ff ff ff ff ff ff ff 5a "));
}

// --- the window ------------------------------------------------------------------

TEST_F(WindowFixture, EnterAndEscapeDoNotCloseTheWindowButTheCloseBoxDoes)
{
    Start();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // The casts give the braced list a single element type; enumerators mixed with plain numbers
    // would not let auto deduce one.
    for (int id : {int(kReadPid), int(kFilePath), 1004, 1156}) {
        Control(id)->setFocus();
        // A line edit hands keys it does not use on to its parent, and a plain QDialog closes on
        // Escape or presses its default button on Enter. The keys are therefore sent through the
        // controls as well as to the window itself.
        QTest::keyClick(Control(id), Qt::Key_Escape);
        QTest::keyClick(Control(id), Qt::Key_Return);
    }
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(WindowFixture, F1OpensTheAboutBox)
{
    Start();
    dlg->show();
    // Shortcuts react only in the active window, so F1 must wait until the activation has gone
    // through.
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QString caption;
    QStringList texts;
    // Queued before the key press because that press does not return while the modal dialog is
    // open: the dialog's own event loop runs this, reads the texts and closes it. Should no About
    // box open, the caption stays empty and the test fails.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* about = qobject_cast<AboutDialog*>(modal)) {
            caption = about->windowTitle();
            for (auto* label : about->findChildren<QLabel*>())
                texts << label->text();
            about->accept();
        }
    });
    QTest::keyClick(dlg.get(), Qt::Key_F1);
    EXPECT_EQ(caption, QString::fromUtf8("關於 Pelmora"));
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Pelmora, 1.0 版")));
    // The same entry is on the window's context menu.
    bool inMenu = false;
    // With the policy checked below, Qt builds the context menu from this very list of actions, so
    // finding the entry here is enough and no menu has to be opened.
    for (QAction* action : dlg->actions())
        inMenu |= action->text() == QString::fromUtf8("關於 Pelmora(&A)...");
    EXPECT_TRUE(inMenu);
    EXPECT_EQ(dlg->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// The input arrives on the UI thread while the worker waits in the transfer.
// Had the transfer run on the UI thread, the input would come only after it.
TEST_F(WindowFixture, DuringATransferTheWindowTakesNoInputAndShowsProgress)
{
    Start();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    auto* pid = Control<QLineEdit>(kReadPid);
    auto* progress = dlg->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    // Released by the UI thread once all input has been sent; the worker holds the transfer open
    // until then, so the input surely falls inside it.
    QSemaphore inputDone;
    bool progressShown = false;
    // Starts at the failing value, so that input which never ran cannot count as a close that was
    // refused.
    bool closedDuring = true;
    QTimer input;  // goes with the test, should it fail before the timer fired
    input.setSingleShot(true);
    QObject::connect(&input, &QTimer::timeout, [&] {
        progressShown = progress->isVisible();
        QTest::keyClicks(pid, "99");
        QTest::mouseClick(Control(1022), Qt::LeftButton);
        dlg->close();
        closedDuring = !dlg->isVisible();
        inputDone.release();
    });
    // With a delay of zero the timer still needs a running event loop, so it fires no earlier than
    // the one that runs during the transfer.
    input.start(0);
    // Atomic because the worker writes it and the UI thread reads it.
    std::atomic<bool> inputDuringTransfer = false;
    QThread* transferThread = nullptr;
    dlg->runTransfer([&](ChipLink&) {
        transferThread = QThread::currentThread();
        // Waits up to ten seconds for the input. If the UI thread were blocked, this would return
        // false and fail the assertion below instead of hanging forever.
        inputDuringTransfer = inputDone.tryAcquire(1, 10000);
    });
    EXPECT_NE(transferThread, QThread::currentThread());
    ASSERT_TRUE(inputDuringTransfer);
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(closedDuring);
    QApplication::processEvents();  // nothing was queued for later either
    EXPECT_EQ(pid->text(), "161b");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->close());
}

}  // namespace

namespace {

class EepromLoadTest : public DeviceWindowFixture {
protected:
    // Fills the chip but leaves it unplugged: each test attaches it under the IDs it needs, or not
    // at all to play the missing device.
    void SetUp() override
    {
        FillEeprom();
        Start();
    }

    void loadFromEeprom() { ChooseItem(Control<QComboBox>(kLoadRom), 1); }
};

TEST_F(EepromLoadTest, ReadsTheChipWithTheReadIdsAndRefreshes)
{
    backend.Attach(chip, kPid, kVid);
    loadFromEeprom();
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM success");
    // Only the EEPROM type's 512 bytes come from the chip; the image behind them must read 0xFF,
    // as the next check demands.
    EXPECT_TRUE(std::equal(Image().begin(), Image().begin() + 512, chip.Eeprom().begin()));
    EXPECT_TRUE(std::all_of(Image().begin() + 512, Image().end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(Control<QLineEdit>(1004)->text(), "From The Chip");
    EXPECT_EQ(Control<QLineEdit>(kFilePath)->text(), "");
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(backend.OpenHandles(), 0);
}

TEST_F(EepromLoadTest, TheReadIdsChooseTheDevice)
{
    // Attached under IDs other than the defaults, so the load can succeed only if the two fields
    // are what selects the device.
    backend.Attach(chip, 0x0001, 0x0002);
    PasteOver(Control<QLineEdit>(kReadPid), "0001");
    PasteOver(Control<QLineEdit>(kReadVid), "0002");
    loadFromEeprom();
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM success");
}

TEST_F(EepromLoadTest, NoDeviceLeavesEverythingAsItWas)
{
    const RomImageBytes before = Image();
    loadFromEeprom();
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Can not open the device!"});
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM fail!(1)");
    EXPECT_EQ(Image(), before);
}

// A device that goes away half-way: the words read so far must not reach the
// image, the counts or the pages.
TEST_F(EepromLoadTest, AFailureHalfWayLeavesImageCountsAndPagesAsTheyWere)
{
    backend.Attach(chip, kPid, kVid);
    // Reports fail from number 200 on, after part of the EEPROM has been read; that part is what
    // must not leak into the image.
    chip.FailFromReport(200);
    const RomImageBytes before = Image();
    const QString dumpBefore = PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText();
    loadFromEeprom();
    EXPECT_TRUE(dlg->statusText().startsWith("Loading data from EEPROM fail!(")) << dlg->statusText().toStdString();
    // The exact code is left open, but a failure must not report 0.
    EXPECT_NE(dlg->statusText(), "Loading data from EEPROM fail!(0)");
    EXPECT_FALSE(services.boxes.empty());  // the HID error box
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(Control<QLineEdit>(1004)->text(), "USB PnP Audio Device");
    EXPECT_EQ(PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText(), dumpBefore);
    // The handle must be closed on the failing path as well as after a success.
    EXPECT_EQ(backend.OpenHandles(), 0);
}

// --- Synchronize: the chip follows what the pages show ---------------------------

// Both synchronising pages through a scripted session. After every step the
// chip's registers must hold what the pages show: the EQ registers the gains
// of the bars and the switches ticked, the 3D registers the coefficients of
// the bars and the FBM button; each mode bit is set exactly while its box is
// ticked. A step with a failing chip expects the pages and the chip to
// differ until a later step catches up.
class SyncScriptTest : public DeviceWindowFixture {
protected:
    void SetUp() override
    {
        Start();
        backend.Attach(chip, kPid, kVid);
    }

    QWidget* Eq(int id) { return PageControl(kEqGainPage, id); }
    QWidget* ThreeD(int id) { return PageControl(kThreeDOptionPage, id); }
    // These casts are unchecked: the id passed in must belong to a button here and in Click, and
    // to a slider in Move and Position.
    bool Ticked(QWidget* box) { return static_cast<QAbstractButton*>(box)->isChecked(); }
    void Click(QWidget* button) { static_cast<QAbstractButton*>(button)->click(); }
    // A move as the mouse makes it: a press on the handle, a step, the release.
    void Move(QWidget* bar, int position)
    {
        auto* slider = static_cast<QSlider*>(bar);
        // While the handle is down, setSliderPosition emits sliderMoved as a drag does; setValue
        // alone would skip that signal and the release.
        slider->setSliderDown(true);
        slider->setSliderPosition(position);
        slider->setSliderDown(false);
    }
    int Position(QWidget* bar) { return static_cast<QSlider*>(bar)->value(); }

    // Builds the expected registers from the controls alone: two bytes for each of the five gains,
    // low byte first, in the order of registers 0x120 to 0x129.
    std::vector<std::uint8_t> EqShown()
    {
        using namespace ids::eq_gain;
        EqBank shown{};
        for (int k = 0; k < 5; ++k)
            shown.Gain[static_cast<std::size_t>(k)] = PositionToGain(Position(Eq(kGain0 + k)));
        shown.EqBypass = Ticked(Eq(kEqBypass));
        shown.ThreeDEnable = Ticked(Eq(kThreeDEnable));
        shown.ThreeDLedEnable = Ticked(Eq(kThreeDLedEnable));
        shown.EqLedEnable = Ticked(Eq(kEqLedEnable));
        std::vector<std::uint8_t> registers;
        for (int k = 0; k < 5; ++k) {
            const std::uint16_t gain = shown.Gain[static_cast<std::size_t>(k)];
            registers.push_back(GainLowByte(gain));
            // Only the last byte, register 0x129, carries the four switches next to its gain's
            // high bits, so for k below 4 nothing is mixed in.
            registers.push_back(static_cast<std::uint8_t>((k == 4 ? EqSwitchBits(shown) : 0) | GainHighNibble(gain)));
        }
        return registers;
    }
    std::vector<std::uint8_t> EqOnChip()
    {
        std::vector<std::uint8_t> registers;
        // Both ends are included, which gives ten registers, as many as EqShown returns.
        for (std::uint16_t r = 0x120; r <= 0x129; ++r)
            registers.push_back(chip.Register(r));
        return registers;
    }
    std::vector<std::uint8_t> ThreeDShown()
    {
        using namespace ids::three_d;
        const auto left = CoefficientByte(LeftValueAt(Position(ThreeD(kLeftAlpha))), LeftValueAt(Position(ThreeD(kLeftBeta))));
        const auto right =
            CoefficientByte(RightValueAt(Position(ThreeD(kRightAlpha))), RightValueAt(Position(ThreeD(kRightBeta))));
        return {static_cast<std::uint8_t>(Ticked(ThreeD(kFbm)) ? 1 : 0), left, right};
    }
    std::vector<std::uint8_t> ThreeDOnChip()
    {
        // Register 0x18A also holds the mode bit 0x40, which the script checks on its own; the
        // mask leaves just the FBM bit for comparing with the page.
        return {static_cast<std::uint8_t>(chip.Register(0x18A) & 0x01), chip.Register(0x18B), chip.Register(0x18C)};
    }

    // An image of 512 bytes whose EQ bank 0 and 3D values differ from the
    // defaults in every register, the switches included.
    void WriteImage()
    {
        // Works on a copy, so the window's image does not change until the file is loaded through
        // the normal path.
        RomImageBytes bytes = Image();
        GenericSetting g;
        // Decoding first keeps the other settings at their current values when the struct is
        // encoded back; the 3D values below follow the same pattern.
        codec::DecodeGenericSetting(bytes.data(), g);
        g.EqExtendEnable = 1;
        codec::EncodeGenericSetting(bytes.data(), g);
        EqBank bank = DefaultEqBank;
        bank.Gain = {0x100, 0x200, 0x300, 0x7FE, 0xFFF};
        bank.EqBypass = 0;
        bank.ThreeDEnable = 1;
        bank.EqLedEnable = 0;
        // Clears the 0xFF filling of the bank's 16 bytes, so that bits the encoder might leave
        // alone come out as 0.
        std::fill_n(bytes.begin() + 256, 16, 0);
        codec::EncodeEqBank(bytes.data() + 256, bank);
        ThreeDSetting t;
        codec::DecodeThreeDSetting(bytes.data(), t);
        t.Fbm = 0;
        t.LeftAlpha = 2;
        t.LeftBeta = 9;
        t.RightAlpha = 13;
        t.RightBeta = 6;
        codec::EncodeThreeDSetting(bytes.data(), t);
        WriteFile("sync.bin", std::string(bytes.begin(), bytes.begin() + 512));
    }
};

// One action and what must hold right after it. The steps build on each other, so moving or
// removing one changes what the later ones start from.
struct SyncStep {
    const char* name;
    std::function<void()> act;
    bool syncing;        // both boxes ticked afterwards
    bool agree;          // the chip holds what the pages show
    std::vector<std::string> boxes;  // the boxes of the step
};

TEST_F(SyncScriptTest, TheChipHoldsWhatThePagesShowAfterEveryStep)
{
    using namespace ids;
    const std::string hidGone = "HidD_SetOutputReport Failed! \nError code: 0x00000013";
    const std::vector<SyncStep> script{
        {"start", [this] {
             Click(Eq(eq_gain::kSynchronize));
             Click(ThreeD(three_d::kSynchronize));
         }, true, true, {}},
        {"load a file", [this] {
             WriteImage();
             services.fileChoices.push_back(Path("sync.bin"));
             ChooseItem(Control<QComboBox>(main::kLoadRom), 0);
         }, true, true, {}},
        {"move", [this] {
             Move(Eq(eq_gain::kGain2), 0);
             Move(ThreeD(three_d::kRightBeta), 15);
         }, true, true, {}},
        {"fail", [this] {
             chip.FailFromReport(0);
             // Gain 1 starts at 0x120 + 2 * 1 = 0x122, the register its error box names; the left
             // coefficient sits at 0x18B. Each page shows the HID error first and then its own
             // message.
             Move(Eq(eq_gain::kGain1), 1500);
             Move(ThreeD(three_d::kLeftAlpha), 3);
         }, true, false, {hidGone, "Set register 0x122 fail!", hidGone, "Set register 0x18b fail!"}},
        {"repaint", [this] {
             // Only a repaint, with the chip still failing: no box may appear, which shows that
             // painting does not try to write registers.
             PaintPass(kEqGainPage, Eq(eq_gain::kGain1));
             PaintPass(kThreeDOptionPage, ThreeD(three_d::kLeftAlpha));
         }, true, false, {}},
        {"recover with the next change", [this] {
             // -1 ends the failure. The two changes below touch neither gain 1 nor left alpha, yet
             // the chip must then match in those as well, so a change has to bring along what was
             // missed before.
             chip.FailFromReport(-1);
             Click(Eq(eq_gain::kEqLedEnable));
             Move(ThreeD(three_d::kRightAlpha), 1);
         }, true, true, {}},
        {"unplug and untick", [this] {
             // Pulled while both boxes are ticked, so it is the unticking that meets the missing
             // chip. It must still leave the boxes clear and the handles closed.
             backend.Detach(chip);
             Click(Eq(eq_gain::kSynchronize));
             Click(ThreeD(three_d::kSynchronize));
             Move(Eq(eq_gain::kGain0), 7);  // no box: the page is not synchronising
         }, false, false, {hidGone, kSyncChipGone, hidGone, kSyncChipGone}},
        {"replug and tick", [this] {
             // Gain 0 was moved while the page was not synchronising; ticking the box must send
             // what the page shows now, that move included.
             backend.Attach(chip, kPid, kVid);
             Click(Eq(eq_gain::kSynchronize));
             Click(ThreeD(three_d::kSynchronize));
         }, true, true, {}},
        {"type change", [this] {
             ChooseItem(Control<QComboBox>(main::kI2cSelect), 0);  // the EQ bank now lies beyond the end
         }, true, true, {}},
        {"reset", [this] {
             Click(Eq(eq_gain::kReset));
             Click(ThreeD(three_d::kReset));
         }, true, true, {}},
    };
    for (const SyncStep& step : script) {
        SCOPED_TRACE(step.name);
        // Drops the boxes of earlier steps, so the comparison below sees only those of this one.
        services.boxes.clear();
        const std::vector<std::uint8_t> eqBefore = EqOnChip(), threeDBefore = ThreeDOnChip();
        step.act();
        EXPECT_EQ(services.Texts(), step.boxes);
        EXPECT_EQ(Ticked(Eq(eq_gain::kSynchronize)), step.syncing);
        EXPECT_EQ(Ticked(ThreeD(three_d::kSynchronize)), step.syncing);
        // Each synchronising page holds a handle of its own, hence two while both are ticked and
        // none after the unticking.
        EXPECT_EQ(backend.OpenHandles(), step.syncing ? 2 : 0);
        if (step.syncing) {
            EXPECT_EQ(chip.Register(0x100) & 0x04, 0x04);
            EXPECT_EQ(chip.Register(0x18A) & 0x40, 0x40);
        }
        if (step.agree) {
            EXPECT_EQ(EqOnChip(), EqShown());
            EXPECT_EQ(ThreeDOnChip(), ThreeDShown());
        } else {
            EXPECT_EQ(EqOnChip(), eqBefore);  // nothing reached the chip
            EXPECT_EQ(ThreeDOnChip(), threeDBefore);
            if (step.syncing) {
                // Without this the check that the registers stayed the same would prove little:
                // the pages must really have moved away from the chip. It is skipped when not
                // synchronising, where no difference is promised.
                EXPECT_NE(EqOnChip(), EqShown());
                EXPECT_NE(ThreeDOnChip(), ThreeDShown());
            }
        }
    }
}

}  // namespace
