// SPDX-License-Identifier: MIT
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <random>

#include "widgets/controls.h"
#include "pages/control_ids.h"
#include "image/defaults.h"
#include "pages/generic_page.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

using namespace ids::generic;

// Drives the page through its controls and checks the header record, the raw image bytes and the
// shown text against each other. Type and clicks carry a change from control to image; LoadWith
// carries it from image to control. The page also keeps its own copy of the record,
// page().setting(), which can differ from the header until the next refresh.
class GenericTest : public WindowFixture {
protected:
    void SetUp() override { Start(); }

    GenericPage& page() { return *dlg->pageHost().Generic(); }

    // Puts a header change into the image and refreshes, as a load does.
    template <typename Change>
    void LoadWith(Change change)
    {
        GenericSetting g = Header();
        change(g);
        dlg->model().EncodeGenericSetting(g);
        dlg->refreshPages();
    }

    // Sends one key at a time, so length limits and character checks act as they do for a user. An
    // empty text still clears the field, and that change is stored too.
    void Type(int id, const QString& text)
    {
        auto* edit = Control<QLineEdit>(id);
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    QString Text(int id) { return Control<QLineEdit>(id)->text(); }
    QString Label(int id) { return Control<QLabel>(id)->text(); }
};

TEST_F(GenericTest, ControlsCarryTheirNumbersCaptionsRangesAndLimits)
{
    const std::pair<int, const char*> boxes[] = {
        {1005, "Product String Control"}, {1006, "Serial Number Control"}, {1007, "Manufacturer String Control"},
        {1008, "Selector Unit"}, {1009, "MIC Boost Control"}, {1010, "MIC Boost default"},
        {1016, "R Channel"}, {1017, "L Channel"}, {1148, "External Initial Enable"}, {1146, "EQ Extend Enable"}};
    for (const auto& [id, caption] : boxes)
        EXPECT_EQ(Control<QCheckBox>(id)->text(), caption) << id;
    EXPECT_TRUE(Control(1148)->isHidden());
    EXPECT_TRUE(Control(1146)->isHidden());

    const std::tuple<int, int, int> ranges[] = {
        {kPlayVolume, 1, 63}, {kRecordVolume, 1, 63}, {kMixerVolume, 1, 63}, {kGain0, 0, 63}, {kGain1, 0, 63}};
    for (const auto& [id, low, high] : ranges) {
        EXPECT_EQ(Control<TrackBar>(id)->minimum(), low) << id;
        EXPECT_EQ(Control<TrackBar>(id)->maximum(), high) << id;
    }
    // The limits follow the space in the header: 28 characters for 28 bytes, and two hex digits to
    // a byte, so 12 for the six serial bytes and 16 for the eight user bytes.
    const std::pair<int, int> limits[] = {{kEqBankIndex, 2}, {kI2cAddress, 2}, {kVid, 4}, {kPid, 4},
                                          {kSerialNumber, 12}, {kProductString, 28}, {kManufacturerString, 28},
                                          {kUserDefineInfo, 16}};
    for (const auto& [id, limit] : limits)
        EXPECT_EQ(Control<QLineEdit>(id)->maxLength(), limit) << id;
    EXPECT_TRUE(Control<QLineEdit>(kEqBankIndex)->isReadOnly());
    // Labels 1023-1027 exist; the gains are right-aligned.
    for (int id : {1023, 1024, 1025, 1026, 1027})
        EXPECT_NE(Control<QLabel>(id), nullptr);
    EXPECT_TRUE(Control<QLabel>(kGain0Label)->alignment() & Qt::AlignRight);
}

// The volume bars have no position 0, so a 0 from the header becomes 1 and is written back.
// Showing an image can therefore change it without any user action.
TEST_F(GenericTest, ZeroVolumesShowAsOneAndAreStoredAsOneOnceDrawn)
{
    LoadWith([](GenericSetting& g) {
        g.PlayVolumeDefault = 0;
        g.RecordVolumeDefault = 0;
        g.MixerVolumeDefault = 0;
    });
    for (int id : {kPlayVolume, kRecordVolume, kMixerVolume})
        EXPECT_EQ(Control<TrackBar>(id)->value(), 1) << id;
    EXPECT_EQ(Label(kPlayLabel), "1");
    const GenericSetting g = Header();
    EXPECT_EQ(g.PlayVolumeDefault, 1);
    EXPECT_EQ(g.RecordVolumeDefault, 1);
    EXPECT_EQ(g.MixerVolumeDefault, 1);
}

TEST_F(GenericTest, MovingATrackBarStoresItsPositionAndLabelsIt)
{
    Control<TrackBar>(kPlayVolume)->setValue(63);
    EXPECT_EQ(Label(kPlayLabel), "63");
    EXPECT_EQ(Header().PlayVolumeDefault, 63);
    // The volume is split: its low two bits are bits 6-7 of byte 13, its high four are bits 0-3 of
    // byte 14. 53 is 1101 and 01, giving D and 40; 63 gives F and C0. The upper 3 of byte 14
    // belongs to the record volume and stays.
    EXPECT_EQ(Image()[13], 0xC0);  // 40 3D 07 -> C0 3F 07
    EXPECT_EQ(Image()[14], 0x3F);
    QTest::keyClick(Control(kGain1), Qt::Key_Home);
    EXPECT_EQ(Header().MaxPowerGain1, 0);
    EXPECT_EQ(Label(kGain1Label), "-57 dB");
}

struct GainCase {
    std::uint8_t gain;
    const char* label;
};

// GoogleTest finds this through the type's namespace and uses it to print a case. The cast makes
// the gain a number; a uint8_t would be printed as a character.
void PrintTo(const GainCase& c, std::ostream* os) { *os << int(c.gain); }

class GainLabelTest : public GenericTest, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainLabelTest, ShowsPositionMinus57Decibels)
{
    const GainCase& c = GetParam();
    LoadWith([&](GenericSetting& g) {
        g.MaxPowerGain0 = c.gain;
        g.MaxPowerGain1 = c.gain;
    });
    EXPECT_EQ(Label(kGain0Label), c.label);
    EXPECT_EQ(Label(kGain1Label), c.label);
    EXPECT_EQ(Control<TrackBar>(kGain0)->value(), c.gain);
    EXPECT_EQ(Header().MaxPowerGain0, c.gain);
}

INSTANTIATE_TEST_SUITE_P(Cases, GainLabelTest,
                         ::testing::Values(GainCase{24, "-33 dB"}, GainCase{63, "6 dB"}, GainCase{0, "-57 dB"},
                                           GainCase{57, "0 dB"}));

// The header holds the address in bits 1-7 of byte 135, so the top bit of 0xFF is lost on the way
// in and 0x7F remains.
TEST_F(GenericTest, I2cAddressFfReachesTheHeaderAsSevenBits)
{
    Type(kI2cAddress, "ff");
    EXPECT_EQ(Image()[135] >> 1, 0x7F);
    EXPECT_EQ(page().setting().I2cAddress, 0xFF);  // the copy keeps 8 bits ...
    EXPECT_EQ(Text(kI2cAddress), "ff");
    dlg->refreshPages();
    EXPECT_EQ(Text(kI2cAddress), "7f");  // ... until the header is decoded again
}

// Missing digits count as leading zeros, so 1 reads as 000000000001 and lands in the last byte, at
// 33. The user bytes fill from the other end.
TEST_F(GenericTest, SerialNumberOneFillsFromTheRight)
{
    Type(kSerialNumber, "1");
    EXPECT_EQ((std::vector<std::uint8_t>(Image().begin() + 28, Image().begin() + 34)),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
    dlg->refreshPages();
    EXPECT_EQ(Text(kSerialNumber), "000000000001");
}

struct UserInfoCase {
    const char* typed;
    std::array<std::uint8_t, 8> stored;
};

void PrintTo(const UserInfoCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class UserInfoTest : public GenericTest, public ::testing::WithParamInterface<UserInfoCase> {};

// Digits are taken in pairs from the left, and the bytes after them become 0. A lone digit is a
// byte by itself, so 1 is stored as 01, not 10.
TEST_P(UserInfoTest, DigitPairsGoToTheBytesInAddressOrder)
{
    Type(kUserDefineInfo, GetParam().typed);
    std::array<std::uint8_t, 8> bytes;
    std::copy_n(Image().begin() + 248, 8, bytes.begin());
    EXPECT_EQ(bytes, GetParam().stored);
    // A refresh shows the stored bytes and leaves them alone.
    dlg->refreshPages();
    std::copy_n(Image().begin() + 248, 8, bytes.begin());
    EXPECT_EQ(bytes, GetParam().stored);
    QString shown;
    for (std::uint8_t b : GetParam().stored)
        shown += QString("%1").arg(b, 2, 16, QChar('0'));
    EXPECT_EQ(Text(kUserDefineInfo), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserInfoTest,
    ::testing::Values(UserInfoCase{"1200340000000056", {0x12, 0x00, 0x34, 0, 0, 0, 0, 0x56}},
                      UserInfoCase{"12", {0x12}},
                      UserInfoCase{"1", {0x01}},
                      UserInfoCase{"0011002200000000", {0x00, 0x11, 0x00, 0x22}},
                      UserInfoCase{"", {}}));

// Written straight to the image, so no typing has shaped the bytes. A zero is data here, not an
// end mark: it must show as 00 and keep its place.
TEST_F(GenericTest, RefreshLeavesUserBytesWithZerosAsTheyAre)
{
    const std::array<std::uint8_t, 8> bytes{0x00, 0x11, 0x00, 0x22, 0, 0, 0, 0};
    std::copy(bytes.begin(), bytes.end(), Image().begin() + 248);
    dlg->refreshPages();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), Image().begin() + 248));
    EXPECT_EQ(Text(kUserDefineInfo), "0011002200000000");
}

// Bytes 34 to 61 are filled with no room for a zero, so reading must stop at the field's length or
// it would run on into the manufacturer string at 62.
TEST_F(GenericTest, ProductStringOf28CharactersHasNoTerminator)
{
    const QString text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01";
    Type(kProductString, text + "2");  // the 29th is refused by the limit
    EXPECT_EQ(std::string(Image().begin() + 34, Image().begin() + 62), text.toStdString());
    EXPECT_EQ(Image()[62], 'M');  // the manufacturer string follows at once
    dlg->refreshPages();
    EXPECT_EQ(Text(kProductString), text);
}

TEST_F(GenericTest, ShorterStringsArePaddedWithZeros)
{
    Type(kManufacturerString, "Acme");
    EXPECT_EQ(std::string(Image().begin() + 62, Image().begin() + 66), "Acme");
    EXPECT_TRUE(std::all_of(Image().begin() + 66, Image().begin() + 90, [](std::uint8_t b) { return b == 0; }));
}

// The z is refused with a box and leaves the earlier digits in place, so the PID keeps 0x12.
// Clearing the VID raises no box: the list holds just the one from z.
TEST_F(GenericTest, EmptyVidStoresZeroAndAWrongCharacterStoresNothing)
{
    Type(kVid, "");
    EXPECT_EQ(Header().UsbVid, 0);
    Type(kPid, "12z");
    EXPECT_EQ(Text(kPid), "12");
    EXPECT_EQ(Header().UsbPid, 0x12);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"Invalid character"});
    EXPECT_EQ(services.boxes[0].owner, OwnerOf(&page()));
}

TEST_F(GenericTest, EqBankIndexShowsOneDigitAfterALoadAndTwoAfterARecompute)
{
    LoadWith([](GenericSetting& g) { g.EqBankIndex = 0x0A; });
    EXPECT_EQ(Text(kEqBankIndex), "a");
    // The index counts 16-byte units, so a region at 256 gives 0x10. The recompute replaces the
    // loaded 0x0A, and adding a 32-byte bank then raises it by 2 to 0x12.
    dlg->model().UpdateEqBankIndex();
    EXPECT_EQ(Text(kEqBankIndex), "10");
    EXPECT_EQ(page().setting().EqBankIndex, 0x10);
    // The AGC/IR bank moves the EQ region one block on.
    ASSERT_EQ(dlg->model().AddAgcIrBankFromBox(nullptr), 0);
    EXPECT_EQ(Text(kEqBankIndex), "12");
    EXPECT_EQ(Header().EqBankIndex, 0x12);
    EXPECT_EQ(page().setting().ExternalInitialEnable, 1);  // the record followed the flag
}

// The EQ region of a full 24C16 chain starts at 2048: its index is 0x80,
// which the header cannot hold (bits 0-6: 00) but the page's copy and its
// field show.
TEST_F(GenericTest, AnEqRegionAt2048ShowsIndex80)
{
    ChooseItem(Control<QComboBox>(ids::main::kI2cSelect), 3);
    // From 256, 55 banks of 32 bytes end at 2016, and the AGC/IR bank takes the 32 bytes up to
    // 2048; 2048 / 16 = 0x80. The ASSERT in the loop is needed, as a refused bank would leave the
    // count unchanged and the loop running.
    while (dlg->model().I2cBankCount() < 55)
        ASSERT_EQ(dlg->model().AddI2cBank(nullptr, I2cInitBank{}), 0);
    ASSERT_EQ(dlg->model().EqRegionOffset(), 2048u);
    EXPECT_EQ(Text(kEqBankIndex), "80");
    EXPECT_EQ(page().setting().EqBankIndex, 0x80);
    EXPECT_EQ(Header().EqBankIndex, 0x00);
    ASSERT_EQ(dlg->model().RemoveI2cBank(nullptr, 0), 0);  // 2016: fits the header again
    EXPECT_EQ(Text(kEqBankIndex), "7e");
    EXPECT_EQ(Header().EqBankIndex, 0x7E);
}

TEST_F(GenericTest, CheckBoxesStoreTheirFlag)
{
    auto* serial = Control<QCheckBox>(1006);
    EXPECT_FALSE(serial->isChecked());
    serial->click();
    EXPECT_EQ(Header().SerialNumberControl, 1);
    EXPECT_EQ(Image()[1] & 0x02, 0x02);
    Control<QCheckBox>(1016)->click();
    EXPECT_EQ(Header().AdcHpfRChannel, 0);
}

// Each box shows and toggles its own header bit and no other byte; the two
// hidden boxes have no field of their own and change nothing.
TEST_F(GenericTest, EveryCheckBoxTogglesOnlyItsOwnBit)
{
    struct Case {
        int id;
        unsigned byte;
        int bit;
    };
    const Case cases[] = {{1005, 1, 0}, {1006, 1, 1}, {1007, 1, 2}, {1008, 2, 3},
                          {1009, 2, 4}, {1010, 2, 5}, {1016, 181, 3}, {1017, 181, 4}};
    for (const auto& c : cases) {
        auto* box = Control<QCheckBox>(c.id);
        EXPECT_EQ(box->isChecked(), ((Image()[c.byte] >> c.bit) & 1) != 0) << c.id;
        for (int round = 0; round < 2; ++round) {
            // The expected image is a copy with one bit flipped, so a change to another byte fails
            // too. The second round flips the bit back and covers the other direction.
            auto expected = Image();
            expected[c.byte] ^= static_cast<std::uint8_t>(1u << c.bit);
            box->click();
            EXPECT_EQ(Image(), expected) << c.id;
            EXPECT_EQ(box->isChecked(), ((Image()[c.byte] >> c.bit) & 1) != 0) << c.id;
        }
    }
    const auto before = Image();
    Control<QCheckBox>(1148)->click();
    Control<QCheckBox>(1146)->click();
    EXPECT_EQ(Image(), before);
}

TEST_F(GenericTest, EveryChangeIsInTheDumpAtOnce)
{
    Type(kProductString, "Zz");
    const QString dump = PageControl<QPlainTextEdit>(kWriteRomPage, 1105)->toPlainText();
    // Row 0020 starts at byte 32: two serial bytes of 00, then Z and z at 34 and 35 and the zero
    // padding. No refresh is called.
    EXPECT_TRUE(dump.contains("0020  00 00 5a 7a 00 00 ")) << dump.toStdString();
}

// Loading an image and showing every page keeps its bytes; only a zero
// volume becomes 1.
class ShowKeepsBytesTest : public GenericTest, public ::testing::WithParamInterface<unsigned> {};

// Random bytes include contents that typing would not produce, such as text after a string's end,
// so a page that stores what it shows gives itself away.
TEST_P(ShowKeepsBytesTest, LoadingAndShowingEveryPageKeepsTheImage)
{
    std::mt19937 random(GetParam());
    std::string bytes(512, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    bytes[34 + 5] = '\0';  // a string with bytes after its end
    // Odd seeds force each volume to be non-zero; even ones clear play volume's six bits, the top
    // two of byte 13 and the low four of byte 14.
    const bool zeroVolume = GetParam() % 2 == 0;
    if (zeroVolume) {
        bytes[13] = static_cast<char>(bytes[13] & 0x3F);  // play volume 0
        bytes[14] = static_cast<char>(bytes[14] & 0xF0);
    } else {
        bytes[14] = static_cast<char>(bytes[14] | 0x01);  // every volume non-zero
        bytes[15] = static_cast<char>(bytes[15] | 0x05);
    }
    // Mixer and record volumes are kept non-zero for both kinds of seed, so play volume is the one
    // volume that can change.
    bytes[15] = static_cast<char>(bytes[15] | 0x04);
    bytes[14] = static_cast<char>(bytes[14] | 0x10);
    WriteFile("random.bin", bytes);
    services.fileChoices.push_back(Path("random.bin"));
    ChooseItem(Control<QComboBox>(1001), 0);
    ASSERT_EQ(dlg->statusText(), "Loading data from bin file success");

    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // Each page is selected and painted, so that a store made while drawing is caught as well.
    // repaint() paints at once, where update() would wait for the event loop.
    for (int page = 0; page < PageHost::kPageCount; ++page) {
        if (dlg->pageHost().page(page)) {
            dlg->pageHost().selectPage(page);
            dlg->pageHost().page(page)->repaint();
        }
    }
    std::string expected = bytes;
    // Bit 6 of byte 13 is the volume's lowest bit, so setting it turns 0 into 1.
    if (zeroVolume)
        expected[13] = static_cast<char>(expected[13] | 0x40);  // play volume 1
    // An AGC/IR bank (the header may claim the chain) is shown with its last
    // byte stored as 0xFF.
    if (dlg->model().AgcIrBankInRom())
        expected[dlg->model().AgcIrBankOffset() + 31] = '\xFF';
    EXPECT_EQ(std::string(Image().begin(), Image().begin() + 512), expected);
    EXPECT_TRUE(services.boxes.empty());
}

// Three odd and three even seeds, so both volume cases run.
INSTANTIATE_TEST_SUITE_P(Seeds, ShowKeepsBytesTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
